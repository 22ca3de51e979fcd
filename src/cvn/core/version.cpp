#include "cvn/version.hpp"

#include "cvn/build_config.hpp"

namespace cvn {
std::string version_string() { return build::version; }
}  // namespace cvn
