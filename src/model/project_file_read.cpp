// Reading the project file: every value is checked; damage is mended and reported.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "core/json_input.h"
#include "core/memory_budget.h"
#include "model/project_file.h"

namespace morl {
namespace {

using Json = nlohmann::ordered_json;
using JsonEntries = Json::object_t::Container;  // an object's keys and values, in order

// The places of a large object's keys, by hash: an open-addressed table of (hash, place) pairs
// pointing into the entries, kept at most half full. No key is copied and nothing is allocated
// per key, so a map of 100,000 faces stays small and close together in memory.
class KeyPlaces {
 public:
  // An index with no slots has never had a key added; TreeBuilder takes that to mean the object is
  // still small enough to be searched key by key.
  bool empty() const { return slots_.empty(); }
  // Linear probing: starts at the slot picked by the hash's low bits and steps forward, wrapping,
  // until a free slot ends the run. The cheap 32-bit hash is compared first, and the key text in
  // `entries` only when the hashes match. The loop always ends because add keeps the table at most
  // half full, so a free slot always exists.
  std::optional<std::size_t> find(const JsonEntries& entries, std::string_view key, std::uint32_t hash) const {
    if (slots_.empty()) return std::nullopt;
    // With 64 slots the mask is 63, so a hash of 130 starts the search at slot 2, then tries 3, 4
    // and so on until it finds the key or a free slot.
    for (std::size_t i = hash & mask(); slots_[i].place != kFree; i = (i + 1) & mask()) {
      if (slots_[i].hash == hash && entries[slots_[i].place].first == key) return slots_[i].place;
    }
    return std::nullopt;
  }
  // The table grows before the insert that would fill more than half of it. The first add sees 0
  // slots and grows to 64. The 33rd add checks (32 + 1) * 2 = 66 > 64 and doubles the table to 128
  // first.
  void add(std::size_t place, std::uint32_t hash) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    put({hash, static_cast<std::uint32_t>(place)});
    ++count_;
  }
  // Both add and find use this hash, so a key hashed at build time is found again. The full
  // std::hash value is cut to 32 bits to keep each slot at 8 bytes.
  static std::uint32_t hashOf(std::string_view key) { return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key)); }

 private:
  // A place with every bit set marks an empty slot; a default Slot is empty.
  static constexpr std::uint32_t kFree = ~std::uint32_t(0);
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t place = kFree;
  };
  // Valid only because the slot count is a power of two: 64 slots give the mask 63, and `hash &
  // mask` picks a slot in 0 ... 63.
  std::size_t mask() const { return slots_.size() - 1; }
  // Takes the first free slot on the probe path without looking for an equal key. TreeBuilder::key
  // only adds a place after find has failed, so no key is ever stored twice.
  void put(Slot slot) {
    std::size_t i = slot.hash & mask();
    while (slots_[i].place != kFree) i = (i + 1) & mask();
    slots_[i] = slot;
  }
  // A slot's position depends on the mask, so each occupied slot of the old table is put again
  // into the new one, which is twice as long and at least 64 slots.
  void grow() {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(64, slots_.size() * 2)));
    for (const Slot& slot : old) {
      if (slot.place != kFree) put(slot);
    }
  }

  // Empty until the first add. After that the size is 64 times a power of two, which mask relies
  // on.
  std::vector<Slot> slots_;  // a power of two long
  // Counts the places added, so add can keep the table at most half full.
  std::size_t count_ = 0;
};

// Builds the file's JSON tree in one pass, as the JSON library's own builder does, with two
// differences. Objects keep their keys in file order (tracks, pose parts and paint maps are read
// in that order), and a key is found in a large object through an index, not by comparing it with
// every earlier key: an object of k keys (a Box-UV'd model's "uv" map holds ~100,000) costs k
// steps, not k^2 / 2 compares. A key given twice keeps its first place and its last value, as
// with the library. Arrays and objects nest at most kMaxJsonDepth levels: a deeper text is
// refused as soon as the level past the limit opens.
class TreeBuilder {
 public:
  // The builder writes the tree into `root` and owns nothing itself. `maxDepth` is the number of
  // arrays and objects that may be open at once.
  TreeBuilder(Json& root, int maxDepth) : root_(root), maxDepth_(maxDepth) {}

