// Writing the project file.
#include <cmath>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "core/base64.h"
#include "core/text.h"
#include "model/project_file.h"

namespace morl {

// Non-finite values come out as 0. Whole numbers with magnitude below 1e15 are printed through a
// long long cast, so 3.0 gives "3" and not "3.0". The bound keeps the cast well inside long long's
// range. Every other value takes fmt's default shortest form.
std::string jsonNumber(double value) {
  if (!std::isfinite(value)) return "0";
  if (value == 0) return "0";  // also for -0
  if (std::floor(value) == value && std::fabs(value) < 1e15) return fmt::format("{}", static_cast<long long>(value));
  std::string text = fmt::format("{}", value);
  // "1e-07" -> "1e-7": exponents without leading zeros, as JSON writers print them.
  const std::size_t e = text.find('e');
  if (e != std::string::npos) {
    // e + 2 steps past the 'e' and the exponent sign that fmt prints. The loop stops one character
    // short of the end, so at least one exponent digit always remains: "1e-07" loses the '0' at
    // index 3 and becomes "1e-7".
    std::size_t digits = e + 2;
    while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
  }
  return text;
}

namespace {

// Appends JSON to a byte buffer.
class Writer {
 public:
  // Holds a reference to the caller's buffer and never owns it, so the buffer must outlive the
  // Writer. Every method appends at the end, so output order is exactly call order.
  explicit Writer(Bytes& out) : out_(out) {}

  void raw(std::string_view text) {
    const auto* data = reinterpret_cast<const std::byte*>(text.data());
    out_.insert(out_.end(), data, data + text.size());
  }
  // The text goes through toValidUtf8 before any escaping. The quote, the backslash and the five
  // named control characters get short escapes.
  void string(std::string_view text) {
    const std::string valid = toValidUtf8(text);
    raw("\"");
    for (const char c : valid) {
      switch (c) {
        case '"': raw("\\\""); break;
        case '\\': raw("\\\\"); break;
        case '\n': raw("\\n"); break;
        case '\r': raw("\\r"); break;
        case '\t': raw("\\t"); break;
        case '\b': raw("\\b"); break;
        case '\f': raw("\\f"); break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            raw(fmt::format("\\u{:04x}", static_cast<unsigned char>(c)));
          } else {
            out_.push_back(static_cast<std::byte>(c));
          }
      }
    }
    raw("\"");
  }
  void number(double value) { raw(jsonNumber(value)); }
  void integer(long long value) { raw(fmt::format("{}", value)); }
  void boolean(bool value) { raw(value ? "true" : "false"); }
  // "key": inside an object, with the comma when it is not the first member.
  void key(std::string_view name, bool& first) {
    if (!first) raw(",");
    first = false;
    string(name);
    raw(":");
  }
  void vec3(const Vec3& v) {
    raw("[");
    number(v.x), raw(","), number(v.y), raw(","), number(v.z);
    raw("]");
  }
  // Writes all N values as one JSON array, with a comma before every element but the first.
  template <std::size_t N>
  void numbers(const std::array<double, N>& values) {
    raw("[");
    for (std::size_t i = 0; i < N; ++i) {
      if (i) raw(",");
      number(values[i]);
    }
    raw("]");
  }
  void ints3(const std::array<int, 3>& values) {
    raw("[");
    integer(values[0]), raw(","), integer(values[1]), raw(","), integer(values[2]);
    raw("]");
  }
  // Base64 output has no quotes or backslashes, so it is wrapped in quotes directly and skips the
  // escaping that string() does.
  void base64(std::span<const std::uint8_t> bytes) {
    raw("\"");
    raw(base64Encode(std::as_bytes(bytes)));
    raw("\"");
  }

 private:
  Bytes& out_;
};

// Any value outside the four listed cases falls through to "linear".
const char* easeName(Ease ease) {
  switch (ease) {
    case Ease::Linear: return "linear";
    case Ease::Smooth: return "smooth";
    case Ease::Step: return "step";
    case Ease::Curve: return "curve";
  }
  return "linear";
}

// Each key always carries t and v. The ease and bz members appear only when their optionals are
// set.
void writeKeys(Writer& w, const std::vector<AnimKey>& keys) {
  w.raw("[");
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) w.raw(",");
    const AnimKey& k = keys[i];
    bool first = true;
    w.raw("{");
    w.key("t", first), w.number(k.t);
    w.key("v", first), w.numbers(k.v);
    if (k.ease) w.key("ease", first), w.string(easeName(*k.ease));
    if (k.bz) w.key("bz", first), w.numbers(*k.bz);
    w.raw("}");
  }
  w.raw("]");
}

