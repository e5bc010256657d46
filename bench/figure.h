#pragma once
// One figure of a benchmark, on one line: "name: value (aim)". Figures that
// only give context say "no aim".
#include <cstdio>
#include <string>

namespace dvr::bench {

inline void PrintFigure(const std::string& name, double value, const std::string& aim, int decimals = 2) {
  std::printf("%s: %.*f (%s)\n", name.c_str(), decimals, value, aim.c_str());
  std::fflush(stdout);
}

}  // namespace dvr::bench