  // Each scalar event of the SAX parser becomes a value placed where the parser stands. The
  // handler returns true so that parsing goes on.
  bool null() { return value(nullptr); }
  bool boolean(bool v) { return value(v); }
  bool number_integer(Json::number_integer_t v) { return value(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return value(v); }
  // The number's source text is ignored; only the parsed double is kept.
  bool number_float(Json::number_float_t v, const Json::string_t&) { return value(v); }
  bool string(Json::string_t& v) { return value(std::move(v)); }
  bool binary(Json::binary_t& v) { return value(Json::binary(std::move(v))); }
  // The size hint is ignored. open places an empty container and makes it the level that later
  // values go into.
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  // Called for each key of the innermost open object. It picks the entry that the next value will
  // be written into.
  bool key(Json::string_t& name) {
    Level& level = levels_.back();
    // The object's entries as the vector they are kept in: appending to it searches nothing.
    auto& entries = static_cast<JsonEntries&>(level.node->get_ref<Json::object_t&>());
    // The index is built once an object reaches kIndexFrom keys: all keys read so far are hashed
    // in one sweep. From then on each new key is added as it is appended, so the index and the
    // entries stay in step.
    if (level.index.empty() && entries.size() >= kIndexFrom) {
      for (std::size_t i = 0; i < entries.size(); ++i) level.index.add(i, KeyPlaces::hashOf(entries[i].first));
    }
    std::optional<std::size_t> at;
    // Hashing is skipped while the object is small and searched directly.
    const std::uint32_t hash = level.index.empty() ? 0 : KeyPlaces::hashOf(name);
    if (!level.index.empty()) {
      at = level.index.find(entries, name, hash);
    } else {
      // Objects under kIndexFrom keys are searched one entry at a time: at most 15 compares.
      for (std::size_t i = 0; i < entries.size() && !at; ++i) {
        if (entries[i].first == name) at = i;
      }
    }
    // Only a key not seen before gets a new entry, with a null value until its value arrives. A
    // repeated key reuses the earlier entry, so the value read later overwrites it: the key keeps
    // its first place and its last value.
    if (!at) {
      at = entries.size();
      if (!level.index.empty()) level.index.add(*at, hash);
      entries.emplace_back(std::move(name), nullptr);
    }
    // The next value event writes through this pointer. It stays valid because nothing is appended
    // to this object's entries until that value has been placed; the keys of a nested value go
    // into the child's own entries.
    element_ = &entries[*at].second;
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

  // True only when the parse stopped because a container opened past maxDepth.
  bool tooDeep() const { return tooDeep_; }

 private:
  // Below this many keys a linear search costs less than building the hash table.
  static constexpr std::size_t kIndexFrom = 16;  // smaller objects are searched
  // One open array or object: the node that receives values and, for large objects, its key index.
  struct Level {
    Json* node;
    KeyPlaces index;  // built once the object is large
  };

  // Puts a value where the parser stands: the root, the end of an array, or the last key read.
  template <class Value>
  Json* place(Value&& v) {
    // With nothing open, the value is the whole document.
    if (levels_.empty()) {
      root_ = Json(std::forward<Value>(v));
      return &root_;
    }
    Json& parent = *levels_.back().node;
    // In an array, the value is appended. Its new address is returned so that an opened container
    // can become the next level.
    if (parent.is_array()) {
      parent.get_ref<Json::array_t&>().emplace_back(std::forward<Value>(v));
      return &parent.get_ref<Json::array_t&>().back();
    }
    *element_ = Json(std::forward<Value>(v));
    return element_;
  }
  template <class Value>
  bool value(Value&& v) {
    // A scalar opens no level, so the address that place returns is not needed.
    place(std::forward<Value>(v));
    return true;
  }
  bool open(Json empty) {
    // The levels vector holds one entry per open container. With a limit of 2, "[[" is accepted
    // and a third "[" is refused, which also stops the parse.
    if (static_cast<int>(levels_.size()) >= maxDepth_) {
      tooDeep_ = true;
      return false;
    }
    // The container is placed first and then entered, so the level points at its final address
    // inside its parent.
    levels_.push_back({place(std::move(empty)), {}});
    return true;
  }
  bool close() {
    // Closing only leaves the level. The finished container stays where place put it.
    levels_.pop_back();
    return true;
  }

  // A reference to the caller's tree; the builder must not outlive it.
  Json& root_;
  int maxDepth_;
  std::vector<Level> levels_;
  // Set by key and read by place; it is used only while an object is the innermost open level.
  Json* element_ = nullptr;
  // Read by tooDeep after a failed parse.
  bool tooDeep_ = false;
};

// The file's JSON tree (see TreeBuilder), or why there is none.
JsonInput<Json> parseTree(std::string_view text) {
  // The tree starts in JsonInput's `value` and is handed back with it.
  JsonInput<Json> input;
  TreeBuilder builder(input.value, kMaxJsonDepth);
  // The last argument makes the parse strict, so text left after the root value is an error as
  // well.
  if (!Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true)) {
    input.error = builder.tooDeep() ? JsonInputError::TooDeep : JsonInputError::Syntax;
    // A failed parse leaves a half-built tree. It is replaced by a discarded value so that no
    // caller reads a partial document.
    input.value = Json(nlohmann::json::value_t::discarded);
  }
  return input;
}


// Any JSON number as a double. A missing value, a non-number, or a value that is not finite gives
// nothing.
std::optional<double> number(const Json* j) {
  if (!j || !j->is_number()) return std::nullopt;
  const double v = j->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// Integer types are taken as they are. A float is accepted only when it is whole and at most 9e15
// in size, a range in which doubles hold integers exactly: 3.0 gives 3, while 3.5 and 1e17 give
// nothing.
std::optional<long long> integer(const Json* j) {
  if (!j || !j->is_number()) return std::nullopt;
  if (j->is_number_integer()) return j->get<long long>();
  const double v = j->get<double>();
  if (!std::isfinite(v) || std::floor(v) != v || std::fabs(v) > 9e15) return std::nullopt;
  return static_cast<long long>(v);
}

// Only JSON strings count; a number is not turned into text.
std::optional<std::string> text(const Json* j) {
  if (!j || !j->is_string()) return std::nullopt;
  return j->get<std::string>();
}

// Gives null for a missing key and for any value that is not an object, so callers can look up
// fields on whatever they were handed without checking its type first.
const Json* field(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Reads the first N entries, which must all be finite numbers. Longer arrays are accepted and the
// extra entries ignored: [1, 2, 3, 4] read with N = 3 gives {1, 2, 3}.
template <std::size_t N>
std::optional<std::array<double, N>> numbers(const Json* j) {
  if (!j || !j->is_array() || j->size() < N) return std::nullopt;
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const auto v = number(&(*j)[i]);
    if (!v) return std::nullopt;
    out[i] = *v;
  }
  return out;
}

// A triple of finite numbers with no range check; cellVec3 adds one for positions.
std::optional<Vec3> vec3(const Json* j) {
  const auto v = numbers<3>(j);
  if (!v) return std::nullopt;
  return Vec3{(*v)[0], (*v)[1], (*v)[2]};
}

// A place in the world: within the cell range on every axis.
std::optional<Vec3> cellVec3(const Json* j) {
  const auto v = vec3(j);
  const auto inRange = [](double a) { return a >= kCellMin && a <= kCellMax; };
  if (!v || !inRange(v->x) || !inRange(v->y) || !inRange(v->z)) return std::nullopt;
  return v;
}

// Cells captured while parsing, per object record (index -1: a version-1 file's own list).
struct CapturedCells {
  // The cells read from each owner's list, keyed by record index, with -1 for a version-1 root
  // list.
  std::map<int, std::vector<std::array<int, 4>>> cells;
  // Filled for every list that findCellLists found, including empty ones. Object uses it to note
  // records that had no list at all.
  std::set<int> withCells;  // object records that had a "cells" list
  // The number of entries that were not good cells. deserialize keeps only owners whose count is
  // above zero.
  std::map<int, long long> bad;
};

// Turns single JSON records into model values, adding one line to the repair list for each thing
// it drops or mends.
class Loader {
 public:
  // Both references are held for the Loader's whole life. The IdMaker supplies ids wherever a
  // record lacks one.
  Loader(IdMaker& ids, std::vector<std::string>& repairs) : ids_(ids), repairs_(repairs) {}

  void repair(std::string message) { repairs_.push_back(std::move(message)); }

  // The field when present; a present value that fails `read` is dropped with a note.
  template <class T, class Read>
  std::optional<T> optionalField(const Json& record, std::string_view key, const std::string& where, Read read) {
    const Json* j = field(record, key);
    if (!j || j->is_null()) return std::nullopt;
    std::optional<T> value = read(j);
    if (!value) repair(fmt::format("{}: dropped a bad \"{}\"", where, key));
    return value;
  }

  // A face's paint is n * n palette slots, 64 for n = 8. As a base64 string it must decode to
  // exactly that many bytes. As an array it must have exactly that many entries; entries that are
  // not integers in 0 ... 255 become 0 instead of failing the face.
  std::optional<Texels> texels(const Json* j, int n) {
    const std::size_t size = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    Texels out;
    if (j && j->is_string()) {
      const auto bytes = base64Decode(j->get_ref<const std::string&>());
      if (!bytes || bytes->size() != size) return std::nullopt;
      out.resize(size);
      for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((*bytes)[i]);
      return out;
    }
    if (j && j->is_array() && j->size() == size) {
      for (const Json& v : *j) {
        const auto slot = integer(&v);
        out.push_back(slot && *slot >= 0 && *slot <= 255 ? static_cast<std::uint8_t>(*slot) : 0);
      }
      return out;
    }
    return std::nullopt;
  }

  // A missing map, or one that is not an object, gives an empty map and no note. Each entry needs
  // a face key whose cell is in range and paint of the resolution's size; an entry that fails
  // either check is skipped with its own note.
  SurfaceMap surfaceMap(const Json* j, int n, const std::string& where) {
    SurfaceMap map;
    if (!j || !j->is_object()) return map;
    for (const auto& [key, value] : j->items()) {
      const auto face = FaceKey::parse(key);
      if (!face || !inCellRange(face->x, face->y, face->z)) {
        repair(fmt::format("{}: skipped paint on a bad face key", where));
        continue;
      }
      auto t = texels(&value, n);
      if (!t) {
        repair(fmt::format("{}: skipped paint of the wrong size", where));
        continue;
      }
      map.set(*face, std::move(*t));
    }
    return map;
  }

  // A "limit" needs both min and max triples. "look" and "copy" need a target name, and their
  // influence defaults to 1 and is clamped to 0 ... 1. Any other type is refused.
  std::optional<Constraint> constraint(const Json& j) {
    const auto type = text(field(j, "type"));
    if (!type) return std::nullopt;
    Constraint c;
    c.type = *type;
    if (*type == "limit") {
      const auto low = numbers<3>(field(j, "min")), high = numbers<3>(field(j, "max"));
      if (!low || !high) return std::nullopt;
      c.min = *low;
      c.max = *high;
      return c;
    }
    if (*type != "look" && *type != "copy") return std::nullopt;
    const auto target = text(field(j, "target"));
    if (!target) return std::nullopt;
    c.target = *target;
    c.influence = std::clamp(number(field(j, "influence")).value_or(1), 0.0, 1.0);
    return c;
  }

  // The bones list and a flat cells list are both required. Every bone entry is kept, as text if
  // it is not a string, so that the bone indices in the cells still point at the same places.
  std::optional<SkinWeights> skin(const Json* j, const std::string& where) {
    const Json* bones = j ? field(*j, "bones") : nullptr;
    const Json* cells = j ? field(*j, "cells") : nullptr;
    if (!bones || !cells || !bones->is_array() || !cells->is_array()) return std::nullopt;
    SkinWeights skin;
    for (const Json& b : *bones) skin.bones.push_back(b.is_string() ? b.get<std::string>() : b.dump());
    long long dropped = 0;
    // Each group holds 11 integers: x, y, z, four bone indices and four weights in thousandths. A
    // weight of 250 becomes 0.25, and 1500 is clamped to 1.
    for (std::size_t at = 0; at + 11 <= cells->size(); at += 11) {
      std::array<long long, 11> v{};
      bool ok = true;
      for (std::size_t k = 0; k < 11 && ok; ++k) {
        const auto n = integer(&(*cells)[at + k]);
        ok = n.has_value();
        if (ok) v[k] = *n;
      }
      // Coordinates are clamped to the int range before the cast, so a huge value fails the range
      // check instead of wrapping into it.
      ok = ok && inCellRange(static_cast<int>(std::clamp<long long>(v[0], INT32_MIN, INT32_MAX)),
                              static_cast<int>(std::clamp<long long>(v[1], INT32_MIN, INT32_MAX)),
                              static_cast<int>(std::clamp<long long>(v[2], INT32_MIN, INT32_MAX)));
      // Each of the four bone indices must point into the bones list read above.
      for (std::size_t k = 3; k < 7 && ok; ++k) ok = v[k] >= 0 && v[k] < static_cast<long long>(skin.bones.size());
      if (!ok) {
        ++dropped;
        continue;
      }
      SkinCell c{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), {}, {}};
      for (std::size_t k = 0; k < 4; ++k) {
        c.bone[k] = static_cast<int>(v[3 + k]);
        c.weight[k] = std::clamp(static_cast<double>(v[7 + k]) / 1000.0, 0.0, 1.0);
      }
      skin.cells.push_back(c);
    }
    // A trailing part group counts as one dropped group: 25 entries give two groups and 3 left
    // over.
    if (cells->size() % 11 != 0) ++dropped;
    if (dropped) repair(fmt::format("{}: dropped {} skin weight groups", where, dropped));
    return skin;
  }

  // `index` is the record's place in the file's list, counting skipped records too, so it matches
  // the numbering of the captured cell lists. `seen` collects ids over all records so that no two
  // objects share one.
  std::optional<SceneObject> object(const Json& r, int index, CapturedCells& captured, std::set<std::string>& seen) {
    if (!r.is_object()) {
      repair(fmt::format("object {}: not an object record, skipped", index + 1));
      return std::nullopt;
    }
    SceneObject o;
    auto id = text(field(r, "id"));
    // A missing or empty id gets a fresh id without a note. An id already used by an earlier
    // record, whether given or generated, is replaced and noted.
    if (!id || id->empty()) {
      o.id = ids_.next("obj_");
    } else if (seen.count(*id)) {
      o.id = ids_.next("obj_");
      repair(fmt::format("object {}: the id \"{}\" was taken, it gets a new one", index + 1, *id));
    } else {
      o.id = *id;
    }
    seen.insert(o.id);
    const std::string where = fmt::format("object \"{}\"", o.id);
    o.name = text(field(r, "name")).value_or("");
    // A position outside the cell range is dropped with a note and becomes the origin. The pivot
    // needs only finite numbers.
    o.position = optionalField<Vec3>(r, "position", where, cellVec3).value_or(Vec3{});
    o.pivot = optionalField<Vec3>(r, "pivot", where, vec3).value_or(Vec3{});
    // Flags that are not booleans leave the SceneObject's default in place.
    if (const Json* v = field(r, "visible"); v && v->is_boolean()) o.visible = v->get<bool>();
    if (const Json* v = field(r, "locked"); v && v->is_boolean()) o.locked = v->get<bool>();
    o.parent = optionalField<std::string>(r, "parent", where, text);
    // Only a literal true sets these; any other value reads as false.
    o.cut = field(r, "cut") && *field(r, "cut") == true;
    o.group = field(r, "group") && *field(r, "group") == true;
    // Each bound must be a whole number within the cell range, and min must not exceed max on any
    // axis; one bad axis drops the whole box.
    o.box = optionalField<SpaceBox>(r, "box", where, [](const Json* j) -> std::optional<SpaceBox> {
      const auto low = numbers<3>(field(*j, "min")), high = numbers<3>(field(*j, "max"));
      if (!low || !high) return std::nullopt;
      SpaceBox box;
      for (std::size_t a = 0; a < 3; ++a) {
        if (std::floor((*low)[a]) != (*low)[a] || std::floor((*high)[a]) != (*high)[a]) return std::nullopt;
        if ((*low)[a] < kCellMin || (*high)[a] > kCellMax || (*low)[a] > (*high)[a]) return std::nullopt;
        box.min[a] = static_cast<int>((*low)[a]);
        box.max[a] = static_cast<int>((*high)[a]);
      }
      return box;
    });
    // Tags outside 1 ... 8 are dropped with a note and read as 0.
    o.tag = static_cast<int>(optionalField<long long>(r, "tag", where, [](const Json* j) -> std::optional<long long> {
                               const auto t = integer(j);
                               return t && *t >= 1 && *t <= 8 ? t : std::nullopt;
                             }).value_or(0));
    o.flipOf = optionalField<std::string>(r, "flipOf", where, text);
    o.ik = optionalField<Reach>(r, "ik", where, [](const Json* j) -> std::optional<Reach> {
      const auto target = text(field(*j, "target"));
      const auto chain = integer(field(*j, "chain"));
      if (!target || !chain) return std::nullopt;
      // The chain length is clamped to 1 ... 5 instead of being refused.
      return Reach{*target, static_cast<int>(std::clamp<long long>(*chain, 1, 5))};
    });
    o.tip = optionalField<Vec3>(r, "tip", where, vec3);
    o.light = optionalField<PointLight>(r, "light", where, [](const Json* j) -> std::optional<PointLight> {
      const auto colour = text(field(*j, "color"));
      const auto power = number(field(*j, "power"));
      // The colour must parse and start with '#'. It is stored in the form that hexColor writes,
      // and the power is clamped to 0 ... 1000.
      if (!colour || !parseHexColor(*colour) || colour->front() != '#' || !power) return std::nullopt;
      return PointLight{hexColor(*parseHexColor(*colour)), std::clamp(*power, 0.0, 1000.0)};
    });
    o.socket = optionalField<Socket>(r, "socket", where, [](const Json* j) -> std::optional<Socket> {
      const auto dir = vec3(field(*j, "dir"));
      if (!dir) return std::nullopt;
      return Socket{*dir};
    });
    // Only the three known names are accepted. A missing or dropped value reads as
    // Collision::None.
    o.collision = optionalField<Collision>(r, "collision", where, [](const Json* j) -> std::optional<Collision> {
                    const auto t = text(j);
                    if (t == "box") return Collision::Box;
                    if (t == "boxes") return Collision::Boxes;
                    if (t == "mesh") return Collision::Mesh;
                    return std::nullopt;
                  }).value_or(Collision::None);
    o.link = optionalField<ExternalLink>(r, "link", where, [](const Json* j) -> std::optional<ExternalLink> {
      const auto path = text(field(*j, "path"));
      const auto model = integer(field(*j, "model"));
      const auto stamp = field(*j, "stamp");
      // A path is required. A model number, when given, must be within 0 ... 1,000,000, or the
      // whole link is dropped. A stamp that is not a string is kept as its JSON text, and a
      // missing stamp as empty.
      if (!path || (model && (*model < 0 || *model > 1'000'000))) return std::nullopt;
      return ExternalLink{*path, static_cast<int>(model.value_or(0)),
                          stamp && stamp->is_string() ? stamp->get<std::string>() : stamp ? stamp->dump() : ""};
    });
    o.variantOf = optionalField<std::string>(r, "variantOf", where, text);
    // In a list, each bad constraint is dropped on its own and the rest are kept. A value that is
    // not a list, and not null, drops "cons" entirely.
    if (const Json* cons = field(r, "cons"); cons && cons->is_array()) {
      std::vector<Constraint> list;
      for (const Json& c : *cons) {
        if (auto value = constraint(c)) {
          list.push_back(std::move(*value));
        } else {
          repair(where + ": dropped a bad constraint");
        }
      }
      o.cons = std::move(list);
    } else if (cons && !cons->is_null()) {
      repair(where + ": dropped a bad \"cons\"");
    }
    o.fillJoint = field(r, "fillJoint") && *field(r, "fillJoint") == true;

    // Only 4 and 16 are accepted; anything else means 8. This has to be set before the maps are
    // read, because it fixes their texel count.
    const auto res = integer(field(r, "surfaceRes"));
    o.surfaceRes = res && (*res == 4 || *res == 16) ? static_cast<int>(*res) : 8;
    o.surface = surfaceMap(field(r, "surface"), o.surfaceRes, where);
    // `n` counts every entry, bad ones too, so default names follow the file: the third entry is
    // named "Layer 3".
    if (const Json* layers = field(r, "paintLayers"); layers && layers->is_array()) {
      std::vector<PaintLayer> list;
      int n = 0;
      for (const Json& l : *layers) {
        ++n;
        if (!l.is_object()) {
          repair(where + ": dropped a bad paint layer");
          continue;
        }
        PaintLayer layer;
        layer.id = text(field(l, "id")).value_or(ids_.next("lay_"));
        layer.name = text(field(l, "name")).value_or("Layer " + std::to_string(n));
        // A layer is visible unless its flag is a literal false.
        layer.visible = !(field(l, "visible") && *field(l, "visible") == false);
        layer.opacity = std::clamp(number(field(l, "opacity")).value_or(1), 0.0, 1.0);
        layer.map = surfaceMap(field(l, "pixels"), o.surfaceRes, where);
        list.push_back(std::move(layer));
      }
      // The chosen layer index is clamped into the list, so 7 with three layers becomes 2. Once
      // layers exist the plain surface is cleared; if no layer survives, the plain surface stays.
      if (!list.empty()) {
        o.paintLayer = static_cast<int>(std::clamp<long long>(integer(field(r, "paintLayer")).value_or(0), 0,
                                                               static_cast<long long>(list.size()) - 1));
        o.paintLayers = std::move(list);
        o.surface = {};  // the layers carry the paint
      }
    }
    if (const Json* uv = field(r, "uv"); uv && uv->is_object()) {
      for (const auto& [key, value] : uv->items()) {
        const auto face = FaceKey::parse(key);
        // Each value lists x, y, w, h: the size must be at least 1 and every magnitude at most
        // 1e6. Fractions are cut off by the int casts.
        const auto v = value.is_array() && value.size() >= 4 ? numbers<4>(&value) : std::nullopt;
        if (!face || !v || (*v)[2] < 1 || (*v)[3] < 1 || std::fabs((*v)[0]) > 1e6 || std::fabs((*v)[1]) > 1e6 ||
            (*v)[2] > 1e6 || (*v)[3] > 1e6) {
          repair(where + ": skipped a bad UV placement");
          continue;
        }
        UvPlacement p{static_cast<int>((*v)[0]), static_cast<int>((*v)[1]), static_cast<int>((*v)[2]), static_cast<int>((*v)[3]), 0, false};
        // A fifth entry is the rotation, masked to 0 ... 3: 5 gives 1, and -1 gives 3.
        if (value.size() > 4) p.rot = static_cast<int>(integer(&value[4]).value_or(0) & 3);
        // A sixth entry is the flip, given as a boolean or as a number that is non-zero for true.
        if (value.size() > 5) p.flip = value[5].is_boolean() ? value[5].get<bool>() : number(&value[5]).value_or(0) != 0;
        o.uv.set(*face, p);
      }
    }
    // A key must be a whole decimal number with nothing after it: "12" gives 12, while "12a" uses
    // 2 of its 3 characters and is refused. Texts that stoi cannot read throw and become 0, which
    // the range check refuses. An empty result leaves recolor unset.
    if (const Json* recolor = field(r, "recolor"); recolor && recolor->is_object()) {
      std::map<int, int> map;
      for (const auto& [key, value] : recolor->items()) {
        const auto to = integer(&value);
        int from = 0;
        try {
          std::size_t used = 0;
          from = std::stoi(key, &used);
          if (used != key.size()) from = 0;
        } catch (...) {
          from = 0;
        }
        if (from < 1 || from > 255 || !to || *to < 1 || *to > 255) {
          repair(where + ": dropped a bad recolour entry");
          continue;
        }
        map[from] = static_cast<int>(*to);
      }
      if (!map.empty()) o.recolor = map;
    }
    if (const Json* s = field(r, "skin"); s && !s->is_null()) {
      o.skin = skin(s, where);
      if (!o.skin) repair(where + ": dropped a bad \"skin\"");
    }
    // withCells lists every record whose "cells" list findCellLists found, so a record without one
    // loads with an empty Volume and a note.
    if (!captured.withCells.count(index)) repair(where + ": has no cell list, loaded empty");
    if (const auto bad = captured.bad.find(index); bad != captured.bad.end()) {
      repair(fmt::format("{}: skipped {} bad cells", where, bad->second));
    }
    // The cells are written into the Volume and then erased, so that a large file does not hold
    // each object's cells twice.
    if (auto cells = captured.cells.find(index); cells != captured.cells.end()) {
      for (const auto& c : cells->second) o.volume->set(c[0], c[1], c[2], static_cast<std::uint8_t>(c[3]));
      captured.cells.erase(cells);  // free them as soon as they are in the Volume
    }
    // Voxel objects sit on whole cells, as when they are added.
    if (o.isVoxelObject()) {
      const Vec3 whole{roundHalfUp(o.position.x), roundHalfUp(o.position.y), roundHalfUp(o.position.z)};
      if (!(whole == o.position)) repair(where + ": its position was moved onto whole cells");
      o.position = whole;
    }
    return o;
  }

 private:
  // Supplies fresh ids for objects and layers that lack them.
  IdMaker& ids_;
  // The LoadedDocument's repair list, which the Loader appends to.
  std::vector<std::string>& repairs_;
};

// A [x, y, z, slot] cell: four integers, the coordinates in range, the slot 1 ... 255.
std::optional<std::array<int, 4>> cellOf(const Json& j) {
  if (!j.is_array() || j.size() != 4) return std::nullopt;
  std::array<long long, 4> v{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto n = integer(&j[i]);
    if (!n) return std::nullopt;
    v[i] = *n;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    if (v[i] < kCellMin || v[i] > kCellMax) return std::nullopt;
  }
  if (v[3] < 1 || v[3] > 255) return std::nullopt;
  return std::array<int, 4>{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
}

// The colours of a list of at least 256 entries: non-numbers read as 0, colours masked to 24 bits.
std::optional<Colors> colours(const Json* j) {
  if (!j || !j->is_array() || j->size() < 256) return std::nullopt;
  Colors out{};
  for (std::size_t s = 0; s < 256; ++s) {
    const auto v = integer(&(*j)[s]);
    out[s] = v ? static_cast<std::uint32_t>(static_cast<unsigned long long>(*v) & 0xFFFFFF) : 0;
  }
  return out;
}

// `rfind(prefix, 0) == 0` tests whether the text starts with the prefix. After a known image
// prefix, the rest must decode as base64.
bool imageDataUrlOk(const std::string& url) {
  for (const char* prefix : {"data:image/png;base64,", "data:image/jpeg;base64,", "data:image/webp;base64,"}) {
    if (url.rfind(prefix, 0) == 0) return base64Decode(std::string_view(url).substr(std::strlen(prefix))).has_value();
  }
  return false;
}

// A key without a finite time or a v triple is dropped with a note. The time is clamped to 0 ...
// kMaxClipSeconds. An unknown ease name, or a malformed "bz", leaves that part unset and adds no
// note.
std::vector<AnimKey> keys(const Json* j, Loader& loader, const std::string& where) {
  std::vector<AnimKey> out;
  if (!j || !j->is_array()) return out;
  for (const Json& k : *j) {
    const auto t = number(field(k, "t"));
    const auto v = numbers<3>(field(k, "v"));
    if (!t || !v) {
      loader.repair(where + ": dropped a bad key");
      continue;
    }
    AnimKey key{std::clamp(*t, 0.0, kMaxClipSeconds), *v, std::nullopt, std::nullopt};
    if (const auto ease = text(field(k, "ease"))) {
      if (*ease == "linear") key.ease = Ease::Linear;
      if (*ease == "smooth") key.ease = Ease::Smooth;
      if (*ease == "step") key.ease = Ease::Step;
      if (*ease == "curve") key.ease = Ease::Curve;
    }
    key.bz = numbers<4>(field(k, "bz"));
    out.push_back(key);
  }
  return out;
}

// Only a value that is not an object is refused. Each other field falls back to a default or is
// clamped, and only bad keys and motions are noted.
std::optional<Clip> clip(const Json& j, IdMaker& ids, Loader& loader) {
  if (!j.is_object()) return std::nullopt;
  Clip c;
  c.id = text(field(j, "id")).value_or(ids.next("clip_"));
  c.name = text(field(j, "name")).value_or("Clip");
  // The fps is clamped first because the duration's lower bound is one frame at that fps: at 24
  // fps a clip lasts at least 1/24 s, about 0.042 s.
  c.fps = std::clamp(number(field(j, "fps")).value_or(24), kMinFps, kMaxFps);
  c.duration = std::clamp(number(field(j, "duration")).value_or(2), 1 / c.fps, kMaxClipSeconds);
  if (const Json* loop = field(j, "loop"); loop && loop->is_boolean()) c.loop = loop->get<bool>();
  const std::string where = "clip \"" + c.id + "\"";
  // Tracks keep the file's key order, which the ordered tree preserves. Tracks that are not
  // objects are skipped without a note.
  if (const Json* tracks = field(j, "tracks"); tracks && tracks->is_object()) {
    for (const auto& [id, t] : tracks->items()) {
      if (!t.is_object()) continue;
      Track track;
      track.rot = keys(field(t, "rot"), loader, where);
      track.off = keys(field(t, "off"), loader, where);
      // "scl" and "vis" are read only when the key is present, so a missing channel stays distinct
      // from an empty one.
      if (field(t, "scl")) track.scl = keys(field(t, "scl"), loader, where);
      if (field(t, "vis")) track.vis = keys(field(t, "vis"), loader, where);
      if (const Json* mods = field(t, "mods"); mods && mods->is_array()) {
        std::vector<Motion> list;
        for (const Json& m : *mods) {
          const auto ch = text(field(m, "ch"));
          const auto kind = text(field(m, "kind"));
          // A motion needs a known channel and kind. The axis is clamped to 0 ... 2; amp defaults
          // to 0, speed to 1 and phase to 0.
          if (!ch || !kind || (*ch != "rot" && *ch != "off" && *ch != "scl") ||
              (*kind != "sine" && *kind != "noise" && *kind != "spin")) {
            loader.repair(where + ": dropped a bad motion");
            continue;
          }
          list.push_back({*ch, static_cast<int>(std::clamp<long long>(integer(field(m, "axis")).value_or(0), 0, 2)), *kind,
                          number(field(m, "amp")).value_or(0), number(field(m, "speed")).value_or(1),
                          number(field(m, "phase")).value_or(0)});
        }
        track.mods = std::move(list);
      }
      c.tracks.emplace_back(id, std::move(track));
    }
  }
  if (const Json* markers = field(j, "markers"); markers && markers->is_array()) {
    std::vector<ClipMarker> list;
    for (const Json& m : *markers) {
      // Markers without a numeric time are skipped without a note.
      if (const auto t = number(field(m, "t"))) list.push_back({std::clamp(*t, 0.0, kMaxClipSeconds), text(field(m, "name")).value_or("")});
    }
    c.markers = std::move(list);
  }
  // A layer needs the name of the other clip. Its weight defaults to 1 and is clamped to 0 ... 1.
  if (const Json* layer = field(j, "layer"); layer && layer->is_object()) {
    if (const auto other = text(field(*layer, "clip"))) {
      c.layer = ClipLayer{*other, std::clamp(number(field(*layer, "weight")).value_or(1), 0.0, 1.0)};
    }
  }
  if (const Json* snap = field(j, "snap"); snap && snap->is_boolean()) c.snap = snap->get<bool>();
  return c;
}


// The cell lists of a file: where each one lies, so that they are read by a fast path instead
// of becoming a large JSON tree. Object records are counted from 0; -1 is a version-1 file's list.
struct CellList {
  // The index of the object record that owns the list, counted from 0 as in the loader, or -1 for
  // a root list.
  int owner;
  // Offsets into the full file text; deserialize cuts the list out of the text and reads it using
  // these offsets.
  std::size_t begin, end;  // the list's '[' ... ']' inclusive
};

// Walks the JSON text's structure (strings and escapes included) and finds the "cells" lists of
// the root object and of the records in its "objects" list, numbering the records as the loader
// does: by their place in the list, whatever the entries before them are. Answers nothing for text whose
// brackets do not balance: the JSON parser then reports the error.
std::optional<std::vector<CellList>> findCellLists(std::string_view text) {
  std::vector<CellList> lists;
  struct Level {
    char kind;
    std::string key;
  };
  std::vector<Level> stack;
  // Counted by the commas directly inside the "objects" array, so that [5, {...}] gives the object
  // record index 1, just as the loader counts it.
  int element = 0;  // the element of "objects" being read: every kind of value counts
  int objectIndex = -1;
  std::string lastString;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      std::size_t j = i + 1;
      std::string value;
      // Escapes are skipped so that \" does not end the string. Only 16 characters are kept:
      // enough to compare with the short keys "objects" and "cells", which a longer key can never
      // equal.
      while (j < text.size() && text[j] != '"') {
        if (text[j] == '\\') ++j;
        if (j < text.size() && value.size() < 16) value += text[j];
        ++j;
      }
      // An unterminated string means unbalanced text; the parser reports it.
      if (j >= text.size()) return std::nullopt;
      lastString = value;
      i = j;
      continue;
    }
    // A colon in an object makes the last string read that object's current key. stack[0].key is
    // therefore the root key whose value is being read.
    if (c == ':' && !stack.empty() && stack.back().kind == '{') {
      stack.back().key = lastString;
      continue;
    }
    // Two levels deep with the root at "objects" means the commas between records.
    if (c == ',' && stack.size() == 2 && stack[0].key == "objects" && stack[1].kind == '[') {
      ++element;
      continue;
    }
    if (c == '{' || c == '[') {
      // An object opening directly in the "objects" array starts a record, which takes the element
      // number counted so far.
      const bool recordStart = c == '{' && stack.size() == 2 && stack[0].key == "objects" && stack[1].kind == '[';
      if (recordStart) objectIndex = element;
      // A '[' at depth three, in a record whose current key is "cells", is an object's list; a '['
      // at depth one under "cells" is a version-1 root list.
      const bool recordCells = c == '[' && stack.size() == 3 && stack[0].key == "objects" && stack[2].kind == '{' &&
                               stack[2].key == "cells";
      const bool rootCells = c == '[' && stack.size() == 1 && stack[0].key == "cells";
      if (recordCells || rootCells) {
        // Find the matching bracket.
        int depth = 0;
        std::size_t j = i;
        for (; j < text.size(); ++j) {
          const char d = text[j];
          if (d == '"') {
            for (++j; j < text.size() && text[j] != '"'; ++j) {
              if (text[j] == '\\') ++j;
            }
            continue;
          }
          if (d == '[' || d == '{') ++depth;
          if (d == ']' || d == '}') {
            if (--depth == 0) break;
          }
        }
        if (j >= text.size()) return std::nullopt;
        // The list is recorded with its closing bracket, and scanning resumes after it.
        lists.push_back({rootCells ? -1 : objectIndex, i, j});
        i = j;
        continue;
      }
      stack.push_back({c, {}});
      continue;
    }
    // Only the number of brackets is checked here, not their kinds; the parser judges the rest.
    if (c == '}' || c == ']') {
      if (stack.empty()) return std::nullopt;
      stack.pop_back();
    }
  }
  // Containers left open mean the text is cut short. Giving nothing here lets the parser word the
  // error.
  if (!stack.empty()) return std::nullopt;
  return lists;
}

