/*
 * Reads .vox bytes into models, a palette and placed objects, and writes editor cells back as a
 * single-model .vox file. Reader::run checks the header and walks the chunks under MAIN in order:
 * SIZE sets the size used by the following XYZI, and nTRN, nGRP and nSHP fill a node map.
 * buildObjects then walks that graph from node 0, collects instances and turns each into an object
 * in editor axes. Damaged or oversized input gives warnings and a partial result rather than a
 * failure, except for a bad signature or an oversized file. VoxRotation packs and composes the
 * file's rotation byte, and VoxFile::localCells turns a model's cells into editor axes. writeVox
 * visits the cells twice: once to find their box, then to write each cell's offset inside it.
 */
#include "formats/vox.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>

#include "formats/byte_reader.h"
#include "formats/import_limits.h"
#include "model/cell_key.h"
#include "model/volume.h"
#include "model/scene_object.h"

namespace morl {
namespace {

// This note is added only when a transform was seen and no other warning was raised, so it never
// joins other warnings.
constexpr const char* kPartialImport = "Materials and layers are not imported yet; positions, rotations, names and hidden state are.";
constexpr const char* kOutside = "Objects placed outside the editor's space were left out.";

// Where an instance sits: its translation and rotation in file axes, or nowhere when the
// translations added up past 64 bits.
struct Placement {
  std::array<std::int64_t, 3> translation{};
  VoxRotation rotation;
  // Once set, far stays set through every later then(), and buildObjects drops such an instance as
  // outside.
  bool far = false;

