// Times the watermark check of a 704 x 576 picture in three states, in the
// same run: marked and unchanged (the reference), every pixel changed, and
// never marked at all (noise: about seven pixels in eight fail). Prints each
// time, best of the rounds, and its ratio to the clean check's.
// Usage: watermark_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "VelMarWaterMark0100/wm_api.h"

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

double BestCheckMs(const Bytes& file, int rounds, int* answer) {
  Bytes out(file.size());
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    CWaterMarkRegion region;
    const auto start = std::chrono::steady_clock::now();
    *answer = WM_CheckingWaterMark(out.data(), out.size(), file.data(), file.size(), &region);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::mt19937 rng(7);
  const Bytes noise = Picture(rng);
  Bytes clean(noise.size());
  WM_DrawWaterMarkBuffer(clean.data(), noise.data(), noise.size());
  Bytes tampered = clean;
  for (size_t i = 54; i < tampered.size(); i += 3) tampered[i] ^= 1;

  int answer = 0;
  const double cleanMs = BestCheckMs(clean, rounds, &answer);
  std::printf("clean picture          %8.2f ms  (answer %d)  reference\n", cleanMs, answer);
  const double tamperedMs = BestCheckMs(tampered, rounds, &answer);
  std::printf("every pixel changed    %8.2f ms  (answer %d)  ratio %.1f\n", tamperedMs, answer, tamperedMs / cleanMs);
  const double noiseMs = BestCheckMs(noise, rounds, &answer);
  std::printf("never marked (noise)   %8.2f ms  (answer %d)  ratio %.1f\n", noiseMs, answer, noiseMs / cleanMs);
  return 0;
}
