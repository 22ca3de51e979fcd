// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Configuration load time against library size.
//
//   cvn_bench_load write N PATH [flat]
//                                  writes a library of N presets to PATH
//                                  (0: the starter library itself); flat:
//                                  every preset in the top level, no groups
//   cvn_bench_load time PATH...    times load_config on each file (named by the
//                                  folder above its own: starter/corvane/config.toml), and beside
//                                  it the bare TOML parse of the same bytes
//
// Larger libraries are copies of the starter presets, each copy under a group
// of its own ("Set 7/Halves"), so ids and menu paths stay unique and every
// kind of preset appears in the same proportion; a flat one has the same
// presets without groups.  One larger than a library may hold (the writer
// refuses it) is written in parts of the writer's own text.
#include <toml++/toml.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cvn/core/config_file.hpp"

namespace {

using Clock = std::chrono::steady_clock;

cvn::model::Config library(std::size_t n, bool flat, std::size_t from = 0) {
  cvn::model::Config starter = cvn::model::starter_config();
  if (n == 0) return starter;
  cvn::model::Config c;
  c.general = starter.general;
  for (std::size_t i = from; i < from + n; ++i) {
    const auto& p = starter.presets[i % starter.presets.size()];
    std::size_t copy = i / starter.presets.size();
    auto f = p.fields();
    if (copy > 0) {
      f.id += "-set" + std::to_string(copy);
      if (!f.is_template) f.group = "Set " + std::to_string(copy) + (f.group ? "/" + *f.group : "");
    }
    if (flat) f.group.reset();
    c.presets.emplace_back(std::move(f));
  }
  c.group_mnemonics = starter.group_mnemonics;
  return c;
}

template <class F>
double median_ms(F&& f, int reps) {
  std::vector<double> t;
  for (int i = 0; i < reps; ++i) {
    auto t0 = Clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

int time_files(int argc, char** argv) {
  std::printf("%-14s %8s %9s %12s %14s %12s %8s\n", "library", "presets", "bytes", "load (ms)", "per preset (us)",
              "TOML parse", "ratio");
  double first_per = 0;
  for (int i = 0; i < argc; ++i) {
    std::filesystem::path path = argv[i];
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    std::size_t presets = 0;
    try {
      presets = cvn::model::load_config(path).config.presets.size();
    } catch (const std::exception& e) {
      auto t0 = Clock::now();
      try {
        (void)cvn::model::load_config(path);
      } catch (const std::exception&) {
      }
      std::printf("%-14s %8s %9zu refused after %.1f ms: %s\n", path.parent_path().parent_path().filename().c_str(), "-",
                  text.size(), std::chrono::duration<double, std::milli>(Clock::now() - t0).count(), e.what());
      continue;
    }
    // Enough repetitions for about a second per file, at least five.
    auto t0 = Clock::now();
    (void)cvn::model::load_config(path);
    double once = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    int reps = std::clamp(static_cast<int>(1000.0 / std::max(once, 0.01)), 5, 400);
    double load = median_ms([&] { (void)cvn::model::load_config(path); }, reps);
    double parse = median_ms([&] { (void)toml::parse(text, path.string()); }, reps);
    double per = load * 1000.0 / static_cast<double>(presets);
    if (i == 0) first_per = per;
    std::printf("%-14s %8zu %9zu %12.3f %14.2f %12.3f %8.2f\n", path.parent_path().parent_path().filename().c_str(), presets, text.size(), load, per,
                parse, load / parse);
    if (i > 0) std::printf("%-14s per-preset time %.2fx the first library's\n", "", per / first_per);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "";
  try {
    if (what == "write" && (argc == 4 || (argc == 5 && std::string(argv[4]) == "flat"))) {
      const std::size_t n = std::strtoul(argv[2], nullptr, 10);
      const bool flat = argc == 5;
      std::ofstream out(argv[3]);
      for (std::size_t from = 0; from == 0 || from < n; from += cvn::model::MAX_PRESETS) {
        std::string part = cvn::model::config_to_toml(library(std::min(n - from, cvn::model::MAX_PRESETS), flat, from));
        if (from > 0) part.erase(0, part.find("\n[[presets]]"));
        out << part;
      }
      return out.good() ? 0 : 1;
    }
    if (what == "time" && argc > 2) return time_files(argc - 2, argv + 2);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cvn_bench_load: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: cvn_bench_load write N PATH [flat] | time PATH...\n");
  return 2;
}