  // This placement, then a transform's own under it.
  Placement then(const std::array<std::int64_t, 3>& t, const VoxRotation& r) const {
    // The child's translation is turned by this rotation before it is added: axis picks which
    // component of t lands on each axis, and sign negates it. For example, axis {1, 0, 2}, sign
    // {1, -1, 1} and t = {5, 7, 9} add {7, -5, 9}.
    Placement out{translation, rotation.after(r), far};
    for (int i = 0; i < 3 && !out.far; ++i) {
      const auto a = static_cast<std::size_t>(i);
      std::int64_t turned = t[rotation.axis[a]];
      // Negating INT64_MIN overflows too, so it marks the placement far instead of wrapping; the
      // loop stops at the first overflow.
      if (rotation.sign[a] < 0 && __builtin_sub_overflow(std::int64_t{0}, turned, &turned)) out.far = true;
      if (__builtin_add_overflow(out.translation[a], turned, &out.translation[a])) out.far = true;
    }
    return out;
  }
};

// A transform's translation and rotation come from its first frame only; its children holds
// exactly one id, which walk reads as children[0].
struct Node {
  enum class Kind { Transform, Group, Shape } kind = Kind::Transform;
  std::string name;
  // Separates a missing _name from an empty one: in walk, any present name, even an empty one,
  // replaces the name passed down.
  bool hasName = false;
  bool hidden = false;
  std::array<std::int64_t, 3> translation{};
  VoxRotation rotation;
  std::vector<std::int32_t> children;  // transform: one child; group: its children; shape: model ids
};

using Dictionary = std::vector<std::pair<std::string, std::string>>;

// A length-prefixed string. A negative length fails, and so does a length longer than what
// remains.
bool readString(ByteReader& r, std::string& out) {
  std::int32_t length;
  if (!r.readI32LE(length) || length < 0) return false;
  return r.readLatin1(static_cast<std::uint64_t>(length), out);
}

bool readDictionary(ByteReader& r, Dictionary& out) {
  std::int32_t count;
  // Each pair takes at least 8 bytes (two length fields), so an impossible count fails before any
  // reading. For example, 100 bytes left allow at most 12 pairs (96 bytes); 13 would need 104.
  if (!r.readI32LE(count) || count < 0 || !r.has(static_cast<std::uint64_t>(count), 8)) return false;
  out.clear();
  for (std::int32_t i = 0; i < count; ++i) {
    std::string key, value;
    if (!readString(r, key) || !readString(r, value)) return false;
    out.emplace_back(std::move(key), std::move(value));
  }
  return true;
}

// Linear search that returns the first matching key, so a later duplicate is never seen; null when
// the key is absent.
const std::string* lookup(const Dictionary& d, std::string_view key) {
  for (const auto& [k, v] : d) {
    if (k == key) return &v;
  }
  return nullptr;
}

// "x y z" as three whole numbers; none when it is anything else.
std::optional<std::array<std::int64_t, 3>> parseTranslation(std::string_view text) {
  // Only ' ' counts as a separator, and it may appear before, between and after the numbers. "10
  // -3 7" gives {10, -3, 7}, while "10 -3", "1 2 3 4" and "1.5 2 3" give none. from_chars also
  // rejects a leading '+' and values outside int64.
  std::array<std::int64_t, 3> out{};
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    while (at < text.size() && text[at] == ' ') ++at;
    const char* begin = text.data() + at;
    const char* end = text.data() + text.size();
    std::int64_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop == begin) return std::nullopt;
    out[static_cast<std::size_t>(i)] = value;
    at = static_cast<std::size_t>(stop - text.data());
  }
  while (at < text.size() && text[at] == ' ') ++at;
  if (at != text.size()) return std::nullopt;
  return out;
}

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  Result<VoxFile> run() {
    // 20 bytes cover the magic, the version and MAIN's id, content size and children size, so the
    // unchecked skips and reads below cannot fail.
    if (bytes_.size() < 20 || std::memcmp(bytes_.data(), "VOX ", 4) != 0) return fail(kNotVox);
    if (bytes_.size() > ImportLimits::kMaxFileBytes) return fail("The file is too large to import (more than 256 MiB)");
    ByteReader r(bytes_);
    r.skip(8);  // magic and version
    // MAIN's header and content; its children are the chunks walked below.
    std::int32_t mainContent = 0;
    r.skip(4);
    r.readI32LE(mainContent);
    r.skip(4);
    // MAIN's children size is read past but not used: walkChunks treats every chunk up to the end
    // of the bytes as a child.
    if (mainContent < 0 || !r.skip(static_cast<std::uint64_t>(mainContent))) {
      file_.warnings.push_back("Truncated chunk MAIN");
    } else {
      walkChunks(r);
    }
    if (sawTransform_ && file_.warnings.empty()) file_.warnings.push_back(kPartialImport);
    // Objects are still built after a truncation, from whatever chunks were read before it.
    buildObjects();
    return std::move(file_);
  }

 private:
  void walkChunks(ByteReader& r) {
    // A chunk is id, content size, children size, content and children. Children are skipped, so
    // chunks nested under anything but MAIN are never handled.
    while (!r.atEnd()) {
      std::span<const std::uint8_t> idBytes;
      std::string id;
      if (!r.read(4, idBytes)) {
        file_.warnings.push_back("Truncated chunk");
        return;
      }
      id = latin1ToUtf8(idBytes);
      std::int32_t contentSize, childrenSize;
      if (!r.readI32LE(contentSize) || !r.readI32LE(childrenSize) || contentSize < 0 || childrenSize < 0 ||
          !r.has(static_cast<std::uint64_t>(contentSize), 1)) {
        file_.warnings.push_back("Truncated chunk " + id);
        return;
      }
      // has(contentSize, 1) above ensures sub always holds a reader here. The handler sees only
      // this chunk's content, so it cannot read into the next chunk.
      ByteReader content = *r.sub(static_cast<std::uint64_t>(contentSize));
      if (!r.skip(static_cast<std::uint64_t>(childrenSize))) {
        file_.warnings.push_back("Truncated chunk " + id);
        return;
      }
      // A handler's false ends the walk, and the chunks after a damaged one are not read.
      if (!handle(id, content)) return;
    }
  }

  // Answers false to stop the walk.
  bool handle(const std::string& id, ByteReader& c) {
    // A SIZE applies to every following XYZI until the next SIZE. An out-of-range size is kept,
    // with a warning.
    if (id == "SIZE") {
      std::int32_t x, y, z;
      if (!c.readI32LE(x) || !c.readI32LE(y) || !c.readI32LE(z)) {
        file_.warnings.push_back("Truncated chunk SIZE");
        return false;
      }
      if (x < 1 || x > 256 || y < 1 || y > 256 || z < 1 || z > 256) {
        file_.warnings.push_back("A model's size is outside 1…256; its cells were read as they are.");
      }
      size_ = {x, y, z};
      return true;
    }
    if (id == "XYZI") {
      std::int32_t count;
      // has(count, 4) bounds count by the content left, so the read below succeeds and reserve
      // never asks for more cells than the chunk holds.
      if (!c.readI32LE(count) || count < 0 || !c.has(static_cast<std::uint64_t>(count), 4)) {
        file_.warnings.push_back("Bad XYZI");
        return false;
      }
      VoxModel model;
      model.size = size_;
      std::span<const std::uint8_t> raw;
      c.read(static_cast<std::uint64_t>(count) * 4, raw);
      model.cells.reserve(static_cast<std::size_t>(count));
      for (std::size_t i = 0; i + 3 < raw.size(); i += 4) {
        if (raw[i + 3] == 0) continue;  // colour 0 is an empty cell
        // Cells stay in file axes (x, y, z, colour index); editor axes come later, in localCells.
        model.cells.push_back({raw[i], raw[i + 1], raw[i + 2], raw[i + 3]});
      }
      file_.models.push_back(std::move(model));
      return true;
    }
    if (id == "RGBA") {
      // The k-th entry in the chunk goes to slot k + 1, so slot 0 stays 0 and at most 255 entries
      // are read. Each colour is kept as 0xRRGGBB, and the alpha byte is read and dropped.
      file_.palette.assign(256, 0);
      // Other programs write short palettes: the entries present count, the rest stay black.
      for (std::size_t k = 0; k < 255 && c.has(1, 4); ++k) {
        std::uint8_t rgba[4];
        for (std::uint8_t& b : rgba) c.readU8(b);
        file_.palette[k + 1] = static_cast<std::uint32_t>(rgba[0]) << 16 | static_cast<std::uint32_t>(rgba[1]) << 8 | rgba[2];
      }
      return true;
    }
    if (id == "nTRN" || id == "nGRP" || id == "nSHP") {
      if (!readNode(id, c)) {
        file_.warnings.push_back("Truncated chunk " + id);
        return false;
      }
      return true;
    }
    return true;  // other chunks are skipped whole
  }

  // nodeId is only a key: a later node with the same id replaces the earlier one in nodes_.
  bool readNode(const std::string& id, ByteReader& c) {
    std::int32_t nodeId;
    Dictionary attributes;
    if (!c.readI32LE(nodeId) || !readDictionary(c, attributes)) return false;
    Node node;
    if (id == "nTRN") {
      sawTransform_ = true;
      node.kind = Node::Kind::Transform;
      std::int32_t child, reserved, layer, frames;
      if (!c.readI32LE(child) || !c.readI32LE(reserved) || !c.readI32LE(layer) || !c.readI32LE(frames)) return false;
      node.children = {child};
      if (const std::string* name = lookup(attributes, "_name")) {
        node.name = *name;
        node.hasName = true;
      }
      if (const std::string* hidden = lookup(attributes, "_hidden")) node.hidden = *hidden == "1";
      // Only the first frame's dictionary is read; the rest of the chunk is ignored.
      if (frames > 0) {
        Dictionary frame;
        if (!readDictionary(c, frame)) return false;
        if (const std::string* t = lookup(frame, "_t")) {
          if (const auto parsed = parseTranslation(*t)) {
            node.translation = *parsed;
          } else {
            file_.warnings.push_back("A translation could not be read and counts as 0 0 0.");
          }
        }
        if (const std::string* r = lookup(frame, "_r")) {
          unsigned packed = 0;
          // _r must be a whole decimal number below 128 that fromByte accepts; otherwise the
          // rotation stays the default and a warning is added.
          const auto [stop, error] = std::from_chars(r->data(), r->data() + r->size(), packed);
          const auto rotation = error == std::errc() && stop == r->data() + r->size() && packed < 128
                                    ? VoxRotation::fromByte(packed)
                                    : std::nullopt;
          if (rotation) {
            node.rotation = *rotation;
          } else {
            file_.warnings.push_back("A rotation could not be read and counts as none.");
          }
        }
      }
    } else if (id == "nGRP") {
      node.kind = Node::Kind::Group;
      std::int32_t count;
      // The ids are checked to fit before resize, so the vector's size is bounded by the chunk and
      // the reads below cannot fail.
      if (!c.readI32LE(count) || count < 0 || !c.has(static_cast<std::uint64_t>(count), 4)) return false;
      node.children.resize(static_cast<std::size_t>(count));
      for (std::int32_t& child : node.children) c.readI32LE(child);
    } else {
      node.kind = Node::Kind::Shape;
      std::int32_t count;
      // Each model entry takes at least 8 bytes: an id and a dictionary count.
      if (!c.readI32LE(count) || count < 0 || !c.has(static_cast<std::uint64_t>(count), 8)) return false;
      for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t model;
        Dictionary ignored;
        if (!c.readI32LE(model) || !readDictionary(c, ignored)) return false;
        node.children.push_back(model);
      }
    }
    nodes_[nodeId] = std::move(node);
    return true;
  }

  struct Instance {
    std::int32_t model;
    Placement placement;
    std::string name;
    bool hidden;
  };

  // Depth-first from node 0; returns false once a limit stops the walk.
  bool walk(std::int32_t id, const Placement& t, const std::string& name, bool hidden, int depth) {
    // Returning true lets siblings continue. This depth cut also ends a node cycle such as 0 → 1 →
    // 0, after 64 levels.
    if (depth > ImportLimits::kMaxSceneDepth) return true;  // cycles end here, silently
    // steps_ counts every visit across the whole walk, including repeated visits to shared nodes.
    // limitReached's false unwinds every caller.
    if (++steps_ > ImportLimits::kMaxWalkSteps) return limitReached();
    const auto found = nodes_.find(id);
    if (found == nodes_.end()) return true;
    const Node& node = found->second;
    switch (node.kind) {
      case Node::Kind::Transform:
        // A transform's name is passed down to the shapes under it, and hidden accumulates: any
        // hidden transform above an instance hides it.
        return walk(node.children[0], t.then(node.translation, node.rotation), node.hasName ? node.name : name,
                    hidden || node.hidden, depth + 1);
      case Node::Kind::Group:
        for (const std::int32_t child : node.children) {
          // A group passes an empty name, so only the transforms between a group and a shape can
          // name the shape's instances.
          if (!walk(child, t, {}, hidden, depth + 1)) return false;
        }
        return true;
      case Node::Kind::Shape:
        for (const std::int32_t model : node.children) {
          if (instances_.size() >= ImportLimits::kMaxInstances) return limitReached();
          instances_.push_back({model, t, name, hidden});
        }
        return true;
    }
    return true;
  }

  bool limitReached() {
    if (!limitWarned_) file_.warnings.push_back("The scene is too large to import whole; the first parts were imported.");
    limitWarned_ = true;
    return false;
  }

  // A transform at id 0 means a scene graph. Otherwise each model becomes one unplaced, unnamed
  // instance, in model order, up to kMaxInstances.
  void buildObjects() {
    const auto root = nodes_.find(0);
    if (root != nodes_.end() && root->second.kind == Node::Kind::Transform) {
      walk(0, Placement{}, {}, false, 0);
    } else {
      for (std::size_t m = 0; m < file_.models.size() && m < ImportLimits::kMaxInstances; ++m) {
        instances_.push_back({static_cast<std::int32_t>(m), Placement{}, {}, false});
      }
    }
    std::uint64_t cells = 0;
    bool outside = false;
    for (std::size_t i = 0; i < instances_.size(); ++i) {
      const Instance& instance = instances_[i];
      // An instance that names a missing model is skipped without a warning.
      if (instance.model < 0 || static_cast<std::size_t>(instance.model) >= file_.models.size()) continue;
      const VoxModel& model = file_.models[static_cast<std::size_t>(instance.model)];
      // Cells are counted per instance, so a model placed twice counts twice. Once the total would
      // pass kMaxCells, this instance and all later ones are left out.
      if (cells + model.cells.size() > ImportLimits::kMaxCells) {
        limitReached();
        break;
      }
      cells += model.cells.size();
      const Placement& at = instance.placement;
      // Far beyond the editor's space is as good as outside it, and keeps what follows in 64 bits.
      const auto beyond = [](std::int64_t v) { return v < -(std::int64_t{1} << 40) || v > (std::int64_t{1} << 40); };
      if (at.far || std::any_of(at.translation.begin(), at.translation.end(), beyond)) {
        outside = true;
        continue;
      }
      // The minimum corner of the turned model's box, in file space.
      std::int64_t o[3];
      // The corner is the translation minus half the size of the model axis that lands on this
      // axis, rounded down. For example, a size of 5 with translation 10 gives 10 − 2 = 8.
      for (std::size_t a = 0; a < 3; ++a) o[a] = at.translation[a] - floorHalf(std::int64_t{model.size[at.rotation.axis[a]]});
      // Editor position (ox, oz, -oy); the cells run 0 ... 255 from there on each axis.
      const std::int64_t position[3] = {o[0], o[2], -o[1]};
      // The position must lie at least 257 above kCellMin and 256 below kCellMax; localCells puts
      // cells at 0 ... size − 1 on x and y, and at −1 ... −size on z.
      const auto fits = [](std::int64_t v) { return v - 257 >= kCellMin && v + 256 <= kCellMax; };
      if (!fits(position[0]) || !fits(position[1]) || !fits(position[2])) {
        outside = true;
        continue;
      }
      VoxObject object;
      // Unnamed objects are numbered by their index in instances_ plus one, so skipped instances
      // still use up numbers.
      object.name = instance.name.empty() ? "Model " + std::to_string(i + 1) : instance.name;
      object.model = static_cast<std::size_t>(instance.model);
      object.position = {static_cast<int>(position[0]), static_cast<int>(position[1]), static_cast<int>(position[2])};
      object.rotation = at.rotation;
      object.visible = !instance.hidden;
      // memoryNeed adds every object's volume, and objects that share a model and rotation reuse
      // one cached estimate.
      file_.memoryNeed += chunkBytes(object);
      file_.objects.push_back(std::move(object));
    }
    if (outside) file_.warnings.push_back(kOutside);
  }

  // What the object's volume will take: its chunks, counted once per model and rotation.
  std::uint64_t chunkBytes(const VoxObject& object) {
    const auto key = std::pair{object.model, object.rotation.toByte()};
    auto found = chunkBytes_.find(key);
    // localCells and volumeBytesFor run once per model and rotation pair.
    if (found == chunkBytes_.end()) found = chunkBytes_.emplace(key, volumeBytesFor(file_.localCells(object))).first;
    return found->second;
  }

  std::span<const std::uint8_t> bytes_;
  VoxFile file_;
  std::array<int, 3> size_{};
  std::unordered_map<std::int32_t, Node> nodes_;
  std::vector<Instance> instances_;
  std::map<std::pair<std::size_t, std::uint8_t>, std::uint64_t> chunkBytes_;
  std::uint64_t steps_ = 0;
  bool sawTransform_ = false;
  bool limitWarned_ = false;
};

