// project.h - Project: the open document, its objects and its history.
//
// One Project exists for the life of the editor; opening a file reloads it in place. Every
// change goes through one of its operations, which applies the change at once, records one undo
// step and emits one ChangeEvent. Queries never record or emit.
//
// Editor thread only. Listeners are called in registration order; one that throws is recorded
// through the error sink and the others still run.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "core/editor_loop.h"
#include "model/change.h"
#include "model/history.h"
#include "model/ids.h"
#include "model/palette.h"
#include "model/project_file.h"
#include "model/references.h"
#include "model/scene_object.h"

namespace morl {

/// One cell of a write: coordinates and the slot (0 ... 255; 0 empties the cell).
struct CellWrite {
  int x = 0, y = 0, z = 0;
  int slot = 0;
};

/// One object of a batch made by Project::addObjects.
struct BatchObject {
  NewObject options;
  std::optional<std::size_t> parentEntry;  // an earlier object of the batch as parent, in place of options.parent
};

struct WriteCellsResult {
  std::int64_t changed = 0;  // cells whose slot changed
  std::int64_t skipped = 0;  // cells refused: slot outside 0 ... 255 or coordinates outside the range
};

class Project {
 public:
  using Listener = std::function<void(const ChangeEvent&)>;
  using ErrorSink = std::function<void(std::string_view context, std::exception_ptr error)>;
  static constexpr std::chrono::milliseconds kSettleDelay{250};

  /// A new document holding one empty object "Model". With a loop, a settling tick follows the
  /// events (see onSettled).
  explicit Project(const Clock& clock, EditorLoop* loop = nullptr);
  ~Project();
  Project(const Project&) = delete;
  Project& operator=(const Project&) = delete;

  // --- Queries -------------------------------------------------------------------------------
  const SceneObject* object(std::string_view id) const;
  const SceneObject& active() const { return *object(activeId_); }
  const std::string& activeId() const { return activeId_; }
  const Volume& volume() const { return *active().volume; }
  /// The list order of the objects (outliner, export, world cells).
  const std::vector<std::string>& order() const { return order_; }
  /// Every object in the order it was added (the order of the objects map).
  std::vector<const SceneObject*> objects() const;
  std::size_t objectCount() const { return objects_.size(); }
  /// The other objects sharing this object's Volume.
  std::vector<std::string> linkedWith(std::string_view id) const;
  bool isVisible(std::string_view id) const;  // false if it or an ancestor (256 levels) is hidden
  bool isLocked(std::string_view id) const;   // true if it or an ancestor (256 levels) is locked
  /// True when `b` is `a` or one of its ancestors (at most 1000 parents walked).
  bool isDescendant(std::string_view a, std::string_view b) const;
  std::vector<std::string> descendants(std::string_view id) const;  // in objects order
  /// The objects given that exist and every object below them (at most 1000 levels down), in
  /// objects order; one pass over the objects whatever the number given.
  std::vector<std::string> withDescendants(std::span<const std::string> ids) const;
  /// `base` when no object has that name, else the first free "base 2", "base 3", ...
  std::string uniqueName(std::string_view base) const;
  std::optional<Vec3> worldPosition(std::string_view id) const;
  /// The one rule for cutters: `cut` set and a parent that exists. A cutter carves its cells out
  /// of its parent and is skipped by worldCells and exports; a `cut` object without a parent is
  /// an ordinary voxel object everywhere. False for an id that names no object.
  bool isCutter(const SceneObject& object) const;
  bool isCutter(std::string_view id) const;
  /// The visible cutters whose parent is this object.
  std::vector<std::string> cuttersOf(std::string_view id) const;
  /// The object's Volume with its cutters' cells cleared; the object's own Volume when it has no
  /// cutters. Kept per object and brought up to date chunk by chunk: an edit recomputes only the
  /// chunks it touched. The reference stays valid until the next change of the document.
  const Volume* evaluatedVolume(std::string_view id) const;
  /// Chunks computed by evaluatedVolume since the project was made (a measure for tests).
  std::uint64_t evaluatedChunksComputed() const { return evaluatedChunksComputed_; }
  /// Every cell of every object in list order, in world coordinates (groups and cutters skipped,
  /// hidden objects too unless `visibleOnly` is false): x, y, z, slot.
  std::vector<std::array<int, 4>> worldCells(bool visibleOnly = true) const;
  /// The bounds of worldCells, from the objects' (evaluated) Volume bounds: no cell is listed.
  /// None when there are no such cells.
  std::optional<Box> worldBounds(bool visibleOnly = true) const;
  /// The object's own cells in Volume order: x, y, z, slot.
  std::vector<std::array<int, 4>> snapshot(std::string_view id = {}) const;
  /// The space box brushes may add in: the stored box or the automatic one, widened to hold the
  /// voxels. (-16, 0, -16) ... (15, 31, 15) for an empty object without a stored box.
  std::optional<SpaceBox> boxOf(std::string_view id) const;
  /// The stored box when there is one, else boxOf.
  std::optional<SpaceBox> spaceBox(std::string_view id) const;

