// bench_models.h - Models the benchmarks share.
#pragma once

#include <vector>

#include "model/project.h"
#include "model/volume.h"

namespace morl {

/// Rolling ground over `size` x `size` columns from (ox, oz): grass (slot 2) over dirt (3) over
/// stone (4), heights 6 ... 26, seeded value noise.
void fillHeightfield(Volume& v, int ox, int oz, int size);

/// A 256³ model (512 chunks): terrain, twelve balls in slots 5 ... 10, and 20,000 scattered cells
/// in slots 1 ... 20.
std::vector<CellWrite> mixedModelCells();

}  // namespace morl
