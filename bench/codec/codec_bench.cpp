// Encodes the same D1 (704x480) UYVY frames with our Encoder (kind 1,
// MPEG-4) and with the ffmpeg command line (mpeg4, same quantiser, same
// key-frame interval, no B pictures, one thread each) in one run, and prints
// both speeds and their ratio for each of three rounds (the two take turns),
// then the median of the rounds. Both read the frames from memory: ours from
// its own buffer, ffmpeg from a file in /dev/shm (shared memory, no disk).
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

double OurFps(const std::vector<std::uint8_t>& frames, int count, int quality) {
  dvr::EncoderHandle enc(CreateEncoder(1));
  enc->SetOption(kKeyInterval);
  if (!enc->Open(kW, kH, quality, dvr::kPictureUyvy, 1)) return 0;
  std::vector<std::uint8_t> out(1 << 21);
  const auto start = std::chrono::steady_clock::now();
  for (int t = 0; t < count; ++t) {
    std::uint32_t size = 0;
    std::uint8_t key = 0;
    const int token = enc->Encode(&frames[static_cast<std::size_t>(t) * kW * kH * 2], out.data(), out.size(),
                                  &size, &key, 0);
    enc->EndEncode(token);
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return count / s;
}

// -benchmark prints the transcoding's own real time ("rtime=..."), which
// leaves out process start-up.
std::string FfmpegCommand(const std::string& file, int quantiser) {
  return "ffmpeg -hide_banner -nostdin -benchmark -threads 1 -f rawvideo -pix_fmt uyvy422 -s " +
         std::to_string(kW) + "x" + std::to_string(kH) + " -i '" + file +
         "' -threads 1 -filter_threads 1 -c:v mpeg4 -qscale:v " + std::to_string(quantiser) + " -bf 0 -g " +
         std::to_string(kKeyInterval) + " -f null -";
}

double FfmpegFps(const std::string& file, int count, int quantiser) {
  const std::string cmd = FfmpegCommand(file, quantiser) + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  char line[1024];
  double rtime = 0;
  while (std::fgets(line, sizeof line, p)) {
    const char* r = std::strstr(line, "rtime=");
    if (r) rtime = std::atof(r + 6);
  }
  pclose(p);
  return rtime > 0 ? count / rtime : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
  const int quality = argc > 2 ? std::atoi(argv[2]) : 20;
  const int quantiser = dvr::QuantiserForQuality(quality);
  std::printf("D1 %dx%d UYVY, %d frames, quality %d = quantiser %d, key every %d\n", kW, kH, count, quality,
              quantiser, kKeyInterval);
  const auto frames = MakeFrames(count);
  // The reference reads its frames from memory too: a file in shared memory.
  const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  const std::string file = dir + "/codec_bench_" + std::to_string(getpid()) + ".yuv";
  std::printf("reference: %s\n", FfmpegCommand(file, quantiser).c_str());
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(frames.data(), 1, frames.size(), f);
    std::fclose(f);
  }
  // The two take turns, so that neither gains from a warm cache alone.
  using dvr::bench::Rounds;
  Rounds figures;
  for (int round = 0; round < 3; ++round, figures.NextRound()) {
    const double ours = OurFps(frames, count, quality);
    const double theirs = FfmpegFps(file, count, quantiser);
    if (theirs <= 0) {
      std::remove(file.c_str());
      std::printf("ffmpeg did not run\n");
      return 1;
    }
    figures.Add("codec: our encoder fps", ours, "no aim", 1);
    figures.Add("codec: ffmpeg fps", theirs, "no aim", 1);
    figures.Add("codec: our fps / ffmpeg fps", ours / theirs, "aim: at least 0.9");
  }
  std::remove(file.c_str());
  figures.PrintMedians();
  return 0;
}
