// Fuzz targets write no files: the workbook writer is linked, never run.

#include <cstdlib>

#include "OmbrixLib/utils.hpp"

namespace ombrix {

void IOUtils::commit_file(const std::filesystem::path&, const std::filesystem::path&) { std::abort(); }

}  // namespace ombrix