  /// Objects picked in the object list; the active object becomes the only picked one whenever
  /// it changes, and picked objects that go are dropped.
  const std::vector<std::string>& picked() const { return picked_; }
  void setPicked(std::vector<std::string> ids);

  // --- Recorded operations -------------------------------------------------------------------
  /// Adds an object after the active one in the list; answers its id.
  std::string addObject(const std::string& label, NewObject options, bool makeActive = true);
  /// Adds objects in one step, as a block right after the active object in the list (in the
  /// order given; at the end when there is no active object), and answers their ids. The entry
  /// `activate` (when given) becomes active. Undo takes them all out in one pass.
  std::vector<std::string> addObjects(const std::string& label, std::vector<BatchObject> objects,
                                      std::optional<std::size_t> activate = std::nullopt);
  /// False (nothing done) for an unknown id or the last object. Its children move to its parent.
  bool removeObject(const std::string& label, const std::string& id);
  /// Removes the objects that exist (not their descendants) in one step, each list walked once:
  /// children that stay move to their nearest ancestor that stays. When the active object goes,
  /// the one that stays just above its place in the list (else the first) becomes active. False
  /// (nothing done) when none exists or none would remain.
  bool removeObjects(const std::string& label, const std::vector<std::string>& ids);
  /// Sets fields of an object. Refused (false, no step) for an unknown object, or a parent that
  /// does not exist or would make a cycle. Positions of voxel objects are rounded to whole cells.
  bool setProps(const std::string& label, const std::string& id, ObjectPatch patch);
  /// Not recorded: makes an object active and announces it.
  void setActive(const std::string& id);
  /// Moves an object to a place in the list (clamped); no step when it is already there.
  bool reorder(const std::string& label, const std::string& id, std::size_t index);
  /// Groups the objects that exist and are not inside another of them, under a new group at
  /// the first of their places; answers the group's id. `label` names the step.
  std::optional<std::string> groupObjects(const std::string& label, const std::vector<std::string>& ids,
                                          std::optional<std::string> name = std::nullopt);
  /// Moves a group's children to its parent and removes the group, in one step.
  bool ungroup(const std::string& label, const std::string& id, const std::string& outLabel = "Out of group",
               const std::string& removeLabel = "Remove group");
  /// Removes the objects and their descendants in one step; false (nothing done) when no
  /// object that is not a group would remain.
  bool deleteObjects(const std::string& label, const std::vector<std::string>& ids,
                     const std::string& eachLabel = "Delete");
  /// A new object sharing this one's Volume; none for a missing object or a group.
  std::optional<std::string> addLinkedCopy(const std::string& id, Vec3 offset = {2, 0, 2});
  /// Gives a linked copy a Volume of its own; false (no step) when it shares with nobody.
  bool unlink(const std::string& label, const std::string& id);
  /// Makes an object active as part of the recorded step (undo brings the old one back).
  void recordActive(const std::string& label, const std::string& id);
  /// The recorded write of cells into one object's Volume (the active one by default). A cell
  /// given twice keeps its first value; cells that change nothing record nothing; bad cells are
  /// skipped and counted. With several objects the label gains " · {object name}".
  WriteCellsResult writeCells(const std::string& label, std::span<const CellWrite> cells, std::string_view id = {});

  // --- History and events --------------------------------------------------------------------
  UndoHistory& history() { return history_; }
  const UndoHistory& history() const { return history_; }
  void transaction(const std::string& label, const std::function<void()>& body, const std::string& aiCall = {}) {
    history_.transaction(label, body, aiCall);
  }
  bool undo() { return history_.undo(); }
  bool redo() { return history_.redo(); }
  /// Announces a change without recording it. Unmarked object entries are copied to the
  /// object's linked copies; "!" + id entries stay with that object alone.
  void emit(ChangeEvent change);
  std::size_t onChange(Listener listener);
  void removeListener(std::size_t id);
  /// Called 250 ms after the last event (each event restarts the wait).
  void onSettled(std::function<void()> callback) { settleListeners_.push_back(std::move(callback)); }
  std::uint64_t settledCount() const { return settled_; }
  void setErrorSink(ErrorSink sink) { errorSink_ = std::move(sink); }