// Within each track, rot and off are always written, while scl, vis and mods appear only when
// present. After the tracks object, markers, layer and snap are added only when set, and they
// share the clip's comma flag.
void writeClip(Writer& w, const Clip& clip) {
  bool first = true;
  w.raw("{");
  w.key("id", first), w.string(clip.id);
  w.key("name", first), w.string(clip.name);
  w.key("duration", first), w.number(clip.duration);
  w.key("fps", first), w.number(clip.fps);
  w.key("loop", first), w.boolean(clip.loop);
  w.key("tracks", first);
  w.raw("{");
  bool firstTrack = true;
  for (const auto& [id, track] : clip.tracks) {
    w.key(id, firstTrack);
    bool f = true;
    w.raw("{");
    w.key("rot", f), writeKeys(w, track.rot);
    w.key("off", f), writeKeys(w, track.off);
    if (track.scl) w.key("scl", f), writeKeys(w, *track.scl);
    if (track.vis) w.key("vis", f), writeKeys(w, *track.vis);
    if (track.mods) {
      w.key("mods", f);
      w.raw("[");
      for (std::size_t i = 0; i < track.mods->size(); ++i) {
        const Motion& m = (*track.mods)[i];
        if (i) w.raw(",");
        bool g = true;
        w.raw("{");
        w.key("ch", g), w.string(m.ch);
        w.key("axis", g), w.integer(m.axis);
        w.key("kind", g), w.string(m.kind);
        w.key("amp", g), w.number(m.amp);
        w.key("speed", g), w.number(m.speed);
        w.key("phase", g), w.number(m.phase);
        w.raw("}");
      }
      w.raw("]");
    }
    w.raw("}");
  }
  w.raw("}");
  if (clip.markers) {
    w.key("markers", first);
    w.raw("[");
    for (std::size_t i = 0; i < clip.markers->size(); ++i) {
      if (i) w.raw(",");
      bool f = true;
      w.raw("{");
      w.key("t", f), w.number((*clip.markers)[i].t);
      w.key("name", f), w.string((*clip.markers)[i].name);
      w.raw("}");
    }
    w.raw("]");
  }
  if (clip.layer) {
    bool f = true;
    w.key("layer", first);
    w.raw("{");
    w.key("clip", f), w.string(clip.layer->clip);
    w.key("weight", f), w.number(clip.layer->weight);
    w.raw("}");
  }
  if (clip.snap) w.key("snap", first), w.boolean(*clip.snap);
  w.raw("}");
}

// Each part is written as its rot and off arrays under the part's id. The final "}}" closes both
// the parts object and the pose.
void writePose(Writer& w, const Pose& pose) {
  bool first = true;
  w.raw("{");
  w.key("id", first), w.string(pose.id);
  w.key("name", first), w.string(pose.name);
  w.key("parts", first);
  w.raw("{");
  bool f = true;
  for (const auto& [id, part] : pose.parts) {
    w.key(id, f);
    bool g = true;
    w.raw("{");
    w.key("rot", g), w.numbers(part.rot);
    w.key("off", g), w.numbers(part.off);
    w.raw("}");
  }
  w.raw("}}");
}

// All 256 colour slots are written, each masked to its low 24 bits: 0xFF112233 is written as
// 1122867, which is 0x112233.
void writePalette(Writer& w, const Palette& palette) {
  bool first = true;
  w.raw("{");
  w.key("id", first), w.string(palette.id);
  w.key("name", first), w.string(palette.name);
  w.key("colors", first);
  w.raw("[");
  for (std::size_t s = 0; s < 256; ++s) {
    if (s) w.raw(",");
    w.integer(palette.colors[s] & 0xFFFFFF);
  }
  w.raw("]");
  w.key("materials", first);
  w.raw("{");
  bool f = true;
  for (const auto& [slot, kind] : palette.materials) {
    // Solid slots are skipped, so only the other material kinds appear, keyed by slot number as
    // text.
    if (kind == MaterialKind::Solid) continue;
    w.key(std::to_string(slot), f), w.string(materialInfo(kind).id);
  }
  w.raw("}");
  w.key("matProps", first);
  w.raw("{");
  f = true;
  for (const auto& [slot, overrides] : palette.matProps) {
    // Slots whose override map is empty are left out rather than written as {}.
    if (overrides.empty()) continue;
    w.key(std::to_string(slot), f);
    w.raw("{");
    bool g = true;
    for (const auto& [prop, value] : overrides) w.key(propInfo(prop).id, g), w.number(value);
    w.raw("}");
  }
  w.raw("}}");
}

