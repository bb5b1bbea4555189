// preview_sink.h - PreviewSink: where a tool shows the cells it is about to change.
//
// The tools live in this layer and the viewport that draws their preview lives above it, so the
// tools talk to a PreviewSink and the viewport implements it (app/ wires the two). A tool sends a
// whole new preview whenever what it would change changes, and clears it when the gesture ends
// or is cancelled.
//
// Editor thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "model/cell_key.h"

namespace morl {

/// What the previewed gesture would do to the cells; the viewport colours the preview by it.
enum class PreviewMode { Attach, Erase, Paint, Select, Move };

/// The cells a tool would change, in world coordinates (packCell of each cell; cells outside the
/// coordinate range have no key and cannot be previewed).
struct ToolPreview {
  std::vector<CellKey> cells = {};
  PreviewMode mode = PreviewMode::Attach;
  /// Raised by the tool whenever `cells` change. Drawers key their cached geometry on it alone:
  /// a preview with the same revision is taken to hold the same cells, whatever its length or
  /// mode. A new mode with the same cells may keep the revision (only the colour follows mode).
  std::uint64_t revision = 0;
};

class PreviewSink {
 public:
  virtual ~PreviewSink() = default;
  /// Replaces the preview shown (at most one preview is shown at a time).
  virtual void showPreview(ToolPreview preview) = 0;
  /// Shows no preview; harmless when none is shown.
  virtual void clearPreview() = 0;
};

}  // namespace morl
