// Feeds arbitrary text to the configuration reader: a refusal of the whole
// text must be a ConfigError, whatever loads must be storable (config_to_toml
// checks that its text reads back), and a second write gives the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cvn/model/config_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cvn::model;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  LoadResult loaded;
  try {
    loaded = config_from_toml(text, "fuzz.toml");
  } catch (const ConfigError&) {
    return 0;
  }
  const std::string written = config_to_toml(loaded.config);
  LoadResult back = config_from_toml(written, "written.toml");
  if (!back.problems.empty() || config_to_toml(back.config) != written) std::abort();
  return 0;
}