// The face index picks the neighbour to test: 0 and 1 are +x and -x, 2 and 3 are +y and -y, 4 and
// 5 are +z and -z. A face counts only if its own cell is filled and the neighbour across it is
// empty. For example, key (2,3,4) with f=1 tests cell (1,3,4).
bool exposed(const Volume& volume, const FaceKey& k) {
  static constexpr int kStep[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  if (k.f < 0 || k.f > 5 || volume.get(k.x, k.y, k.z) == 0) return false;
  return volume.get(k.x + kStep[k.f][0], k.y + kStep[k.f][1], k.z + kStep[k.f][2]) == 0;
}

// Face key -> base64 texels, for faces that are exposed and hold paint.
void writeSurface(Writer& w, const SurfaceMap& map, const Volume& volume) {
  w.raw("{");
  bool first = true;
  for (const auto& [key, texels] : map) {
    // Entries for buried faces, or for faces whose texels are all zero, are dropped here, so they
    // never reach the file.
    if (!exposed(volume, key) || allZero(texels)) continue;
    w.key(key.text(), first);
    w.base64(texels);
  }
  w.raw("}");
}

// Uses the same filter as writeSurface, so it returns true exactly when writeSurface would emit at
// least one entry.
bool anyPaint(const SurfaceMap& map, const Volume& volume) {
  for (const auto& [key, texels] : map) {
    if (exposed(volume, key) && !allZero(texels)) return true;
  }
  return false;
}

// A non-null linkOf means an earlier object already wrote this Volume. In that case the cells
// array is left empty and linkOf names that object's id.
void writeObject(Writer& w, const SceneObject& o, const std::string* linkOf) {
  bool first = true;
  const Volume& volume = *o.volume;
  w.raw("{");
  w.key("id", first), w.string(o.id);
  w.key("name", first), w.string(o.name);
  w.key("position", first), w.vec3(o.position);
  w.key("pivot", first), w.vec3(o.pivot);
  w.key("visible", first), w.boolean(o.visible);
  w.key("locked", first), w.boolean(o.locked);
  // parent is always present and is written as null when unset.
  w.key("parent", first);
  if (o.parent) {
    w.string(*o.parent);
  } else {
    w.raw("null");
  }
  if (o.cut) w.key("cut", first), w.raw("true");
  if (o.group) w.key("group", first), w.raw("true");
  if (o.box) {
    w.key("box", first);
    bool f = true;
    w.raw("{");
    w.key("min", f), w.ints3(o.box->min);
    w.key("max", f), w.ints3(o.box->max);
    w.raw("}");
  }
  // Tags outside 1..8 are not written at all.
  if (o.tag >= 1 && o.tag <= 8) w.key("tag", first), w.integer(o.tag);
  if (o.flipOf) w.key("flipOf", first), w.string(*o.flipOf);
  if (o.ik) {
    bool f = true;
    w.key("ik", first);
    w.raw("{");
    w.key("target", f), w.string(o.ik->target);
    w.key("chain", f), w.integer(o.ik->chain);
    w.raw("}");
  }
  if (o.tip) w.key("tip", first), w.vec3(*o.tip);
  if (o.light) {
    bool f = true;
    w.key("light", first);
    w.raw("{");
    w.key("color", f), w.string(o.light->color);
    w.key("power", f), w.number(o.light->power);
    w.raw("}");
  }
  if (o.socket) {
    bool f = true;
    w.key("socket", first);
    w.raw("{");
    w.key("dir", f), w.vec3(o.socket->dir);
    w.raw("}");
  }
  if (o.collision != Collision::None) {
    w.key("collision", first);
    // Box and Boxes map to their names, and any other kind that is not None is written as "mesh".
    w.string(o.collision == Collision::Box ? "box" : o.collision == Collision::Boxes ? "boxes" : "mesh");
  }
  if (o.link) {
    bool f = true;
    w.key("link", first);
    w.raw("{");
    w.key("path", f), w.string(o.link->path);
    w.key("model", f), w.integer(o.link->model);
    w.key("stamp", f), w.string(o.link->stamp);
    w.raw("}");
  }
  if (o.variantOf) w.key("variantOf", first), w.string(*o.variantOf);
  if (o.cons) {
    w.key("cons", first);
    w.raw("[");
    for (std::size_t i = 0; i < o.cons->size(); ++i) {
      const Constraint& c = (*o.cons)[i];
      if (i) w.raw(",");
      bool f = true;
      w.raw("{");
      w.key("type", f), w.string(c.type);
      // A "limit" constraint stores min and max arrays. Every other type stores target and
      // influence instead.
      if (c.type == "limit") {
        w.key("min", f), w.numbers(c.min);
        w.key("max", f), w.numbers(c.max);
      } else {
        w.key("target", f), w.string(c.target);
        w.key("influence", f), w.number(c.influence);
      }
      w.raw("}");
    }
    w.raw("]");
  }
  if (o.fillJoint) w.key("fillJoint", first), w.raw("true");

  const bool layers = o.paintLayers.has_value();
  // When paint layers exist and are not empty, the first layer's map stands in as the base
  // surface; otherwise the object's own surface is used.
  const SurfaceMap& base = layers && !o.paintLayers->empty() ? o.paintLayers->front().map : o.surface;
  bool painted = anyPaint(base, volume);
  if (layers) {
    for (const PaintLayer& layer : *o.paintLayers) painted = painted || anyPaint(layer.map, volume);
  }
  if (anyPaint(base, volume)) w.key("surface", first), writeSurface(w, base, volume);
  // surfaceRes is written only when some surface or layer has visible paint, and a value of 8 is
  // left out.
  if (painted && o.surfaceRes != 8) w.key("surfaceRes", first), w.integer(o.surfaceRes);
  if (layers) {
    w.key("paintLayers", first);
    w.raw("[");
    for (std::size_t i = 0; i < o.paintLayers->size(); ++i) {
      const PaintLayer& layer = (*o.paintLayers)[i];
      if (i) w.raw(",");
      bool f = true;
      w.raw("{");
      w.key("id", f), w.string(layer.id);
      w.key("name", f), w.string(layer.name);
      w.key("visible", f), w.boolean(layer.visible);
      w.key("opacity", f), w.number(layer.opacity);
      w.key("pixels", f), writeSurface(w, layer.map, volume);
      w.raw("}");
    }
    w.raw("]");
    // When layers exist but none is selected, the written index is 0.
    w.key("paintLayer", first), w.integer(o.paintLayer.value_or(0));
  }
  bool anyUv = false;
  // Checked first so that an object whose UV faces are all buried writes no empty uv object.
  for (const auto& [key, placement] : o.uv) anyUv = anyUv || exposed(volume, key);
  if (anyUv) {
    w.key("uv", first);
    w.raw("{");
    bool f = true;
    for (const auto& [key, p] : o.uv) {
      if (!exposed(volume, key)) continue;
      w.key(key.text(), f);
      // Each placement becomes six numbers, with flip written as 1 or 0.
      w.raw(fmt::format("[{},{},{},{},{},{}]", p.x, p.y, p.w, p.h, p.rot, p.flip ? 1 : 0));
    }
    w.raw("}");
  }
  if (linkOf) w.key("linkOf", first), w.string(*linkOf);
  // Both an unset recolor map and an empty one are left out.
  if (o.recolor && !o.recolor->empty()) {
    w.key("recolor", first);
    w.raw("{");
    bool f = true;
    for (const auto& [from, to] : *o.recolor) w.key(std::to_string(from), f), w.integer(to);
    w.raw("}");
  }
  if (o.skin) {
    w.key("skin", first);
    w.raw("{\"bones\":[");
    for (std::size_t i = 0; i < o.skin->bones.size(); ++i) {
      if (i) w.raw(",");
      w.string(o.skin->bones[i]);
    }
    w.raw("],\"cells\":[");
    bool f = true;
    // Cells are flattened into one array with no nesting. Each cell contributes seven integers (x,
    // y, z and four bone indices) followed by one integer per weight.
    for (const SkinCell& c : o.skin->cells) {
      if (!f) w.raw(",");
      f = false;
      w.raw(fmt::format("{},{},{},{},{},{},{}", c.x, c.y, c.z, c.bone[0], c.bone[1], c.bone[2], c.bone[3]));
      // Weights are stored as thousandths, rounded half up: 0.3456 becomes floor(345.6 + 0.5),
      // which is 346.
      for (const double weight : c.weight) w.raw(fmt::format(",{}", static_cast<long long>(std::floor(weight * 1000 + 0.5))));
    }
    w.raw("]}");
  }
  w.key("cells", first);
  w.raw("[");
  if (!linkOf) {
    bool f = true;
    char buffer[64];
    // Each filled cell is written as [x,y,z,slot], with a comma before all but the first. The cell
    // is formatted into a stack buffer and then appended, so no string is built per cell.
    volume.forEach([&](int x, int y, int z, std::uint8_t slot) {
      const auto end = fmt::format_to(buffer, "{}[{},{},{},{}]", f ? "" : ",", x, y, z, slot);
      w.raw(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
      f = false;
    });
  }
  // Closes both the cells array and the object.
  w.raw("]}");
}

}  // namespace

Bytes serializeProject(const DocumentData& d) {
  Bytes out;
  std::size_t cells = 0;
  // Objects that share a Volume each add its count, so the estimate counts shared cells once per
  // object.
  for (const SceneObject& o : d.objects) cells += static_cast<std::size_t>(o.volume->voxelCount());
  // With 10000 cells the reservation is 4096 + 180000 = 184096 bytes.
  out.reserve(4096 + cells * 18);  // about what a cell takes as text: one allocation for most files
  Writer w(out);
  bool first = true;
  const Palette* active = nullptr;
  // If several palettes carry the active id, the last one wins.
  for (const Palette& p : d.palettes) {
    if (p.id == d.activePaletteId) active = &p;
  }
  // If no palette matches, the first palette is used. With no palettes at all, the top-level
  // palette is 256 zeros and activePaletteId is written as "".
  if (!active && !d.palettes.empty()) active = &d.palettes.front();
  w.raw("{");
  w.key("format", first), w.string("morl");
  w.key("version", first), w.integer(2);
  w.key("palette", first);
  w.raw("[");
  // The top-level palette repeats the active palette's masked colours, ahead of the full list of
  // palettes.
  for (std::size_t s = 0; s < 256; ++s) {
    if (s) w.raw(",");
    w.integer(active ? active->colors[s] & 0xFFFFFF : 0);
  }
  w.raw("]");
  w.key("palettes", first);
  w.raw("[");
  for (std::size_t i = 0; i < d.palettes.size(); ++i) {
    if (i) w.raw(",");
    writePalette(w, d.palettes[i]);
  }
  w.raw("]");
  w.key("activePaletteId", first), w.string(active ? active->id : "");
  w.key("activeId", first), w.string(d.activeId);
  w.key("clips", first);
  w.raw("[");
  for (std::size_t i = 0; i < d.clips.size(); ++i) {
    if (i) w.raw(",");
    writeClip(w, d.clips[i]);
  }
  w.raw("]");
  w.key("activeClipId", first), w.string(d.activeClipId);
  // poses is omitted when empty, while clips and references are always written, even as empty
  // arrays.
  if (!d.poses.empty()) {
    w.key("poses", first);
    w.raw("[");
    for (std::size_t i = 0; i < d.poses.size(); ++i) {
      if (i) w.raw(",");
      writePose(w, d.poses[i]);
    }
    w.raw("]");
  }
  w.key("references", first);
  w.raw("[");
  for (std::size_t i = 0; i < d.references.size(); ++i) {
    const ReferencePicture& r = d.references[i];
    if (i) w.raw(",");
    bool f = true;
    w.raw("{");
    w.key("id", f), w.string(r.id);
    w.key("name", f), w.string(r.name);
    w.key("image", f), w.string(r.image);
    w.key("side", f), w.string(r.side);
    w.key("size", f), w.number(r.size);
    w.key("distance", f), w.number(r.distance);
    w.key("opacity", f), w.number(r.opacity);
    w.raw("}");
  }
  w.raw("]");
  if (!d.paintTiles.empty()) {
    w.key("paintTiles", first);
    w.raw("{");
    bool f = true;
    for (const auto& [slot, tile] : d.paintTiles) w.key(std::to_string(slot), f), w.base64(tile.px);
    w.raw("}");
  }
  if (d.textureSheet) {
    bool f = true;
    w.key("textureSheet", first);
    w.raw("{");
    w.key("w", f), w.integer(d.textureSheet->w);
    w.key("h", f), w.integer(d.textureSheet->h);
    w.key("name", f), w.string(d.textureSheet->name);
    w.key("px", f), w.base64(d.textureSheet->px);
    w.raw("}");
  }
  w.key("objects", first);
  w.raw("[");
  std::map<const Volume*, std::string> written;  // each Volume's first object carries the cells
  for (std::size_t i = 0; i < d.objects.size(); ++i) {
    const SceneObject& o = d.objects[i];
    if (i) w.raw(",");
    // Keyed by Volume pointer. The first object seen with a Volume inserts its own id and writes
    // the cells. Later objects sharing that Volume get fresh == false and receive that first id as
    // linkOf: if objects A and B share V, only A writes V's cells.
    const auto [at, fresh] = written.emplace(o.volume.get(), o.id);
    writeObject(w, o, fresh ? nullptr : &at->second);
  }
  // Closes the objects array and the top-level object.
  w.raw("]}");
  return out;
}

}  // namespace morl
