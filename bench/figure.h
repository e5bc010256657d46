#pragma once
// One figure of a benchmark, on one line: "name: value (aim)". Figures that
// only give context say "no aim".
//
// A benchmark runs in rounds: Rounds prints each round's figures as they come
// ("round 2: name: value (aim)") and, at the end, for each figure in the order
// first seen, the median of its rounds as "name: value (aim)".
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace dvr::bench {

inline void PrintFigure(const std::string& name, double value, const std::string& aim, int decimals = 2) {
  std::printf("%s: %.*f (%s)\n", name.c_str(), decimals, value, aim.c_str());
  std::fflush(stdout);
}

// The load average of the last minute, -1 when it cannot be read: printed at
// a benchmark's start and end, it tells how busy the machine was.
inline double LoadAverage() {
  double load = 0;
  return ::getloadavg(&load, 1) == 1 ? load : -1;
}

// The middle value; the mean of the two middle ones for an even count.
inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class Rounds {
 public:
  // Records and prints one figure of the current round.
  void Add(const std::string& name, double value, const std::string& aim, int decimals = 2) {
    auto f = std::find_if(figures_.begin(), figures_.end(), [&](const Figure& x) { return x.name == name; });
    if (f == figures_.end()) f = figures_.insert(figures_.end(), Figure{name, aim, decimals, {}});
    f->values.push_back(value);
    std::printf("round %d: ", round_);
    PrintFigure(name, value, aim, decimals);
  }
  void NextRound() { ++round_; }
  int rounds() const { return round_; }

  // The median of a figure's rounds so far (0 when it has none).
  double MedianOf(const std::string& name) const {
    for (const Figure& f : figures_)
      if (f.name == name) return Median(f.values);
    return 0;
  }

  // Every figure's median, in the order the figures first came.
  void PrintMedians() const {
    size_t most = 0;
    for (const Figure& f : figures_) most = std::max(most, f.values.size());
    std::printf("median of %zu rounds:\n", most);
    for (const Figure& f : figures_) PrintFigure(f.name, Median(f.values), f.aim, f.decimals);
  }

 private:
  struct Figure {
    std::string name, aim;
    int decimals;
    std::vector<double> values;
  };
  std::vector<Figure> figures_;
  int round_ = 1;
};

}  // namespace dvr::bench