// Appends the low 32 bits, little-endian; 150 is written as 96 00 00 00.
void putI32(std::vector<std::uint8_t>& out, std::int64_t value) {
  const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
  out.insert(out.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                         static_cast<std::uint8_t>(v >> 24)});
}

// Overwrites four bytes written earlier at `at`, for sizes known only after the content is
// written.
void patchI32(std::vector<std::uint8_t>& out, std::size_t at, std::int64_t value) {
  const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
  for (int k = 0; k < 4; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
}

}  // namespace

// Bits 0–1 give the axis of the first row and bits 2–3 that of the second; the third row takes the
// remaining axis, and bits 4–6 are the row signs. For example, 4 gives axes {0, 1, 2} with all
// signs positive (no turn), while 0 repeats axis 0 and is rejected.
std::optional<VoxRotation> VoxRotation::fromByte(unsigned packed) {
  const unsigned first = packed & 3, second = (packed >> 2) & 3;
  if (first > 2 || second > 2 || first == second || packed > 127) return std::nullopt;
  VoxRotation r;
  r.axis = {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second), static_cast<std::uint8_t>(3 - first - second)};
  for (std::size_t i = 0; i < 3; ++i) r.sign[i] = (packed >> (4 + i)) & 1 ? -1 : 1;
  return r;
}

