// Times the watermark check of a 704 x 576 picture in three states, in the
// same run: marked and unchanged (the reference), every pixel changed, and
// never marked at all (noise: about seven pixels in eight fail). Each round
// checks each once and prints each time and its ratio to the clean check's,
// then the median of the rounds follows.
// Usage: watermark_bench [rounds=7]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "VelMarWaterMark0100/wm_api.h"
#include "figure.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kWidth = 704, kHeight = 576;

Bytes Picture(std::mt19937& rng) {
  Bytes file(54 + kWidth * kHeight * 3, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<uint32_t>(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, kWidth);
  put32(22, kHeight);
  file[26] = 1;
  file[28] = 24;
  put32(34, kWidth * kHeight * 3);
  for (size_t i = 54; i < file.size(); ++i) file[i] = static_cast<uint8_t>(rng());
  return file;
}

double CheckMs(const Bytes& file, int* answer) {
  Bytes out(file.size());
  CWaterMarkRegion region;
  const auto start = std::chrono::steady_clock::now();
  *answer = WM_CheckingWaterMark(out.data(), out.size(), file.data(), file.size(), &region);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::mt19937 rng(7);
  const Bytes noise = Picture(rng);
  Bytes clean_file(noise.size());
  WM_DrawWaterMarkBuffer(clean_file.data(), noise.data(), noise.size());
  Bytes tampered = clean_file;
  for (size_t i = 54; i < tampered.size(); i += 3) tampered[i] ^= 1;

  int clean = 0, changed = 0, unmarked = 0;
  CheckMs(clean_file, &clean);  // once before timing
  dvr::bench::Rounds figures;
  for (int r = 0; r < rounds; ++r, figures.NextRound()) {
    const double cleanMs = CheckMs(clean_file, &clean);
    const double tamperedMs = CheckMs(tampered, &changed);
    const double noiseMs = CheckMs(noise, &unmarked);
    figures.Add("watermark: clean picture, ms (the reference)", cleanMs, "no aim");
    figures.Add("watermark: every pixel changed, ms", tamperedMs, "no aim");
    figures.Add("watermark: every pixel changed / clean", tamperedMs / cleanMs, "no aim", 1);
    figures.Add("watermark: never marked (noise), ms", noiseMs, "no aim");
    figures.Add("watermark: never marked / clean", noiseMs / cleanMs, "no aim", 1);
  }
  std::printf("answers: clean %d, every pixel changed %d, never marked %d\n", clean, changed, unmarked);
  figures.PrintMedians();
  return 0;
}