// Reads one cell list into `cells`, counting the entries that are not good cells. False when an
// entry is not JSON at all: the file is broken, not damaged.
bool readCellList(std::string_view list, std::vector<std::array<int, 4>>& cells, long long& bad) {
  std::size_t i = 1;  // after '['
  const auto skipSpace = [&] {
    while (i < list.size() && (list[i] == ' ' || list[i] == '\n' || list[i] == '\r' || list[i] == '\t')) ++i;
  };
  while (true) {
    skipSpace();
    if (i >= list.size() - 1) break;
    if (list[i] == ',') {
      ++i;
      continue;
    }
    // The element's extent: up to the next comma at this level.
    std::size_t end = i;
    int depth = 0;
    for (; end < list.size() - 1; ++end) {
      const char d = list[end];
      if (d == '"') {
        for (++end; end < list.size() && list[end] != '"'; ++end) {
          if (list[end] == '\\') ++end;
        }
        continue;
      }
      if (d == '[' || d == '{') ++depth;
      if (d == ']' || d == '}') --depth;
      if (d == ',' && depth == 0) break;
    }
    const std::string_view element = list.substr(i, end - i);
    // The usual case, "[x,y,z,slot]" with plain integers, without building JSON.
    std::array<long long, 4> v{};
    // The shortest element this path can accept is "[0,0,0,1]", which is 9 characters.
    bool fast = element.size() >= 9 && element.front() == '[';
    std::size_t k = 1;
    for (int n = 0; n < 4 && fast; ++n) {
      while (k < element.size() && element[k] == ' ') ++k;
      bool negative = false;
      if (k < element.size() && element[k] == '-') negative = true, ++k;
      const std::size_t digits = k;
      long long value = 0;
      while (k < element.size() && element[k] >= '0' && element[k] <= '9' && k - digits < 12) value = value * 10 + (element[k++] - '0');
      while (k < element.size() && element[k] == ' ') ++k;
      // Each number needs at least one digit and must be followed by a comma, or by ']' after the
      // fourth. "[1,-2,3,7]" reads 1, -2, 3, 7 and ends exactly at the element's end.
      fast = k > digits && k < element.size() && element[k] == (n < 3 ? ',' : ']');
      ++k;
      v[static_cast<std::size_t>(n)] = negative ? -value : value;
    }
    std::optional<std::array<int, 4>> cell;
    // Anything else, such as floats, tabs, newlines or a trailing space, is parsed as JSON and
    // checked by cellOf.
    if (fast && k == element.size()) {
      const bool inRange = v[0] >= kCellMin && v[0] <= kCellMax && v[1] >= kCellMin && v[1] <= kCellMax &&
                           v[2] >= kCellMin && v[2] <= kCellMax && v[3] >= 1 && v[3] <= 255;
      if (inRange) cell = std::array<int, 4>{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
    } else {
      const auto parsed = parseOrderedJsonInput(element);
      // Text that is not JSON fails the whole file. Other errors, and JSON that is not a good
      // cell, only count as bad cells.
      if (parsed.error == JsonInputError::Syntax) return false;
      if (parsed) cell = cellOf(parsed.value);
    }
    if (cell) {
      cells.push_back(*cell);
    } else {
      ++bad;
    }
    // `i` now stands on the comma, which the next pass skips, or on the closing bracket, which
    // ends the loop.
    i = end;
  }
  return true;
}

// The file's syntax error as the JSON parser words it (the file is checked without building it).
std::string syntaxError(std::string_view text) {
  if (const auto error = jsonSyntaxError(text)) return *error;
  return "The file is not valid JSON";
}

// Declared here so that deserializeProject, outside the anonymous namespace, can call it before it
// is defined.
Result<LoadedDocument> deserialize(std::string_view textIn, IdMaker& ids, const std::vector<Palette>& current,
                                   std::string_view fileName);

}  // namespace