// The inverse of fromByte. The third axis is not stored because fromByte derives it, so distinct
// rotations get distinct bytes.
std::uint8_t VoxRotation::toByte() const {
  unsigned packed = axis[0] | (axis[1] << 2);
  for (std::size_t i = 0; i < 3; ++i) packed |= (sign[i] < 0 ? 1u : 0u) << (4 + i);
  return static_cast<std::uint8_t>(packed);
}

// Row i takes this rotation's axis through inner's mapping, and the signs multiply. For example,
// swapping x and y (axis {1, 0, 2}) after the same swap gives axes {0, 1, 2}.
VoxRotation VoxRotation::after(const VoxRotation& inner) const {
  VoxRotation out;
  for (std::size_t i = 0; i < 3; ++i) {
    out.axis[i] = inner.axis[axis[i]];
    out.sign[i] = static_cast<std::int8_t>(sign[i] * inner.sign[axis[i]]);
  }
  return out;
}

// An object whose model index is out of range yields no cells.
std::vector<std::array<int, 4>> VoxFile::localCells(const VoxObject& object) const {
  std::vector<std::array<int, 4>> out;
  if (object.model >= models.size()) return out;
  const VoxModel& model = models[object.model];
  const VoxRotation& r = object.rotation;
  out.reserve(model.cells.size());
  for (const auto& c : model.cells) {
    // Doubled offsets from the box's centre turn exactly; halving them rounds down, as the
    // minimum corner does, so the turned cells run 0 ... size - 1 on each axis.
    std::array<int, 3> turned{};
    for (std::size_t i = 0; i < 3; ++i) {
      const int size = model.size[r.axis[i]];
      // Example with size 4: cell 0 doubles to −3 and becomes −2 + 2 = 0, and cell 3 becomes 1 + 2
      // = 3; with a negative sign, cell 0 becomes 1 + 2 = 3.
      const std::int64_t doubled = r.sign[i] * (2 * std::int64_t{c[r.axis[i]]} + 1 - size);
      turned[i] = static_cast<int>(floorHalf(doubled) + floorHalf(size));
    }
    // Editor axes are (x, z, −y − 1), so file y 0 ... size − 1 becomes editor z −1 ... −size.
    out.push_back({turned[0], turned[2], -turned[1] - 1, c[3]});
  }
  return out;
}

