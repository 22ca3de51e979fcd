#pragma once
// Finding the daemon executable from the command-line client.
#include <filesystem>

namespace cvn::app {

// cvn-daemon beside the running executable (the build tree, or an install
// that keeps both in one directory), else the installed one in the libexec
// directory.
std::filesystem::path daemon_executable();

}  // namespace cvn::app