// Memory exhaustion anywhere in loading becomes a refusal that names the file. Other exceptions
// pass to the caller.
Result<LoadedDocument> deserializeProject(std::string_view text, IdMaker& ids, const std::vector<Palette>& current,
                                          std::string_view fileName) {
  try {
    return deserialize(text, ids, current, fileName);
  } catch (const std::bad_alloc&) {
    return fail(outOfMemoryMessage(fileName));
  }
}

namespace {

Result<LoadedDocument> deserialize(std::string_view textIn, IdMaker& ids, const std::vector<Palette>& current,
                                   std::string_view fileName) {
  // Cell lists are read by a fast path and left out of the JSON tree, so a large file never
  // becomes a large tree.
  CapturedCells captured;
  // Rebuilds the text with each cell list replaced by "[]". For example, `"cells":[[0,0,0,1]]`
  // becomes `"cells":[]`, so the tree holds no cells.
  std::string rest;
  std::string_view jsonText = textIn;
  if (const auto lists = findCellLists(textIn)) {
    std::size_t from = 0;
    for (const CellList& list : *lists) {
      rest.append(textIn.substr(from, list.begin - from));
      rest.append("[]");
      // The next copy starts just after the list's closing bracket.
      from = list.end + 1;
      captured.withCells.insert(list.owner);
      // captured.cells[owner] and captured.bad[owner] are created here, so every found list has an
      // entry, even an empty one.
      if (!readCellList(textIn.substr(list.begin, list.end - list.begin + 1), captured.cells[list.owner],
                        captured.bad[list.owner])) {
        // The error is worded from the whole original text, since the list was not JSON.
        return fail(syntaxError(textIn));
      }
      // Only owners with bad cells keep a count, so object can tell which ones to note.
      if (captured.bad[list.owner] == 0) captured.bad.erase(list.owner);
    }
    // When findCellLists gives nothing, `jsonText` stays the original text and the parser reports
    // its error.
    rest.append(textIn.substr(from));
    jsonText = rest;
  }
  // What the volumes will take, before any is built.
  std::uint64_t need = 0;
  for (const auto& [owner, cells] : captured.cells) {
    need += volumeBytesFor(cells) + cells.size() * sizeof(cells[0]);
  }
  if (need > memoryBudget()) return fail(memoryRefusal(fileName, need, memoryBudget()));

  // The tree is built from the rewritten text; a depth refusal gets its own message.
  auto parsed = parseTree(jsonText);
  if (!parsed) return fail(parsed.error == JsonInputError::TooDeep ? "The file nests too deeply" : syntaxError(jsonText));
  Json root = std::move(parsed.value);

  LoadedDocument loaded;
  Loader loader(ids, loaded.repairs);
  DocumentData& d = loaded.data;
  const auto format = text(field(root, "format"));
  // Two format names are accepted. A root that is not an object has no fields, so it fails here as
  // well.
  if (!root.is_object() || (format != "morl" && format != "semlo")) return fail("Not a Morl project");
  const Json* versionField = field(root, "version");
  const auto version = integer(versionField);
  const auto givenPalette = colours(field(root, "palette"));
  // A top-level palette shorter than 256 entries is noted, and the later fallbacks decide which
  // palettes are used.
  if (field(root, "palette") && !givenPalette) loader.repair("the palette list is too short, not used");

  // A version-1 file is one model built from the root cell list. operator[] yields an empty list
  // when there is none, so the model is then empty. Its palette is the file's, else `current`,
  // else the defaults; no other field is read.
  if (version == 1) {
    SceneObject model;
    model.id = ids.next("obj_");
    model.name = "Model";
    for (const auto& c : captured.cells[-1]) model.volume->set(c[0], c[1], c[2], static_cast<std::uint8_t>(c[3]));
    if (captured.bad.count(-1)) loader.repair(fmt::format("skipped {} bad cells", captured.bad[-1]));
    d.objects.push_back(std::move(model));
    d.activeId = d.objects.front().id;
    if (givenPalette) {
      d.palettes.push_back(Palette{ids.next("pal_"), "Default", *givenPalette, {}, {}});
    } else {
      d.palettes = current;
    }
    if (d.palettes.empty()) d.palettes.push_back(Palette{ids.next("pal_"), "Default", defaultColors(), {}, {}});
    d.activePaletteId = d.palettes.front().id;
    return loaded;
  }
  const Json* objects = field(root, "objects");
  // Any other version, or version 2 without an "objects" list, is refused with the version's JSON
  // text: 3 gives "Unsupported project version 3", and a missing field gives "(none)".
  if (version != 2 || !objects || !objects->is_array()) {
    return fail("Unsupported project version " + (versionField ? versionField->dump() : std::string("(none)")));
  }

  // Objects.
  std::set<std::string> seen;
  // Parallel to d.objects: pushed only for kept records, so each entry belongs to the object at
  // the same position.
  std::vector<std::optional<std::string>> linkOf;
  // Counts every record, kept or skipped, matching the numbering of the captured cell lists.
  int index = 0;
  for (const Json& record : *objects) {
    auto o = loader.object(record, index, captured, seen);
    if (o) {
      linkOf.push_back(text(field(record, "linkOf")));
      d.objects.push_back(std::move(*o));
    }
    ++index;
  }
  // A file without any usable object still gets one empty "Model", so activeId always names an
  // object.
  if (d.objects.empty()) {
    SceneObject model;
    model.id = ids.next("obj_");
    model.name = "Model";
    d.objects.push_back(std::move(model));
    linkOf.push_back(std::nullopt);
  }
  // Ids are unique after loading, so each id maps to exactly one position.
  std::unordered_map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < d.objects.size(); ++i) at[d.objects[i].id] = i;
  // Parents that name nothing, and parent cycles.
  for (SceneObject& o : d.objects) {
    if (o.parent && !at.count(*o.parent)) {
      loader.repair("object \"" + o.id + "\": its parent does not exist, moved to the top level");
      o.parent.reset();
    }
  }
  // Walks up from each object, collecting the ids it passes. When an id comes round again, the
  // object the walk started from loses its parent. With A → B → A, A's walk meets A again, so A
  // moves to the top level; B's walk then ends at A.
  for (SceneObject& o : d.objects) {
    std::set<std::string> walked{o.id};
    for (const SceneObject* p = &o; p->parent;) {
      if (!walked.insert(*p->parent).second) {
        loader.repair("object \"" + o.id + "\": its parents went round in a circle, moved to the top level");
        o.parent.reset();
        break;
      }
      p = &d.objects[at[*p->parent]];
    }
  }
  // Linked copies share the Volume of their root: the object their chain of links ends at, one
  // that links to nothing, anywhere in the list. A link to nothing, or a chain that goes round in
  // a circle, is dropped and the object keeps its own cells.
  std::vector<std::optional<std::size_t>> rootOf(d.objects.size());
  for (std::size_t i = 0; i < d.objects.size(); ++i) {
    if (!linkOf[i]) continue;
    std::set<std::size_t> walked{i};
    std::optional<std::size_t> node = i;
    while (node && linkOf[*node]) {
      const auto target = at.find(*linkOf[*node]);
      if (target == at.end() || !walked.insert(target->second).second) {
        node.reset();
        break;
      }
      node = target->second;
    }
    if (!node) {
      loader.repair("object \"" + d.objects[i].id + "\": its link goes nowhere usable, it keeps its own cells");
      continue;
    }
    rootOf[i] = *node;
  }
  // Volumes are handed over only after every root is known. An object keeps its own cells when its
  // link was dropped.
  for (std::size_t i = 0; i < d.objects.size(); ++i) {
    if (rootOf[i]) d.objects[i].volume = d.objects[*rootOf[i]].volume;
  }
  const auto active = text(field(root, "activeId"));
  // An active id that names no object falls back to the first object.
  d.activeId = active && at.count(*active) ? *active : d.objects.front().id;