std::vector<std::array<int, 4>> VoxFile::worldCells() const {
  std::vector<std::array<int, 4>> out;
  // voxelCount counts the same cells localCells yields, so the reserve is exact.
  out.reserve(static_cast<std::size_t>(voxelCount()));
  for (const VoxObject& object : objects) {
    for (const auto& c : localCells(object)) {
      out.push_back({c[0] + object.position[0], c[1] + object.position[1], c[2] + object.position[2], c[3]});
    }
  }
  return out;
}

// Objects whose model index is out of range add nothing, as in localCells.
std::uint64_t VoxFile::voxelCount() const {
  std::uint64_t total = 0;
  for (const VoxObject& object : objects) {
    if (object.model < models.size()) total += models[object.model].cells.size();
  }
  return total;
}

Result<VoxFile> readVox(std::span<const std::uint8_t> bytes) { return Reader(bytes).run(); }

Result<VoxWritten> writeVox(std::span<const std::array<int, 4>> cells, const Colors& palette) {
  // The lambda captures the span, not the cells, and writeVox calls it before returning.
  return writeVox([cells](const std::function<void(int, int, int, int)>& visit) {
    for (const auto& c : cells) visit(c[0], c[1], c[2], c[3]);
  }, palette);
}

// cells is called twice and must visit the same cells both times: the first pass finds the box,
// the second writes each cell relative to the box's low corner.
Result<VoxWritten> writeVox(const VoxCellSource& cells, const Colors& palette) {
  VoxWritten written;
  // File axes: (x, -z - 1, y).
  std::int64_t low[3] = {INT64_MAX, INT64_MAX, INT64_MAX}, high[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
  std::uint64_t count = 0;
  cells([&](int x, int y, int z, int) {
    // The inverse of localCells' axes; widening first keeps −z − 1 from overflowing when z is
    // INT_MIN.
    const std::int64_t f[3] = {x, -static_cast<std::int64_t>(z) - 1, y};
    for (int a = 0; a < 3; ++a) {
      low[a] = std::min(low[a], f[a]);
      high[a] = std::max(high[a], f[a]);
    }
    ++count;
  });
  if (count == 0) return fail("Nothing to export");
  std::int64_t extent[3];
  bool cut = false;
  for (int a = 0; a < 3; ++a) {
    extent[a] = high[a] - low[a] + 1;
    // Each extent is capped at 256, so cells more than 255 above the low corner are dropped; x
    // from 0 to 299 keeps 0 ... 255.
    if (extent[a] > 256) cut = true;
    extent[a] = std::min<std::int64_t>(extent[a], 256);
  }
  if (cut) written.warnings.push_back("Model exceeds 256 in an axis; cells beyond 256 were dropped.");

  std::vector<std::uint8_t>& out = written.bytes;
  // 1100 bytes leave room for the file, chunk and size headers and the 1024-byte palette.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, 256ull * 256 * 256)) * 4 + 1100);
  out.insert(out.end(), {'V', 'O', 'X', ' '});
  putI32(out, 150);
  out.insert(out.end(), {'M', 'A', 'I', 'N'});
  // MAIN has no content; its children size is patched once every chunk is written.
  putI32(out, 0);
  const std::size_t childrenAt = out.size();
  putI32(out, 0);
  const std::size_t childrenStart = out.size();
  // Writes the id, a content size patched after content() runs, and a children size that stays 0.
  const auto chunk = [&](const char* id, const std::function<void()>& content) {
    out.insert(out.end(), id, id + 4);
    const std::size_t sizeAt = out.size();
    putI32(out, 0);
    putI32(out, 0);
    const std::size_t start = out.size();
    content();
    patchI32(out, sizeAt, static_cast<std::int64_t>(out.size() - start));
  };
  chunk("SIZE", [&] {
    for (const std::int64_t e : extent) putI32(out, e);
  });
  chunk("XYZI", [&] {
    const std::size_t countAt = out.size();
    putI32(out, 0);
    std::int64_t kept = 0;
    cells([&](int x, int y, int z, int slot) {
      const std::int64_t fx = x - low[0], fy = -static_cast<std::int64_t>(z) - 1 - low[1], fz = y - low[2];
      // Offsets are never negative, since low is the minimum; only the high side can pass 255.
      if (fx >= 256 || fy >= 256 || fz >= 256) return;
      // The slot is written as the colour index, and readVox skips index 0 as an empty cell.
      out.insert(out.end(), {static_cast<std::uint8_t>(fx), static_cast<std::uint8_t>(fy), static_cast<std::uint8_t>(fz),
                             static_cast<std::uint8_t>(slot)});
      ++kept;
    });
    patchI32(out, countAt, kept);
  });
  chunk("RGBA", [&] {
    for (int slot = 1; slot <= 256; ++slot) {
      // Entry k holds slot k + 1, matching the reader's shift. The 256th entry is black, and every
      // alpha is 255.
      const std::uint32_t c = slot == 256 ? 0 : palette[static_cast<std::size_t>(slot)];
      out.insert(out.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c),
                             std::uint8_t{255}});
    }
  });
  // The children size covers SIZE, XYZI and RGBA together.
  patchI32(out, childrenAt, static_cast<std::int64_t>(out.size() - childrenStart));
  return written;
}

}  // namespace morl
