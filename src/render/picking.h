// picking.h - pickCell: the cell and face under the pointer, as the viewport shows the scene;
// and ScenePicker, the Picker the tools are given.
//
// The rules, in order:
// 1. Candidates are the voxels of the shown voxel objects (objectShown), opaque and clear alike;
//    in model view with `activeOnly` on, only the active object's. An object is stepped as its
//    meshes are made: its evaluated Volume (a cutter: its own Volume, every cell opaque).
// 2. The nearest front face the mesher draws whose point, moved 0.01 against the face normal,
//    the section cut keeps: the voxel's world cell floor(point - 0.5 normal), `ground` false and
//    the object's id. Faces are those of the mesher exactly: an opaque cell shows a face toward
//    an empty or clear neighbour; a clear cell only toward an empty one; a clear cell with nothing
//    above it has its top lowered to 0.88 of the cell (its sides end there too), and a clear cell
//    beside such a lowered one closes the gap from 0.88 to 1 with a strip of its own side. Back
//    faces are never hit, as the viewport never draws them.
// 3. No voxel, and the ray nearly horizontal (|direction.y| < 0.35 once normalised): the plane
//    across the view's main horizontal axis (X when |x| > |z|, else Z) through the middle of the
//    active object's space box, h = floor((min + max + 1) / 2) + position. The cell just beyond
//    it, seen from the camera, with the normal toward the camera, is a `ground` hit when it or
//    its neighbour toward the camera lies in the space box.
// 4. Else the floor of the space box, y = min.y + position.y: when the cell above the point met
//    lies in the space box, the cell below it with normal (0, 1, 0) is a `ground` hit.
// 5. Else none.
// Space boxes and positions are in world cells: the box is moved by the object's position
// (rounded to whole cells, as voxel objects always are). Empty 32³ chunks are crossed in one
// step, so a long ray through empty space is cheap.
//
// Editor thread only: it reads the document's evaluated Volumes and bounds caches.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <glm/vec3.hpp>

#include "editing/picker.h"
#include "model/project.h"
#include "render/section_cut.h"
#include "render/viewport_scene.h"

namespace morl {

/// The pick of the ray from `origin` along `direction` (any length); see the rules above. None
/// for a zero or non-finite ray.
std::optional<PickHit> pickCell(const Project& project, const DisplaySettings& display, ViewMode mode,
                                const SectionCut& cut, const glm::dvec3& origin, const glm::dvec3& direction);

/// pickCell over the document and the viewport's current switches, view and section cut.
class ScenePicker final : public Picker {
 public:
  /// Where the current settings are read at each pick; a getter left empty reads the defaults.
  struct Sources {
    std::function<DisplaySettings()> display;
    std::function<ViewMode()> mode;
    std::function<SectionCut()> cut;  // checked with checkedSectionCut at each pick
  };

  /// Keeps a reference to the project, which must outlive the picker.
  ScenePicker(const Project& project, Sources sources) : project_(project), sources_(std::move(sources)) {}

  std::optional<PickHit> pick(const glm::dvec3& origin, const glm::dvec3& direction) const override;

 private:
  const Project& project_;
  Sources sources_;
};

}  // namespace morl