  // --- Palettes ------------------------------------------------------------------------------
  const std::vector<Palette>& palettes() const { return palettes_; }
  const std::string& activePaletteId() const { return activePaletteId_; }
  /// The palette named by activePaletteId, or the first one.
  const Palette& activePalette() const;
  const Colors& palette() const { return activePalette().colors; }
  MaterialKind materialOf(int slot) const { return activePalette().kindOf(slot); }
  const MaterialOverrides* matPropsOf(int slot) const { return activePalette().overridesOf(slot); }
  std::set<int> slotsWith(std::initializer_list<MaterialKind> kinds) const;
  std::set<int> clearSlots() const { return slotsWith({MaterialKind::Glass, MaterialKind::Water}); }
  /// The colours an object is drawn with: the active colours with its recolour entries applied.
  Colors paletteFor(std::string_view id) const;
  /// Which slots 1 ... 255 are in use anywhere: voxels, painted texels, colour tiles (their slot
  /// and their texels), the texture sheet and recolour targets. Counted now, never cached.
  std::array<bool, 256> usedSlots() const;

  /// Replaces the active palette's colours (one step; a full refresh).
  void setPalette(const std::string& label, const Colors& colors);
  /// Changes a copy of the palette list; it is kept when it still holds a palette. The active
  /// palette becomes `newActive` when the copy holds it, else stays when it can, else the first.
  bool editPalettes(const std::string& label, const std::function<void(std::vector<Palette>&)>& change,
                    std::optional<std::string> newActive = std::nullopt);
  /// Sets (or, with none or the same slot, removes) one recolour entry of one object: "Recolour
  /// "{name}"". Only this object is reported, with every chunk of its Volume.
  bool setRecolor(const std::string& id, int from, std::optional<int> to);
  /// Moves slot references held outside voxels (recolour entries, painted texels, colour tiles,
  /// the texture sheet) along `map` (old slot -> new slot), in one step.
  void remapSlotReferences(const std::string& label, const std::array<int, 256>& map);
  std::string newPaletteId() { return ids_.next("pal_"); }

  // --- Surface paint (each change reports the objects with no chunks: no geometry changed) ------
  using FaceTexels = std::pair<FaceKey, std::optional<Texels>>;
  using FacePlacement = std::pair<FaceKey, std::optional<UvPlacement>>;
  const std::map<int, PaintTile>& paintTiles() const { return paintTiles_; }
  const std::optional<TextureSheet>& textureSheet() const { return textureSheet_; }
  /// Sets the painted texels of faces (none, or all zero, removes the paint); only faces whose
  /// content changes are recorded. False when nothing changed.
  bool editSurface(const std::string& label, const std::string& id, const std::vector<FaceTexels>& faces);
  /// Resamples the object's paint and every layer to N (4, 8 or 16) texels per edge.
  bool setSurfaceRes(const std::string& id, int n);
  /// Replaces the layer list (none: no layers); the painted layer index is clamped to it.
  bool setPaintLayers(const std::string& label, const std::string& id, std::optional<std::vector<PaintLayer>> layers,
                      int active);
  /// Sets or removes a colour's paint tile (side 1 ... 64).
  bool setPaintTile(int slot, std::optional<PaintTile> tile, std::optional<std::string> label = std::nullopt);
  bool setTextureSheet(const std::string& label, std::optional<TextureSheet> sheet);
  bool setFaceUv(const std::string& label, const std::string& id, const std::vector<FacePlacement>& placements);
  /// The palette slot texel (i, j) of a face shows: the sheet under a placement, else the
  /// colour's tile, else the voxel's slot; then every visible layer blends over it. `palette`
  /// holds the 256 colours as 0xRRGGBB. 0 for a face without a voxel.
  int shownTexel(const std::string& id, const FaceKey& face, int i, int j, std::span<const std::uint32_t> palette) const;

  // --- Reference pictures (not undoable; they mark the project as changed) -------------------
  const std::vector<ReferencePicture>& references() const { return references_; }
  /// Adds a picture on the first free side (front, then side, then top) and answers the message
  /// to show: "Added reference "{file}" ({side}). Adjust it in World view → References.".
  std::string addReference(std::string_view fileName, std::span<const std::byte> bytes);
  bool updateReference(std::string_view id, const ReferencePatch& patch);
  bool removeReference(std::string_view id);
  void setReferences(std::vector<ReferencePicture> references);
  /// Called after every change of the reference pictures.
  void onReferencesChanged(std::function<void()> callback) { referenceListeners_.push_back(std::move(callback)); }

  /// Raised by every emitted event: a cache key for anything derived from the document.
  std::uint64_t revision() const { return revision_; }
  std::uint64_t editRevision() const { return history_.editRevision(); }
  void markSaved() {
    savedEditRevision_ = history_.editRevision();
    changedOutsideHistory_ = false;
  }
  /// Records that the document as it was at `editRevision` has been saved (a save that ran while
  /// editing went on leaves the later edits unsaved).
  void markSavedAt(std::uint64_t editRevision) {
    savedEditRevision_ = editRevision;
    changedOutsideHistory_ = false;
  }
  /// Marks the project as changed by something that is not an undo step.
  void markChanged() { changedOutsideHistory_ = true; }
  bool hasUnsavedChanges() const { return history_.editRevision() != savedEditRevision_ || changedOutsideHistory_; }