  // Palettes.
  if (const Json* palettes = field(root, "palettes"); palettes && palettes->is_array() && !palettes->empty()) {
    for (const Json& p : *palettes) {
      const auto colors = colours(field(p, "colors"));
      if (!colors) {
        loader.repair("dropped a palette with too few colours");
        continue;
      }
      Palette palette{text(field(p, "id")).value_or(ids.next("pal_")), text(field(p, "name")).value_or("Palette"), *colors, {}, {}};
      if (const Json* materials = field(p, "materials"); materials && materials->is_object()) {
        for (const auto& [slot, kind] : materials->items()) {
          // atoi turns slot keys that are not numbers into 0, which the range check refuses. Solid
          // materials are not stored; the other valid kinds are.
          const int s = std::atoi(slot.c_str());
          const auto k = kind.is_string() ? materialKindFromId(kind.get<std::string>()) : std::nullopt;
          if (s >= 1 && s <= 255 && k && *k != MaterialKind::Solid) palette.materials[s] = *k;
        }
      }
      if (const Json* props = field(p, "matProps"); props && props->is_object()) {
        for (const auto& [slot, values] : props->items()) {
          const int s = std::atoi(slot.c_str());
          if (s < 1 || s > 255 || !values.is_object()) continue;
          MaterialOverrides overrides;
          for (const auto& [name, value] : values.items()) {
            const auto prop = materialPropFromId(name);
            // Unknown property names are ignored. Each known value is clamped to that property's
            // range from propInfo.
            if (const auto v = number(&value); prop && v) overrides[*prop] = std::clamp(*v, propInfo(*prop).min, propInfo(*prop).max);
          }
          if (!overrides.empty()) palette.matProps[s] = std::move(overrides);
        }
      }
      d.palettes.push_back(std::move(palette));
    }
    // When every palette was dropped, one "Default" is made from the top-level palette or the
    // default colours.
    if (d.palettes.empty()) d.palettes.push_back(Palette{ids.next("pal_"), "Default", givenPalette.value_or(defaultColors()), {}, {}});
  } else if (givenPalette) {
    d.palettes.push_back(Palette{ids.next("pal_"), "Default", *givenPalette, {}, {}});
  } else {
    d.palettes = current;
    if (d.palettes.empty()) d.palettes.push_back(Palette{ids.next("pal_"), "Default", defaultColors(), {}, {}});
  }
  const auto activePalette = text(field(root, "activePaletteId"));
  // The first palette is active unless one carries the requested id.
  d.activePaletteId = d.palettes.front().id;
  for (const Palette& p : d.palettes) {
    if (activePalette && p.id == *activePalette) d.activePaletteId = p.id;
  }

