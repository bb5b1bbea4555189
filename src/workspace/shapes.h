// shapes.h - The primitive shapes the Add Box, Add Sphere and Add Cylinder commands write into
// the active object.
#pragma once

#include <vector>

#include "model/project.h"

namespace morl {

/// w x h x d cells from (-floor(w/2), 1, -floor(d/2)).
std::vector<CellWrite> boxCells(int w, int h, int d, int slot);
/// Offsets within -r ... r with x² + y² + z² <= r² + r, raised by r + 1 so it rests on y = 1.
std::vector<CellWrite> sphereCells(int r, int slot);
/// x, z within -r ... r with x² + z² <= r² + r, y = 1 ... h.
std::vector<CellWrite> cylinderCells(int r, int h, int slot);

}  // namespace morl