  /// Replaces the document in place (new, open, restore): clears the history and announces a
  /// structural, full change. `objects` must not be empty; the active id falls back to the first.
  void load(std::vector<std::unique_ptr<SceneObject>> objects, std::vector<std::string> order, std::string activeId);
  /// A consistent copy of the whole document for saving; Volumes are shared snapshots, so a
  /// worker may serialise it while editing goes on. Treat it as read-only.
  DocumentData capture() const;
  /// Moves a loaded document in: the history is cleared, the project counts as saved, and one
  /// event with structure, full and anim is emitted. Listeners stay.
  void replaceDocument(DocumentData document);

  // --- Animation records (edited by the animation layer) ---------------------------------------
  const std::vector<Clip>& clips() const { return clips_; }
  const std::string& activeClipId() const { return activeClipId_; }
  const std::vector<Pose>& poses() const { return poses_; }

  /// Loads the new-project document: one object "Model" holding a 16 x 16 base plate of slot 1
  /// at y = 0, x and z from -8 to 7. Reference pictures stay.
  void loadNewProject();
  /// How many documents have been loaded in place (opened, made new, imported, restored); the
  /// full change of a load is announced after the count rises.
  std::uint64_t loads() const { return loads_; }
  /// Loads objects read from a voxel file (their ids are given here; none gives one empty object
  /// "Model"). With a palette, the palette list becomes one palette "Default" holding it. The
  /// first object is active, the history is cleared, and the project counts as changed.
  void loadImported(std::vector<std::unique_ptr<SceneObject>> objects, std::optional<Colors> palette);

 private:
  /// Objects taken out of both lists with their places there (ascending), kept by an undo step
  /// while they are out of the document.
  struct TakenObjects {
    std::vector<std::pair<std::size_t, std::unique_ptr<SceneObject>>> objects;  // place in objects_
    std::vector<std::pair<std::size_t, std::string>> order;                     // place in order_
  };

  SceneObject* find(std::string_view id);
  /// Takes the objects out in one pass over each list.
  TakenObjects takeObjects(const std::vector<std::string>& ids);
  /// Puts taken objects back at their places, in one pass over each list.
  void putBack(TakenObjects taken);
  void callListeners(const ChangeEvent& change);
  /// After a document was loaded: no history, nothing unsaved, one announcement.
  void finishLoading(ChangeEvent change);
  void settleSoon();

  EditorLoop* loop_;
  const Clock& clock_;
  IdMaker ids_;
  std::vector<std::unique_ptr<SceneObject>> objects_;
  std::unordered_map<std::string, SceneObject*> byId_;
  std::vector<std::string> order_;
  std::string activeId_;
  std::uint64_t loads_ = 0;
  std::string lastAnnouncedActive_;
  std::vector<std::string> picked_;

  UndoHistory history_;
  std::uint64_t revision_ = 0;
  std::uint64_t savedEditRevision_ = 0;
  bool changedOutsideHistory_ = false;
  std::vector<ReferencePicture> references_;
  std::vector<Palette> palettes_;
  std::string activePaletteId_;
  std::vector<Clip> clips_;
  std::string activeClipId_;
  std::vector<Pose> poses_;
  std::map<int, PaintTile> paintTiles_;
  std::optional<TextureSheet> textureSheet_;
  ChangeEvent everyObjectRepainted();
  std::vector<std::function<void()>> referenceListeners_;
  void referencesChanged();
  std::vector<std::pair<std::size_t, Listener>> listeners_;
  std::size_t nextListener_ = 1;
  std::vector<std::function<void()>> settleListeners_;

  struct EvaluatedCache {
    std::shared_ptr<Volume> volume;
    std::string signature;  // the object's Volume, position and cutters it was computed for
    std::vector<ChunkCoord> stale;
  };
  mutable std::unordered_map<std::string, EvaluatedCache> evaluated_;
  mutable std::uint64_t evaluatedChunksComputed_ = 0;
  std::string cutterSignature(const SceneObject& target, const std::vector<std::string>& cutters) const;
  void recomputeChunk(const SceneObject& target, const std::vector<std::string>& cutters, Volume& result,
                      ChunkCoord chunk) const;
  std::uint64_t settled_ = 0;
  EditorLoop::TimerId settleTimer_ = 0;
  ErrorSink errorSink_;
};

}  // namespace morl
