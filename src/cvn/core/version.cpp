#include "cvn/core/version.hpp"

#include "cvn/core/build_config.hpp"

namespace cvn {
std::string version_string() { return build::version; }
}  // namespace cvn
