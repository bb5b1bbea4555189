/*
 * Builds and runs the catalogue of tools offered to an AI client. The constructor registers the
 * fixed tools, each with a JSON schema from toolDefinition and a run function. addSetView inserts
 * a camera tool just after them, and setCommandTools replaces whatever follows the fixed part.
 * execute finds the tool, checks the caller's level against its tier, and makes sure the reply is
 * sent only once. Undoable tools run inside a project transaction, whose step is undone if the
 * tool throws. The argument helpers turn JSON into cells, slots and objects, and throw a ToolError
 * that becomes an error result.
 */
#include "ai/ai_tools.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "model/object_commands.h"

#include "core/text.h"
#include "editing/scene_check.h"
#include "model/palette.h"

namespace morl {

using nlohmann::json;

namespace ai {

// The result shape is a content list holding one text item; jsonResult dumps with the replace
// handler, so invalid UTF-8 does not throw.
json textResult(const std::string& text) { return {{"content", json::array({{{"type", "text"}, {"text", text}}})}}; }

json jsonResult(const json& value) { return textResult(value.dump(-1, ' ', false, json::error_handler_t::replace)); }

// An error result is the same text result with isError set to true.
json errorResult(const std::string& message) {
  json result = textResult(message);
  result["isError"] = true;
  return result;
}

}  // namespace ai

namespace {

// Cell coordinates must fall in -65536 to 65535 once rounded.
constexpr int kMinCoordinate = -65536;
constexpr int kMaxCoordinate = 65535;
constexpr std::size_t kNameLimit = 80;

json objectSchema() { return {{"type", "string"}, {"description", "Object id or name (default: the active object)"}}; }
json cellSchema(const std::string& description) {
  return {{"type", "array"}, {"items", {{"type", "integer"}}}, {"minItems", 3}, {"maxItems", 3}, {"description", description}};
}
json slotSchema() {
  // 0 is allowed here because it erases.
  return {{"type", "integer"}, {"minimum", 0}, {"maximum", 255}, {"description", "Palette slot 1-255 (0 erases)"}};
}
json modeSchema() {
  return {{"type", "string"},
          {"enum", {"fill", "erase", "paint"}},
          {"default", "fill"},
          {"description", "fill sets voxels, erase clears them, paint recolours only existing voxels"}};
}

// Rounds halves toward positive infinity: 2.5 gives 3, -2.5 gives -2, and -2.6 gives -3.
long long roundHalfUpToInteger(double v) { return static_cast<long long>(std::floor(v + 0.5)); }

// A cell vector: three finite numbers, rounded, inside the coordinate range (the first three of
// `size` items).
std::array<int, 3> cellArg(const json& value, const std::string& name, std::size_t size = 3) {
  // A size of 4 lets an [x, y, z, slot] item pass, but only its first three items are read; a
  // wrong length reports the same "[x, y, z]" message.
  if (!value.is_array() || value.size() != size) throw ToolError(morl::quoted(name) + " must be [x, y, z]");
  std::array<int, 3> cell{};
  for (std::size_t i = 0; i < 3; ++i) {
    // Non-finite numbers are rejected before rounding.
    if (!value[i].is_number() || !std::isfinite(value[i].get<double>())) throw ToolError(morl::quoted(name) + " must be [x, y, z]");
    const long long rounded = roundHalfUpToInteger(value[i].get<double>());
    if (rounded < kMinCoordinate || rounded > kMaxCoordinate) throw ToolError(morl::quoted(name) + " is outside the coordinate range");
    cell[i] = static_cast<int>(rounded);
  }
  return cell;
}

// Rounds before the range check: 254.6 gives 255, -0.4 gives 0, and 255.5 rounds to 256, which is
// rejected.
int slotArg(const json& value) {
  if (!value.is_number() || !std::isfinite(value.get<double>())) throw ToolError("Colour must be a palette slot 0-255");
  const long long slot = roundHalfUpToInteger(value.get<double>());
  if (slot < 0 || slot > 255) throw ToolError("Colour must be a palette slot 0-255");
  return static_cast<int>(slot);
}

// The argument, or nothing when it is absent or null (no copy: arguments can be large).
const json* argument(const json& args, const std::string& name) {
  const auto found = args.find(name);
  // A null value counts as absent, so "min": null falls back to the default, the same as leaving
  // the key out.
  if (found == args.end() || found->is_null()) return nullptr;
  return &*found;
}

const json& required(const json& args, const std::string& name) {
  const json* value = argument(args, name);
  if (!value) throw ToolError(morl::quoted(name) + " is required");
  return *value;
}

json vec(const Vec3& v) { return json::array({v.x, v.y, v.z}); }
json cellJson(const std::array<int, 3>& c) { return json::array({c[0], c[1], c[2]}); }

enum class WriteMode { Fill, Erase, Paint };

WriteMode modeArg(const json& args) {
  const json* value = argument(args, "mode");
  if (!value) return WriteMode::Fill;
  // A value that is not a string matches none of these and throws.
  if (*value == "fill") return WriteMode::Fill;
  if (*value == "erase") return WriteMode::Erase;
  if (*value == "paint") return WriteMode::Paint;
  throw ToolError("\"mode\" must be \"fill\", \"erase\" or \"paint\"");
}

}  // namespace

// Every add appends a tool and advances fixedCount_, so all these tools form the fixed part that
// setCommandTools keeps. A tool that does not pass an undoable flag is undoable unless its tier is
// read.
AiTools::AiTools(Services services) : services_(std::move(services)) {
  add("get_scene", "Get scene", "read",
      "Everything about the open project: objects (ids, names, positions, bounds, sizes, voxel counts), palette (hex "
      "per slot, used slots), bones, animation clips, and the undo/redo labels.",
      json::object(), {}, [this](const json&) { return ai::jsonResult(getScene()); });
  add("get_voxels", "Get voxels", "read",
      "The voxels of one object inside a box (local cells, inclusive corners), as [x, y, z, slot]; at most 100,000 per "
      "call (default 20,000), with the total count in the box.",
      {{"object", objectSchema()},
       {"min", cellSchema("Lowest corner of the box (default: the object's bounds)")},
       {"max", cellSchema("Highest corner of the box (default: the object's bounds)")},
       {"limit", {{"type", "integer"}, {"minimum", 1}, {"maximum", 100000}, {"default", 20000},
                  {"description", "Most voxels to return"}}}},
      {}, [this](const json& args) { return ai::jsonResult(getVoxels(args)); });
  add("set_voxels", "Set voxels", "edit",
      "Writes voxels into an object in one undo step: each item is [x, y, z, slot] in local cells, slot 0 erases. At "
      "most 100,000 voxels per call.",
      {{"object", objectSchema()},
       {"voxels", {{"type", "array"},
                   {"maxItems", 100000},
                   {"items", {{"type", "array"}, {"items", {{"type", "integer"}}}, {"minItems", 4}, {"maxItems", 4}}},
                   {"description", "[x, y, z, slot] per voxel"}}}},
      {"voxels"}, [this](const json& args) { return setVoxels(args); });
  add("fill_box", "Fill box", "edit",
      "Fills, erases or paints every cell of a box (inclusive corners, local cells) in one undo step; at most "
      "4,000,000 cells.",
      {{"object", objectSchema()}, {"min", cellSchema("One corner")}, {"max", cellSchema("The opposite corner")},
       {"color", slotSchema()}, {"mode", modeSchema()}},
      {"min", "max"}, [this](const json& args) { return fillBox(args); });
  add("fill_sphere", "Fill sphere", "edit",
      "Fills, erases or paints a ball of cells around a centre (radius 0.5 to 100 cells) in one undo step.",
      {{"object", objectSchema()}, {"center", cellSchema("The centre cell")},
       {"radius", {{"type", "number"}, {"minimum", 0.5}, {"maximum", 100}, {"description", "Radius in cells"}}},
       {"color", slotSchema()}, {"mode", modeSchema()}},
      {"center", "radius"}, [this](const json& args) { return fillSphere(args); });
  add("set_palette", "Set palette colours", "edit",
      "Sets the colours (and optionally the materials) of palette slots 1-255 in one undo step.",
      {{"colors", {{"type", "array"},
                   {"minItems", 1},
                   {"maxItems", 255},
                   {"items", {{"type", "object"},
                              {"properties", {{"slot", {{"type", "integer"}, {"minimum", 1}, {"maximum", 255}}},
                                              {"color", {{"type", "string"}, {"description", "#rrggbb"}}},
                                              {"material", {{"type", "string"},
                                                            {"enum", {"solid", "glass", "water", "metal", "emissive", "cutout"}}}}}},
                              {"required", {"slot", "color"}}}},
                   {"description", "The slots to set"}}}},
      {"colors"}, [this](const json& args) { return setPalette(args); });
  add("add_object", "Add object", "edit", "Adds an empty voxel object and makes it the active one.",
      {{"name", {{"type", "string"}, {"maxLength", 80}, {"description", "Name (default \"Object\")"}}},
       {"position", cellSchema("World position in cells (default 0, 0, 0)")},
       {"parent", {{"type", "string"}, {"description", "Parent object id or name"}}}},
      {}, [this](const json& args) { return ai::jsonResult(addObject(args)); });
  // Its tier is read, so a client at the lowest level can change the active object; it is also not
  // wrapped in an undo step.
  add("select_object", "Select object", "read", "Makes an object the active (and only picked) one.",
      {{"object", objectSchema()}}, {"object"}, [this](const json& args) { return selectObject(args); });
  add("check_scene", "Check scene", "read",
      "Looks for problems before exporting: empty objects, floating clumps, water that would leak or lies open at the "
      "edge of its space box, and voxels outside the space box (each issue with a count and up to 20 cells).",
      json::object(), {}, [this](const json&) {
        json issues = json::array();
        // Each issue reports its full cell count, but at most 20 cells as a sample.
        for (const SceneIssue& issue : checkScene(services_.project)) {
          json sample = json::array();
          for (std::size_t i = 0; i < issue.cells.size() && i < 20; ++i) sample.push_back(cellJson(issue.cells[i]));
          issues.push_back({{"kind", issue.kind}, {"object", issue.object}, {"name", issue.name}, {"text", issue.text},
                            {"cells", issue.cells.size()}, {"sample", sample}});
        }
        return ai::jsonResult({{"issues", issues}});
      });
  // Passed false, so execute does not wrap undo in a transaction of its own.
  add("undo", "Undo", "edit", "Undo the last step (each tool call is one step).", json::object(), {},
      [this](const json&) {
        UndoHistory& history = services_.project.history();
        if (!history.canUndo()) return ai::textResult("Nothing to undo");
        // The label is read before undo runs, because undo changes the undo list.
        const std::string label = history.undoEntries().back().label;
        services_.project.undo();
        return ai::textResult("Undid " + morl::quoted(label));
      },
      false);
  add("redo", "Redo", "edit", "Redo the last undone step.", json::object(), {},
      [this](const json&) {
        UndoHistory& history = services_.project.history();
        if (!history.canRedo()) return ai::textResult("Nothing to redo");
        const std::string label = history.redoEntries().back().label;
        services_.project.redo();
        return ai::textResult("Redid " + morl::quoted(label));
      },
      false);
}

// Null properties become an empty object. additionalProperties is false, so unlisted keys fail the
// schema. readOnlyHint is true only for the read tier.
json toolDefinition(const std::string& name, const std::string& title, const std::string& tier,
                    const std::string& description, json properties, const std::vector<std::string>& required) {
  json schema = {{"type", "object"}, {"properties", properties.is_null() ? json::object() : std::move(properties)}};
  if (!required.empty()) schema["required"] = required;
  schema["additionalProperties"] = false;
  return {{"name", name},
          {"title", title},
          {"description", description},
          {"inputSchema", schema},
          {"annotations", {{"readOnlyHint", tier == "read"}, {"destructiveHint", false}, {"openWorldHint", false}}}};
}

// Tools added here have no timeout. The run function is adapted to reply at once with what it
// returns.
void AiTools::add(std::string name, std::string title, std::string tier, std::string description, json properties,
                  std::vector<std::string> requiredNames, std::function<json(const json&)> run,
                  std::optional<bool> undoable) {
  json definition = toolDefinition(name, title, tier, description, std::move(properties), requiredNames);
  AiTool tool{std::move(name), std::move(title), tier, std::move(definition), std::nullopt,
              undoable.value_or(tier != "read"),
              [run = std::move(run)](const json& args, AiTool::Reply reply) { reply(run(args)); }};
  tools_.push_back(std::move(tool));
  fixedCount_ = tools_.size();
}

// The camera tool is inserted at fixedCount_, after the fixed tools and before any command tools.
// It then counts as fixed, so setCommandTools' resize keeps it. It is neither undoable nor timed.
void AiTools::addSetView(ViewControl view) {
  static const std::vector<std::string> kViews = {"iso", "front", "top", "side", "x", "-x", "y", "-y", "z", "-z", "frame"};
  json properties = {
      {"view", {{"type", "string"}, {"enum", kViews}, {"description", "The standard view to look from, or \"frame\""}}},
      {"ortho", {{"type", "boolean"}, {"description", "Switch to the orthographic (true) or perspective (false) camera"}}}};
  json definition = toolDefinition("set_view", "Set camera view", "read",
                                   "Points the editor's camera: a standard view, or frames the model.",
                                   std::move(properties), {"view"});
  const auto run = [view = std::move(view)](const json& args, AiTool::Reply reply) {
    const json& given = args.contains("view") ? args["view"] : json();
    // Arguments are checked before anything changes, and the error is thrown while execute is
    // still waiting to catch it.
    if (!given.is_string() || std::find(kViews.begin(), kViews.end(), given.get<std::string>()) == kViews.end()) {
      throw ToolError("\"view\" must be one of iso, front, top, side, x, -x, y, -y, z, -z, frame");
    }
    if (args.contains("ortho") && !args["ortho"].is_boolean()) throw ToolError("\"ortho\" must be true or false");
    const std::string name = given.get<std::string>();
    // The projection is switched first. The view event fires 16 ms later, and the reply comes 450
    // ms after that, about 466 ms in all.
    if (args.contains("ortho")) view.setOrtho(args["ortho"].get<bool>());
    // One frame for the projection to take, then the move, and time for it to settle.
    view.after(std::chrono::milliseconds(16), [view, name, reply] {
      if (name == "frame") {
        view.raise("morl:frame", {});
      } else {
        view.raise("morl:view", name);
      }
      view.after(std::chrono::milliseconds(450), [view, name, reply] {
        // Whether the camera is orthographic is read when the reply is sent, not when the call
        // came in.
        reply(ai::textResult("View: " + name + (view.ortho() ? " (orthographic)" : "")));
      });
    });
  };
  tools_.insert(tools_.begin() + static_cast<std::ptrdiff_t>(fixedCount_),
                AiTool{"set_view", "Set camera view", "read", std::move(definition), std::nullopt, false, run});
  ++fixedCount_;
}

// Drops the previous command tools, then appends the new ones. A name that is already present,
// fixed or earlier in the same list, is skipped, so the first one wins.
void AiTools::setCommandTools(std::vector<AiTool> tools) {
  tools_.resize(fixedCount_);
  for (AiTool& tool : tools) {
    if (!find(tool.name)) tools_.push_back(std::move(tool));
  }
}

const AiTool* AiTools::find(const std::string& name) const {
  // A linear search that returns the first tool with the name.
  const auto found = std::find_if(tools_.begin(), tools_.end(), [&](const AiTool& t) { return t.name == name; });
  return found == tools_.end() ? nullptr : &*found;
}

json AiTools::registrations() const {
  json list = json::array();
  for (const AiTool& tool : tools_) {
    json entry = {{"name", tool.name}, {"tier", tool.tier}, {"definition", tool.definition}};
    // timeoutMs is written only when the tool has one.
    if (tool.timeoutMs) entry["timeoutMs"] = *tool.timeoutMs;
    list.push_back(std::move(entry));
  }
  return list;
}

namespace {

// save ranks 2, edit 1, and any other text 0. A caller at level edit asking for a save-tier tool
// fails 1 < 2; an unknown level such as "admin" ranks like read.
int levelRankOf(const std::string& level) { return level == "save" ? 2 : level == "edit" ? 1 : 0; }

}  // namespace

void AiTools::execute(std::uint64_t id, const std::string& name, const json& arguments, const std::string& level,
                      AiTool::Reply reply) {
  const AiTool* tool = find(name);
  // Unknown or forbidden tools reply at once and leave running_ unchanged.
  if (!tool) return reply(ai::errorResult("Unknown tool: " + name));
  if (levelRankOf(level) < levelRankOf(tool->tier)) return reply(ai::errorResult("Permission denied: " + name));
  static const json kNoArguments = json::object();
  // Arguments that are not an object are treated as none.
  const json& args = arguments.is_object() ? arguments : kNoArguments;
  running_ = name;
  // The reply is sent once; the running tool is cleared with it.
  auto replied = std::make_shared<bool>(false);
  // The flag is shared because copies of once may be held by delayed callbacks, as in set_view;
  // later calls are ignored. A null result is replied as "Done".
  AiTool::Reply once = [this, replied, reply = std::move(reply)](json result) {
    if (*replied) return;
    *replied = true;
    running_.clear();
    reply(result.is_null() ? ai::textResult("Done") : std::move(result));
  };
  // The run function is copied, so the call does not depend on the tools_ element staying in place
  // while it runs.
  const AiTool::Run run = tool->run;
  try {
    if (tool->undoable) {
      // A tool that fails after writing leaves nothing behind: its step is undone and dropped.
      // The step is known by its serial (trimming to the history's budget may keep the list
      // just as long).
      const std::uint64_t serial = services_.project.history().nextSerial();
      try {
        services_.project.transaction("AI: " + tool->title, [&] { run(args, once); }, std::to_string(id));
      } catch (...) {
        const auto& entries = services_.project.history().undoEntries();
        if (!entries.empty() && entries.back().serial >= serial) services_.project.undo();
        // Rethrown so the outer catch can turn it into an error reply.
        throw;
      }
    } else {
      run(args, once);
    }
  } catch (const std::exception& error) {
    once(ai::errorResult(error.what()));
  }
}

// Returns the reply delivered while execute runs; a tool that replies only later leaves "Done".
json AiTools::executeNow(std::uint64_t id, const std::string& name, const json& arguments, const std::string& level) {
  json result = ai::textResult("Done");
  execute(id, name, arguments, level, [&result](json answer) { result = std::move(answer); });
  return result;
}

// --- Shared argument rules ---------------------------------------------------------------------

namespace {

// A missing, null or empty value means the active object. Non-strings are dumped, so 7 becomes
// "7". The text is tried as an id first, then against names in order, and the first match wins.
const SceneObject& objectArg(const Project& project, const json& args, const std::string& key = "object") {
  const json* value = argument(args, key);
  std::string text;
  if (value) text = value->is_string() ? value->get<std::string>() : value->dump();
  if (text.empty()) return project.active();
  if (const SceneObject* byId = project.object(text)) return *byId;
  for (const std::string& id : project.order()) {
    if (project.object(id)->name == text) return *project.object(id);
  }
  throw ToolError("No object " + morl::quoted(text));
}

const SceneObject& voxelTarget(const Project& project, const json& args) {
  const SceneObject& object = objectArg(project, args);
  // Only voxel objects that are not locked can be written.
  if (!object.isVoxelObject()) throw ToolError(morl::quoted(object.name) + " holds no voxels");
  if (project.isLocked(object.id)) throw ToolError(morl::quoted(object.name) + " is locked");
  return object;
}

}  // namespace

// --- Tools ------------------------------------------------------------------------------------

json AiTools::getScene() const {
  const Project& project = services_.project;
  json objects = json::array();
  json bones = json::array();
  std::array<bool, 256> used = project.usedSlots();
  for (const std::string& id : project.order()) {
    const SceneObject& o = *project.object(id);
    json entry = {{"id", o.id},
                  {"name", o.name},
                  {"parent", o.parent ? json(*o.parent) : json(nullptr)},
                  {"position", vec(o.position)},
                  {"voxels", o.volume->voxelCount()}};
    if (const auto bounds = o.volume->bounds()) {
      entry["bounds"] = {{"min", cellJson(bounds->min)}, {"max", cellJson(bounds->max)}};
      // Bounds are inclusive, so min 0 and max 9 give a size of 10.
      entry["size"] = json::array({bounds->max[0] - bounds->min[0] + 1, bounds->max[1] - bounds->min[1] + 1,
                                   bounds->max[2] - bounds->min[2] + 1});
    } else {
      entry["bounds"] = nullptr;
      entry["size"] = json::array({0, 0, 0});
    }
    entry["visible"] = o.visible;
    entry["locked"] = o.locked;
    // group, cutter, light, bone and socket appear only when they apply.
    if (o.group) entry["group"] = true;
    if (project.isCutter(o)) entry["cutter"] = true;
    if (o.light) entry["light"] = {{"color", o.light->color}, {"power", o.light->power}};
    if (o.tip) {
      entry["bone"] = {{"from", vec(o.pivot)}, {"to", vec(*o.tip)}};
      bones.push_back({{"id", o.id}, {"name", o.name}, {"parent", o.parent ? json(*o.parent) : json(nullptr)},
                       {"from", vec(o.pivot)}, {"to", vec(*o.tip)}});
    }
    if (o.socket) entry["socket"] = true;
    objects.push_back(std::move(entry));
  }
  const Palette& palette = project.activePalette();
  json colors = json::array();
  // Slot 0 is null, so colors[slot] lines up with slot numbers.
  colors.push_back(nullptr);
  for (int slot = 1; slot < 256; ++slot) colors.push_back(hexColor(palette.colors[static_cast<std::size_t>(slot)]));
  json usedSlots = json::array();
  for (int slot = 1; slot < 256; ++slot) {
    if (used[static_cast<std::size_t>(slot)]) usedSlots.push_back(slot);
  }
  json materials = json::object();
  // Only slots with an entry in the material map are listed, keyed by slot number as text.
  for (const auto& [slot, kind] : palette.materials) materials[std::to_string(slot)] = std::string(materialInfo(kind).id);
  json clips = json::array();
  for (const Clip& clip : project.clips()) {
    json animated = json::array();
    for (const auto& [objectId, track] : clip.tracks) animated.push_back(objectId);
    clips.push_back({{"id", clip.id}, {"name", clip.name}, {"duration", clip.duration}, {"fps", clip.fps},
                     {"loop", clip.loop}, {"animatedObjects", animated}});
  }
  const UndoHistory& history = project.history();
  return {{"project", services_.projectName ? services_.projectName() : std::string("Untitled")},
          {"unsavedChanges", project.hasUnsavedChanges()},
          {"activeObject", project.activeId()},
          {"objects", objects},
          {"palette", {{"name", palette.name}, {"colors", colors}, {"usedSlots", usedSlots}, {"materials", materials}}},
          {"bones", bones},
          {"clips", clips},
          {"activeClip", project.activeClipId().empty() ? json(nullptr) : json(project.activeClipId())},
          {"time", 0},
          {"undo", history.canUndo() ? json(history.undoEntries().back().label) : json(nullptr)},
          {"redo", history.canRedo() ? json(history.redoEntries().back().label) : json(nullptr)}};
}

json AiTools::getVoxels(const json& args) const {
  const SceneObject& object = objectArg(services_.project, args);
  const Volume& volume = *object.volume;
  std::array<int, 3> low{}, high{};
  const auto bounds = volume.bounds();
  const json* minArg = argument(args, "min");
  const json* maxArg = argument(args, "max");
  // An empty object with no min or max leaves the box at zero, and the scan below is skipped
  // unless both corners are given.
  if (bounds) {
    low = bounds->min;
    high = bounds->max;
  }
  if (minArg) low = cellArg(*minArg, "min");
  if (maxArg) high = cellArg(*maxArg, "max");
  for (int axis = 0; axis < 3; ++axis) {
    // Each axis is swapped on its own, so corners can be given in any order.
    if (low[axis] > high[axis]) std::swap(low[axis], high[axis]);
  }
  std::int64_t limit = ai::kDefaultVoxelLimit;
  if (const json* value = argument(args, "limit")) {
    if (!value->is_number() || !std::isfinite(value->get<double>())) throw ToolError("\"limit\" must be a number");
    // The limit is clamped, not rejected: 0 becomes 1.
    limit = std::clamp<std::int64_t>(roundHalfUpToInteger(value->get<double>()), 1, static_cast<std::int64_t>(ai::kMaxVoxelsPerCall));
  }
  json voxels = json::array();
  std::int64_t count = 0;
  if (bounds || (minArg && maxArg)) {
    // Only the stored chunks that meet the box, in chunk order, then x, y, z within each.
    std::vector<const Chunk*> chunks;
    volume.forEachChunk([&](const Chunk& chunk) {
      const int x0 = chunk.cx * kChunkSize, y0 = chunk.cy * kChunkSize, z0 = chunk.cz * kChunkSize;
      // A chunk covers x0 to x0 + kChunkSize - 1 on each axis. It is skipped when that range
      // misses the box on any axis, or when the chunk is empty.
      if (x0 > high[0] || x0 + kChunkSize - 1 < low[0] || y0 > high[1] || y0 + kChunkSize - 1 < low[1] || z0 > high[2] ||
          z0 + kChunkSize - 1 < low[2] || chunk.count == 0) {
        return;
      }
      chunks.push_back(&chunk);
    });
    // Sorting by chunk coordinates gives a stable output order, whatever order forEachChunk visits
    // in.
    std::sort(chunks.begin(), chunks.end(), [](const Chunk* a, const Chunk* b) {
      return std::tie(a->cx, a->cy, a->cz) < std::tie(b->cx, b->cy, b->cz);
    });
    for (const Chunk* chunk : chunks) {
      const int x0 = chunk->cx * kChunkSize, y0 = chunk->cy * kChunkSize, z0 = chunk->cz * kChunkSize;
      // The box is clipped to the chunk in local coordinates: with low x = x0 + 3, lx starts at 3.
      for (int lx = std::max(0, low[0] - x0); lx <= std::min(kChunkSize - 1, high[0] - x0); ++lx) {
        for (int ly = std::max(0, low[1] - y0); ly <= std::min(kChunkSize - 1, high[1] - y0); ++ly) {
          for (int lz = std::max(0, low[2] - z0); lz <= std::min(kChunkSize - 1, high[2] - z0); ++lz) {
            // Chunk data is laid out with x outermost, then y, then z.
            const int slot = chunk->data[static_cast<std::size_t>((lx * kChunkSize + ly) * kChunkSize + lz)];
            if (slot == 0) continue;
            // Counting goes on past the limit, so count is the total in the box and truncated
            // tells whether any were left out.
            if (count < limit) voxels.push_back(json::array({x0 + lx, y0 + ly, z0 + lz, slot}));
            ++count;
          }
        }
      }
    }
  }
  return {{"object", object.id}, {"position", vec(object.position)}, {"count", count},
          {"truncated", count > static_cast<std::int64_t>(voxels.size())}, {"voxels", voxels}};
}

json AiTools::setVoxels(const json& args) {
  const SceneObject& object = voxelTarget(services_.project, args);
  const json& list = required(args, "voxels");
  if (!list.is_array()) throw ToolError("\"voxels\" must be a list of [x, y, z, slot]");
  // The size limit is checked before any item is parsed.
  if (list.size() > ai::kMaxVoxelsPerCall) {
    throw ToolError(fmt::format("Too many voxels: {}; the limit is {}", list.size(), ai::kMaxVoxelsPerCall));
  }
  std::vector<CellWrite> cells;
  cells.reserve(list.size());
  for (const json& item : list) {
    if (!item.is_array() || item.size() != 4) throw ToolError("\"voxels\" must be a list of [x, y, z, slot]");
    const auto cell = cellArg(item, "voxels", 4);
    // The first three items are checked by cellArg, and the slot by slotArg.
    cells.push_back({cell[0], cell[1], cell[2], slotArg(item[3])});
  }
  // One write makes one undo step. The reply counts the items sent, not the cells changed, unlike
  // the fill tools.
  services_.project.writeCells("Set voxels", cells, object.id);
  return ai::textResult(fmt::format("Wrote {} voxels in {}", cells.size(), morl::quoted(object.name)));
}

namespace {

// The cells of a write with a mode: fill writes the slot, erase writes 0, paint recolours only
// filled cells.
void addCell(std::vector<CellWrite>& cells, const Volume& volume, WriteMode mode, int slot, int x, int y, int z) {
  switch (mode) {
    case WriteMode::Fill:
      cells.push_back({x, y, z, slot});
      break;
    case WriteMode::Erase:
      cells.push_back({x, y, z, 0});
      break;
    case WriteMode::Paint:
      // Paint reads the volume before writing, so it never creates voxels.
      if (volume.get(x, y, z) != 0) cells.push_back({x, y, z, slot});
      break;
  }
}

int colourArg(const json& args, const std::function<int()>& current) {
  if (const json* value = argument(args, "color")) return slotArg(*value);
  // The colour falls back to the editor's current colour, or to slot 1 when there is none.
  return current ? current() : 1;
}

}  // namespace

json AiTools::fillBox(const json& args) {
  const SceneObject& object = voxelTarget(services_.project, args);
  auto low = cellArg(required(args, "min"), "min");
  auto high = cellArg(required(args, "max"), "max");
  for (int axis = 0; axis < 3; ++axis) {
    if (low[axis] > high[axis]) std::swap(low[axis], high[axis]);
  }
  // The product is taken in 64 bits, so the largest boxes cannot overflow int; 10 x 10 x 10 gives
  // 1,000.
  const std::int64_t cellsInBox = std::int64_t(high[0] - low[0] + 1) * (high[1] - low[1] + 1) * (high[2] - low[2] + 1);
  if (cellsInBox > ai::kMaxFillCells) {
    throw ToolError(fmt::format("Box has {} cells; the limit is {}", cellsInBox, ai::kMaxFillCells));
  }
  const int slot = colourArg(args, services_.currentColour);
  const WriteMode mode = modeArg(args);
  std::vector<CellWrite> cells;
  // Paint's cell count is unknown in advance, so nothing is reserved for it.
  cells.reserve(mode == WriteMode::Paint ? 0 : static_cast<std::size_t>(cellsInBox));
  for (int x = low[0]; x <= high[0]; ++x)
    for (int y = low[1]; y <= high[1]; ++y)
      for (int z = low[2]; z <= high[2]; ++z) addCell(cells, *object.volume, mode, slot, x, y, z);
  const WriteCellsResult written = services_.project.writeCells("Fill box", cells, object.id);
  return ai::textResult(fmt::format("{} cells changed in {}", written.changed, morl::quoted(object.name)));
}

json AiTools::fillSphere(const json& args) {
  const SceneObject& object = voxelTarget(services_.project, args);
  const auto centre = cellArg(required(args, "center"), "center");
  const json& radiusValue = required(args, "radius");
  if (!radiusValue.is_number() || !std::isfinite(radiusValue.get<double>())) throw ToolError("\"radius\" must be a number");
  // The radius is clamped, not rejected: 0.1 becomes 0.5.
  const double r = std::clamp(radiusValue.get<double>(), 0.5, 100.0);
  const int reach = static_cast<int>(std::ceil(r));
  const int slot = colourArg(args, services_.currentColour);
  const WriteMode mode = modeArg(args);
  std::vector<CellWrite> cells;
  // The r / 2 margin rounds the ball outward. With r = 1 the limit is 1.5: the 6 face neighbours
  // are in, the edge cells (2) are not. With r = 2 the limit is 5: (2,1,0) is in, (2,1,1) is not.
  const double limit = r * r + r / 2;
  for (int dx = -reach; dx <= reach; ++dx)
    for (int dy = -reach; dy <= reach; ++dy)
      for (int dz = -reach; dz <= reach; ++dz) {
        if (dx * dx + dy * dy + dz * dz > limit) continue;
        // The sums are taken in long long, so a centre near the range edge cannot overflow int;
        // cells outside the range are skipped.
        const long long x = centre[0] + dx, y = centre[1] + dy, z = centre[2] + dz;
        if (std::min({x, y, z}) < kMinCoordinate || std::max({x, y, z}) > kMaxCoordinate) continue;
        addCell(cells, *object.volume, mode, slot, static_cast<int>(x), static_cast<int>(y), static_cast<int>(z));
      }
  const WriteCellsResult written = services_.project.writeCells("Fill sphere", cells, object.id);
  return ai::textResult(fmt::format("{} cells changed in {}", written.changed, morl::quoted(object.name)));
}

json AiTools::setPalette(const json& args) {
  const json& list = required(args, "colors");
  if (!list.is_array() || list.empty()) throw ToolError("\"colors\" must be a non-empty list");
  if (list.size() > 255) throw ToolError("\"colors\" holds more than 255 items");
  Project& project = services_.project;
  // Starts from the current colours, so only the listed slots change. Every item is checked before
  // the project is touched.
  Colors colors = project.palette();
  std::vector<std::pair<int, MaterialKind>> kinds;
  for (const json& item : list) {
    if (!item.is_object()) throw ToolError("\"colors\" must be a non-empty list");
    const json* slotValue = argument(item, "slot");
    if (!slotValue || !slotValue->is_number() || !std::isfinite(slotValue->get<double>())) throw ToolError("slot must be 1-255");
    const long long slot = roundHalfUpToInteger(slotValue->get<double>());
    if (slot < 1 || slot > 255) throw ToolError("slot must be 1-255");
    const json* colourValue = argument(item, "color");
    // A non-string colour is dumped, so the error shows what was sent.
    const std::string text = colourValue && colourValue->is_string() ? colourValue->get<std::string>()
                             : colourValue                           ? colourValue->dump()
                                                                     : std::string();
    const auto rgb = parseHexColor(text);
    if (!rgb) throw ToolError(morl::quoted(text) + " is not #rrggbb");
    colors[static_cast<std::size_t>(slot)] = *rgb;
    // Solid is stored as no entry, so choosing it erases the slot's entry.
    if (const json* material = argument(item, "material")) {
      const auto kind = material->is_string() ? materialKindFromId(material->get<std::string>()) : std::nullopt;
      if (!kind) {
        throw ToolError("\"material\" must be one of \"solid\", \"glass\", \"water\", \"metal\", \"emissive\", \"cutout\"");
      }
      kinds.emplace_back(static_cast<int>(slot), *kind);
    }
  }
  // Colours and materials are two separate edits, and materials change only in the active palette.
  project.setPalette("Set palette", colors);
  if (!kinds.empty()) {
    const std::string activeId = project.activePalette().id;
    project.editPalettes("Set materials", [&](std::vector<Palette>& palettes) {
      for (Palette& palette : palettes) {
        if (palette.id != activeId) continue;
        for (const auto& [slot, kind] : kinds) {
          if (kind == MaterialKind::Solid) {
            palette.materials.erase(slot);
          } else {
            palette.materials[slot] = kind;
          }
        }
      }
    });
  }
  // Counts items as given; a slot listed twice counts twice.
  return ai::textResult(fmt::format("Set {} palette slot{}", list.size(), list.size() == 1 ? "" : "s"));
}

json AiTools::addObject(const json& args) {
  Project& project = services_.project;
  NewObject options;
  std::string name = "Object";
  if (const json* value = argument(args, "name")) {
    if (!value->is_string()) throw ToolError("\"name\" must be text");
    // An empty name keeps "Object"; other names are cleaned and cut to 80 characters.
    if (!value->get<std::string>().empty()) name = cleanAndCut(value->get<std::string>(), kNameLimit);
  }
  options.name = name;
  if (const json* value = argument(args, "position")) {
    const auto cell = cellArg(*value, "position");
    options.position = {static_cast<double>(cell[0]), static_cast<double>(cell[1]), static_cast<double>(cell[2])};
  }
  // An unknown parent throws before anything is added.
  if (argument(args, "parent")) options.parent = objectArg(project, args, "parent").id;
  const std::string id = project.addObject("Add object", options);
  project.setPicked({id});
  // The name returned is the one the project stored.
  return {{"id", id}, {"name", project.object(id)->name}};
}

json AiTools::selectObject(const json& args) {
  Project& project = services_.project;
  // Required explicitly, because objectArg would otherwise fall back to the active object.
  if (!argument(args, "object")) throw ToolError("\"object\" is required");
  const SceneObject& object = objectArg(project, args);
  project.setActive(object.id);
  project.setPicked({object.id});
  return ai::textResult("Active object: " + morl::quoted(object.name) + " (" + object.id + ")");
}

}  // namespace morl
