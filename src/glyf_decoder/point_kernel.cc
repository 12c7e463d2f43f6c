#include "glyf_decoder/point_kernel.h"

namespace woff2 {

bool decode_points(const PointRun& run, PointState& state, PointRunSizes& sizes) {
  return decode_points_generic(run, state, sizes);
}

}  // namespace woff2