  // Paint tiles and the texture sheet.
  if (const Json* tiles = field(root, "paintTiles"); tiles && tiles->is_object()) {
    for (const auto& [slot, value] : tiles->items()) {
      const int s = std::atoi(slot.c_str());
      const auto bytes = value.is_string() ? base64Decode(value.get_ref<const std::string&>()) : std::nullopt;
      // The tile must be square: 256 bytes give a side of 16. For 200 bytes the side rounds to 14,
      // and 196 ≠ 200, so the tile is dropped. Sides above 64 are refused.
      const int side = bytes ? static_cast<int>(std::lround(std::sqrt(static_cast<double>(bytes->size())))) : 0;
      if (s < 1 || s > 255 || !bytes || side < 1 || side > 64 || static_cast<std::size_t>(side * side) != bytes->size()) {
        loader.repair("dropped a bad colour tile");
        continue;
      }
      PaintTile tile{side, {}};
      for (const std::byte b : *bytes) tile.px.push_back(static_cast<std::uint8_t>(b));
      d.paintTiles[s] = std::move(tile);
    }
  }
  if (const Json* sheet = field(root, "textureSheet"); sheet && !sheet->is_null()) {
    const auto w = integer(field(*sheet, "w")), h = integer(field(*sheet, "h"));
    const auto px = text(field(*sheet, "px"));
    const auto bytes = px ? base64Decode(*px) : std::nullopt;
    // One byte per texel: a 4 × 2 sheet needs exactly 8 decoded bytes. Each side may be 1 ...
    // 1024.
    if (w && h && *w >= 1 && *w <= 1024 && *h >= 1 && *h <= 1024 && bytes && bytes->size() == static_cast<std::size_t>(*w * *h)) {
      TextureSheet s{static_cast<int>(*w), static_cast<int>(*h), {}, text(field(*sheet, "name")).value_or("")};
      for (const std::byte b : *bytes) s.px.push_back(static_cast<std::uint8_t>(b));
      d.textureSheet = std::move(s);
    } else {
      loader.repair("dropped a bad texture sheet");
    }
  }

