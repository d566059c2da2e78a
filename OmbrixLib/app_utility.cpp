/*
 * Defines the one AppUtility instance that the header declares extern.
 */
#include "OmbrixLib/app_utility.hpp"

namespace ombrix {
AppUtility app_utils;
}
