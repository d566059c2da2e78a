// Fuzz targets run no workers: nobody asks them to stop.

#include "OmbrixLib/stop_point.hpp"

namespace ombrix {

void stop_point() {}

}  // namespace ombrix