  // Reference pictures.
  if (const Json* refs = field(root, "references"); refs && refs->is_array()) {
    // A side, when given, must be front, side or top. The size, distance and opacity go to
    // applyReferencePatch, with missing or non-numeric ones left empty.
    for (const Json& r : *refs) {
      const auto image = text(field(r, "image"));
      const auto side = text(field(r, "side"));
      if (!image || !imageDataUrlOk(*image) || (side && *side != "front" && *side != "side" && *side != "top")) {
        loader.repair("dropped a bad reference picture");
        continue;
      }
      ReferencePicture picture;
      picture.id = text(field(r, "id")).value_or("ref0");
      picture.name = text(field(r, "name")).value_or("");
      picture.image = *image;
      if (side) picture.side = *side;
      ReferencePatch patch;
      patch.size = number(field(r, "size"));
      patch.distance = number(field(r, "distance"));
      patch.opacity = number(field(r, "opacity"));
      applyReferencePatch(picture, patch);
      d.references.push_back(std::move(picture));
    }
  }

  // Clips and poses.
  if (const Json* clips = field(root, "clips"); clips && clips->is_array()) {
    for (const Json& c : *clips) {
      // clip refuses only values that are not objects; everything else is mended inside it.
      if (auto value = clip(c, ids, loader)) {
        d.clips.push_back(std::move(*value));
      } else {
        loader.repair("dropped a bad clip");
      }
    }
  }
  const auto activeClip = text(field(root, "activeClipId"));
  // No clips means an empty active id. Otherwise it is the first clip, unless one carries the
  // requested id.
  d.activeClipId = d.clips.empty() ? "" : d.clips.front().id;
  for (const Clip& c : d.clips) {
    if (activeClip && c.id == *activeClip) d.activeClipId = c.id;
  }
  if (const Json* poses = field(root, "poses"); poses && poses->is_array()) {
    for (const Json& p : *poses) {
      if (!p.is_object()) {
        loader.repair("dropped a bad pose");
        continue;
      }
      Pose pose{text(field(p, "id")).value_or(ids.next("pose_")), text(field(p, "name")).value_or("Pose"), {}};
      if (const Json* parts = field(p, "parts"); parts && parts->is_object()) {
        // Parts keep the file's order. A part without both a rot and an off triple is skipped
        // without a note.
        for (const auto& [id, part] : parts->items()) {
          const auto rot = numbers<3>(field(part, "rot")), off = numbers<3>(field(part, "off"));
          if (rot && off) pose.parts.emplace_back(id, PosePart{*rot, *off});
        }
      }
      d.poses.push_back(std::move(pose));
    }
  }
  // `loaded` holds the document and every repair note; the caller moves the document into the
  // project.
  return loaded;
}

}  // namespace

}  // namespace morl
