// viewport_scene.h - The rules of the viewport's scene, apart from drawing it: the display
// switches, which objects show and with which material, the scene's bounds, the sun with its
// shadow camera, the ground and the shadow catcher, and the redraw-on-demand schedule.
//
// Lighting units, shared by every renderer of the program: colours are linear; a diffuse
// surface reflects albedo / pi x (the sum of each light's intensity x cos, shadowed) plus the
// hemisphere light's mix(ground, sky, 0.5 + 0.5 n.y) x intensity; the viewport encodes the
// result to sRGB without tone mapping.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <glm/vec3.hpp>

#include "core/clock.h"
#include "model/project.h"

namespace morl {

/// The View menu's switches of the viewport (the `display` record of the editor's settings).
struct DisplaySettings {
  bool others = true;     // objects other than the active one show
  bool grid = true;
  bool boxes = false;
  bool frames = false;
  bool wire = false;      // triangle wireframe over opaque chunk meshes
  bool edges = false;     // lines at every cell boundary on lit surfaces
  bool shadows = true;
  bool flat = false;      // unlit palette colours
  bool ground = false;    // a solid floor
  bool collision = false;
  bool activeOnly = true;
  bool onion = false;
  bool lowPower = true;
  bool operator==(const DisplaySettings&) const = default;
};

/// The switches as kept in the editor's `ui` settings record (JSON under "morl.ui"): each
/// boolean field of its "display" object replaces the default, and so do the top-level booleans
/// "activeOnly", "onion" and "lowPower"; anything else is ignored.
DisplaySettings displayFromUiRecord(std::string_view record);
/// The record with its "display" object written from `display`; its other fields stay (a record
/// that is not a JSON object starts afresh).
std::string recordWithDisplay(std::string_view record, const DisplaySettings& display);

enum class Workspace { Model, Paint, Animate, Render };

/// The workspace shown, and within `model`, model view (editing one object) or world view.
struct ViewMode {
  Workspace workspace = Workspace::Model;
  bool worldView = false;
  bool modelView() const { return workspace == Workspace::Model && !worldView; }
};

/// An axis-aligned box in world units.
struct Bounds3 {
  glm::dvec3 min{0.0};
  glm::dvec3 max{0.0};
  glm::dvec3 centre() const { return (min + max) * 0.5; }
  double diagonal() const;
};

enum class ChunkMaterial { Lit, Flat, Ghost, Cutter };

namespace scene {
inline constexpr double kGhostOpacity = 0.22;
inline constexpr double kCutterOpacity = 0.22;
inline constexpr std::uint32_t kCutterColour = 0xE0574D;
inline constexpr double kClearOpacity = 0.58;
inline constexpr double kClearRoughness = 0.08;
inline constexpr double kClearMetalness = 0.1;
inline constexpr double kWireOpacity = 0.35;
inline constexpr std::uint32_t kSkyColour = 0xFFF6E8;
inline constexpr std::uint32_t kGroundLightColour = 0x4A4840;
inline constexpr double kHemisphereIntensity = 1.6;
inline constexpr double kSunIntensity = 1.6;
inline constexpr glm::dvec3 kSunFrom{0.6, 1.0, 0.35};
inline constexpr double kShadowBias = -0.0005;
inline constexpr double kShadowNormalBias = 0.02;
inline constexpr std::uint32_t kGroundColour = 0x3A3B35;
inline constexpr double kCatcherOpacity = 0.28;
}  // namespace scene

/// Whether an object's meshes are drawn: it is visible, and `others` is on, or it is the active
/// object or one of its descendants, or the workspace is `animate` or `render`.
bool objectShown(const Project& project, const SceneObject& object, const DisplaySettings& display, ViewMode mode);
/// The material of an object's opaque chunk meshes.
ChunkMaterial chunkMaterial(const Project& project, const SceneObject& object, const DisplaySettings& display,
                            ViewMode mode);
/// The union of the world boxes of the visible objects that are neither groups nor cutters (an
/// object without voxels counts with its space box in world view only); (-8, 0, -8) ... (8, 4, 8)
/// when there is none.
Bounds3 worldBounds(const Project& project, ViewMode mode);

/// The sun fitted to the scene: it aims at the centre from twice the half-size s along the sun's
/// direction, with an orthographic shadow camera of +-s, near 0.1 and far 4s.
struct SunRig {
  glm::dvec3 target{0.0};
  glm::dvec3 position{0.0};
  glm::dvec3 direction{0.0};  // unit vector toward the sun
  double halfSize = 8;
  double nearPlane = 0.1;
  double farPlane = 32;
};
SunRig fitSun(const Bounds3& bounds);

/// The solid ground and the shadow catcher, as squares centred under the scene.
struct GroundLayout {
  bool ground = false;
  double groundSide = 0;
  double groundHeight = -0.003;
  bool catcher = false;
  double catcherSide = 0;
  double catcherHeight = 0.002;
  glm::dvec3 centre{0.0};  // x and z used
};
GroundLayout layoutGround(const Bounds3& bounds, const DisplaySettings& display, ViewMode mode);

/// Redraw on demand: the frame loop runs often, but a pass draws only while a wake deadline is
/// ahead, or when the last drawing is a second old. In low-power mode a hidden or unfocused
/// window is visited at most every 500 ms.
class FrameScheduler {
 public:
  static constexpr std::chrono::milliseconds kIdleRedraw{1000};
  static constexpr std::chrono::milliseconds kBackgroundPass{500};
  static constexpr std::chrono::milliseconds kMotionWake{120};

  /// What the pass knows about the window and the scene.
  struct Inputs {
    bool lowPower = true;
    bool windowActive = true;   // shown and focused
    bool renderWorkspace = false;
    bool playing = false;
    bool moving = false;        // a camera, the pane layout or size changed; or meshing is pending
  };

  explicit FrameScheduler(const Clock& clock) : clock_(clock) {}

  /// Keeps passes drawing until now + `duration`; with `shadows` the next drawing re-renders the
  /// shadow map.
  void wake(std::chrono::milliseconds duration, bool shadows = false);
  /// One pass of the frame loop: answers whether it draws. A pass that draws counts as drawn.
  bool pass(const Inputs& inputs);
  /// Whether a wake deadline is still ahead (the frame loop should keep running).
  bool awake() const { return clock_.steadyNow() <= deadline_; }
  /// Whether the shadow map must be drawn again, and taking note that it was.
  bool shadowsStale() const { return shadowsStale_; }
  void shadowsDrawn() { shadowsStale_ = false; }
  std::uint64_t passes() const { return passes_; }
  std::uint64_t draws() const { return draws_; }

 private:
  const Clock& clock_;
  Clock::TimePoint deadline_{};
  std::optional<Clock::TimePoint> lastPass_;
  std::optional<Clock::TimePoint> lastDraw_;
  bool shadowsStale_ = true;
  std::uint64_t passes_ = 0;
  std::uint64_t draws_ = 0;
};

/// A colour 0xRRGGBB as linear RGB.
glm::dvec3 linearColour(std::uint32_t rgb);

}  // namespace morl
