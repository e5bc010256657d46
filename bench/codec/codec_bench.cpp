// Encodes the same D1 (704x480) UYVY frames with our Encoder (kind 1,
// MPEG-4) and with the ffmpeg command line (mpeg4, same quantiser, same
// key-frame interval, no B pictures, one thread each) in one run, and prints
// both speeds and their ratio for each of five rounds, then the median of the
// rounds. Both read the frames from memory: ours from its own buffer, ffmpeg
// from a file in /dev/shm (shared memory, no disk).
//
// Both sides are timed by their CPU time, on the core the benchmark starts
// on (ffmpeg too), taking short turns, the first going round: each round's
// figure is the median of its turns' ratios. ffmpeg's CPU time is its whole
// process's, so each of its turns also encodes one group of pictures alone
// and that run's CPU (its start-up and one group) is taken off.
//
//   codec_bench [frames=600] [quality=20]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/velmar_codec.h"
#include "figure.h"
#include "process_cpu.h"
#include "turns.h"

namespace {

constexpr int kW = 704, kH = 480, kKeyInterval = 15;

// Camera-like frames: a panning textured background, a moving bright block
// and sensor noise.
std::vector<std::uint8_t> MakeFrames(int count) {
  std::vector<std::uint8_t> all(static_cast<std::size_t>(kW) * kH * 2 * count);
  std::mt19937 rng(7);
  for (int t = 0; t < count; ++t) {
    std::uint8_t* f = &all[static_cast<std::size_t>(t) * kW * kH * 2];
    const int bx = (t * 5) % (kW - 96), by = (t * 3) % (kH - 96);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; x += 2) {
        std::uint8_t* p = f + (static_cast<std::size_t>(y) * kW + x) * 2;
        for (int k = 0; k < 2; ++k) {
          int luma = 40 + (((x + k + 2 * t) / 8 + y / 8) % 2) * 60 + y / 6 + static_cast<int>(rng() % 25);
          if (x + k >= bx && x + k < bx + 96 && y >= by && y < by + 96) luma = 220;
          p[1 + 2 * k] = static_cast<std::uint8_t>(luma);
        }
        p[0] = static_cast<std::uint8_t>(100 + x / 16);
        p[2] = static_cast<std::uint8_t>(150 - y / 16);
      }
  }
  return all;
}

// Our encoder's CPU seconds for `count` frames, 0 when it does not open.
double OurSeconds(const std::vector<std::uint8_t>& frames, int count, int quality) {
  dvr::EncoderHandle enc(CreateEncoder(1));
  enc->SetOption(kKeyInterval);
  if (!enc->Open(kW, kH, quality, dvr::kPictureUyvy, 1)) return 0;
  std::vector<std::uint8_t> out(1 << 21);
  const double start = dvr::bench::ThreadCpuSeconds();
  for (int t = 0; t < count; ++t) {
    std::uint32_t size = 0;
    std::uint8_t key = 0;
    const int token = enc->Encode(&frames[static_cast<std::size_t>(t) * kW * kH * 2], out.data(), out.size(),
                                  &size, &key, 0);
    enc->EndEncode(token);
  }
  return dvr::bench::ThreadCpuSeconds() - start;
}

// -benchmark prints the process's own CPU time ("utime=... stime=...").
std::string FfmpegCommand(const std::string& file, int quantiser, int frames) {
  return "ffmpeg -hide_banner -nostdin -benchmark -threads 1 -f rawvideo -pix_fmt uyvy422 -s " +
         std::to_string(kW) + "x" + std::to_string(kH) + " -i '" + file +
         "' -threads 1 -filter_threads 1 -c:v mpeg4 -qscale:v " + std::to_string(quantiser) + " -bf 0 -g " +
         std::to_string(kKeyInterval) + " -frames:v " + std::to_string(frames) + " -f null -";
}

// ffmpeg's CPU seconds for encoding `frames` frames, start-up included; 0
// when it did not run.
double FfmpegSeconds(const std::string& file, int quantiser, int frames) {
  const std::string cmd = FfmpegCommand(file, quantiser, frames) + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  char line[1024];
  double cpu = 0;
  while (std::fgets(line, sizeof line, p)) {
    const char* u = std::strstr(line, "utime=");
    const char* k = std::strstr(line, "stime=");
    if (u && k) cpu = std::atof(u + 6) + std::atof(k + 6);
  }
  pclose(p);
  return cpu;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(2 * kKeyInterval, std::atoi(argv[1])) : 600;
  const int quality = argc > 2 ? std::atoi(argv[2]) : 20;
  const int quantiser = dvr::QuantiserForQuality(quality);
  constexpr int kRounds = 5, kTurns = 4;
  std::printf("D1 %dx%d UYVY, %d frames, quality %d = quantiser %d, key every %d\n", kW, kH, count, quality,
              quantiser, kKeyInterval);
  const int core = dvr::bench::StayOnThisCore();
  std::printf("on core %d; %d rounds of %d turns, CPU time\n", core, kRounds, kTurns);
  const auto frames = MakeFrames(count);
  // The reference reads its frames from memory too: a file in shared memory.
  const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  const std::string file = dir + "/codec_bench_" + std::to_string(getpid()) + ".yuv";
  std::printf("reference: %s, less the same for %d frames\n", FfmpegCommand(file, quantiser, count).c_str(),
              kKeyInterval);
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(frames.data(), 1, frames.size(), f);
    std::fclose(f);
  }
  // Each side encodes the frames after the first group: ours those frames,
  // ffmpeg all of them less its run over the first group alone.
  const int timed = count - kKeyInterval;
  using dvr::bench::Rounds;
  Rounds figures;
  bool ran = true;
  for (int round = 0; round < kRounds && ran; ++round, figures.NextRound()) {
    std::vector<double> ours, theirs;
    dvr::bench::TakeTurns(kTurns, {
      [&](int) { ours.push_back(OurSeconds(frames, count, quality) * timed / count); },
      [&](int) {
        const double all = FfmpegSeconds(file, quantiser, count);
        const double group = FfmpegSeconds(file, quantiser, kKeyInterval);
        if (all <= group || group <= 0) ran = false;
        theirs.push_back(all - group);
      },
    });
    double ours_sum = 0, theirs_sum = 0;
    std::vector<double> ratios;
    for (size_t k = 0; k < ours.size() && k < theirs.size(); ++k) {
      ours_sum += ours[k];
      theirs_sum += theirs[k];
      if (ours[k] > 0) ratios.push_back(theirs[k] / ours[k]);
    }
    if (!ran || ratios.empty()) break;
    figures.Add("codec: our encoder fps", timed / (ours_sum / double(ratios.size())), "no aim", 1);
    figures.Add("codec: ffmpeg fps", timed / (theirs_sum / double(ratios.size())), "no aim", 1);
    figures.Add("codec: our fps / ffmpeg fps, sums of the turns", theirs_sum / ours_sum, "no aim");
    figures.Add("codec: our fps / ffmpeg fps", dvr::bench::Median(ratios), "aim: at least 0.9");
  }
  std::remove(file.c_str());
  if (!ran) {
    std::printf("ffmpeg did not run\n");
    return 1;
  }
  figures.PrintMedians();
  return 0;
}
