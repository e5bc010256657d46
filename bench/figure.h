#pragma once
// One figure of a benchmark, on one line: "name: value (aim)". Figures that
// only give context say "no aim"; every other aim is a bound a number meets
// or misses: "at most X", "at least X", "below X", "above X" or "under X"
// (after "aim", "aim:" or "goal", and "each", which may come first).
//
// A benchmark runs in rounds: Rounds prints each round's figures as they come
// ("round 2: name: value (aim)") and, at the end, for each figure in the order
// first seen, the median of its rounds as "name: value (aim)". A final figure
// that misses its aim, as printed, is followed by "off its aim: name"; an aim
// that is no such bound by "no judgeable aim: name".
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace dvr::bench {

inline void PrintFigure(const std::string& name, double value, const std::string& aim, int decimals = 2) {
  std::printf("%s: %.*f (%s)\n", name.c_str(), decimals, value, aim.c_str());
  std::fflush(stdout);
}

enum class AimResult { kNoAim, kMet, kMissed, kUnjudgeable };

// Judges `value` against `aim`.
inline AimResult JudgeAim(double value, std::string_view aim) {
  if (aim == "no aim") return AimResult::kNoAim;
  const auto skip = [&aim](std::string_view word) {
    if (aim.substr(0, word.size()) != word) return false;
    aim.remove_prefix(word.size());
    while (!aim.empty() && aim.front() == ' ') aim.remove_prefix(1);
    return true;
  };
  if (!skip("aim:")) skip("aim") || skip("goal");
  skip("each");
  int sense = 0;  // -1: the value must stay below the bound, +1: above it
  bool equalMeets = true;
  if (skip("at most")) sense = -1;
  else if (skip("at least")) sense = 1;
  else if (skip("below") || skip("under")) sense = -1, equalMeets = false;
  else if (skip("above")) sense = 1, equalMeets = false;
  char* end = nullptr;
  const std::string rest(aim);
  const double bound = std::strtod(rest.c_str(), &end);
  if (sense == 0 || end == rest.c_str()) return AimResult::kUnjudgeable;
  if (value == bound) return equalMeets ? AimResult::kMet : AimResult::kMissed;
  return (sense < 0) == (value < bound) ? AimResult::kMet : AimResult::kMissed;
}

// A benchmark's final figure: printed, and judged as printed (to `decimals`).
inline void PrintFinalFigure(const std::string& name, double value, const std::string& aim, int decimals = 2) {
  PrintFigure(name, value, aim, decimals);
  const double scale = std::pow(10.0, decimals);
  switch (JudgeAim(std::round(value * scale) / scale, aim)) {
    case AimResult::kMissed: std::printf("off its aim: %s\n", name.c_str()); break;
    case AimResult::kUnjudgeable: std::printf("no judgeable aim: %s\n", name.c_str()); break;
    case AimResult::kNoAim:
    case AimResult::kMet: break;
  }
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
    for (const Figure& f : figures_) PrintFinalFigure(f.name, Median(f.values), f.aim, f.decimals);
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
