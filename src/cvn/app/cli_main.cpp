#include <cstdio>
#include <cstring>

#include "cvn/version.hpp"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("cvn %s\n", cvn::version_string().c_str());
    return 0;
  }
  std::fprintf(stderr, "usage: cvn --version\n");
  return 2;
}
