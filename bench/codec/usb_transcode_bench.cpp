// The USB capture box's transcoding path per D1 picture (704x480): each chip
// picture parsed, written again as a bare MPEG-4 picture and decoded to UYVY,
// as the box's device does it; against libavcodec's one-thread decode of the
// same MPEG-4 pictures, in the same run. Prints both times per picture
// (CPU time of the measuring thread) and their ratio for each of five rounds
// (the two sides take turns), then the median of the rounds.
//
//   usb_transcode_bench [pictures=300] [quantiser=4] [noise=0|1]
//
// Without the third argument it runs both cases: the simulated camera's
// pictures, and the same with sensor noise added, so that most macroblocks
// of the P pictures carry coefficients (noise=0 or 1 runs one of them).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "codec/box_vol.h"
#include "figure.h"
#include "codec/go7007_stream.h"
#include "picture.h"
#include "raw_picture_coder.h"

namespace {

// Time on this thread's CPU: other processes on a busy machine then take
// nothing from either side of the ratio.
double Now() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}
using Bytes = std::vector<std::uint8_t>;
constexpr int kW = 704, kH = 480, kGop = 15;

struct Coded {
  Bytes descriptor;
  std::vector<Bytes> pictures;
};

Coded CodePictures(int count, int quantiser, bool noise) {
  dvr::sim::RawCoderSettings s;
  s.width = kW;
  s.height = kH;
  s.gopLength = kGop;
  s.quantiserI = s.quantiserP = quantiser;
  dvr::sim::RawPictureCoder coder(s);
  Coded coded;
  coded.descriptor.resize(256);
  coded.descriptor.resize(coder.WriteDescriptor(coded.descriptor.data(), 256));
  std::mt19937 rng(11);
  Bytes uyvy(kW * kH * 2), out(kW * kH * 4);
  for (int t = 0; t < count; ++t) {
    dvr::sim::PictureRow row;
    row.camera = 5;
    row.frame = t;
    row.ms = t * 1001 / 30;
    row.motion = dvr::sim::Rect{200, 150, 300, 200};
    dvr::sim::DrawCameraPicture(row, kW, kH, uyvy.data());
    if (noise)
      for (std::size_t i = 1; i < uyvy.size(); i += 2)
        uyvy[i] = static_cast<std::uint8_t>(std::clamp(uyvy[i] + static_cast<int>(rng() % 25) - 12, 0, 255));
    const std::uint32_t n = coder.Code(uyvy.data(), kW * 2, out.data(), static_cast<std::uint32_t>(out.size()));
    coded.pictures.emplace_back(out.begin(), out.begin() + n);
  }
  return coded;
}

// Our path over all pictures; returns seconds and fills the MPEG-4 pictures.
double Transcode(const Coded& coded, std::vector<Bytes>* mpeg4) {
  using namespace dvr::usb;
  CGo7007Stream* s = nullptr;
  CGo7007Stream::CreateStream(&s, 68, 4, 0, nullptr);
  s->SetFlags(3);
  s->StartSequence(nullptr, nullptr, nullptr, 0, nullptr, coded.descriptor.data(),
                   static_cast<std::uint32_t>(coded.descriptor.size()));
  s->StartPictures(kPixelUyvy, 2, 3, nullptr, nullptr, 0, nullptr, -1);
  Bytes out(307200), image(kW * kH * 2);
  std::uint32_t sizes[4];
  mpeg4->clear();
  double seconds = 0;
  for (const Bytes& p : coded.pictures) {
    PictureIo io;
    io.input = p.data();
    io.inputLength = static_cast<std::uint32_t>(p.size());
    io.output = out.data();
    io.outputCapacity = static_cast<std::uint32_t>(out.size());
    io.image = image.data();
    io.pitch = kW * 2;
    io.sizes = sizes;
    io.sizeEntries = 4;
    const double start = Now();
    s->TranscodePicture(io);
    seconds += Now() - start;
    mpeg4->emplace_back(out.begin(), out.begin() + (sizes[0] ? sizes[1] : 0));  // not timed
  }
  CGo7007Stream::DestroyStream(s);
  return seconds;
}

// libavcodec's MPEG-4 decoder, one thread, over the same pictures.
double FfmpegDecode(const std::vector<Bytes>& mpeg4) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  if (avcodec_open2(ctx, codec, nullptr) < 0) return 0;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // Packets prepared (with the layer header in front of the first) before timing.
  std::vector<Bytes> packets;
  for (std::size_t i = 0; i < mpeg4.size(); ++i) {
    Bytes p = i == 0 ? dvr::BuildBoxVolHeader(kW, kH, 30000.0 / 1001) : Bytes{};
    p.insert(p.end(), mpeg4[i].begin(), mpeg4[i].end());
    p.resize(p.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packets.push_back(std::move(p));
  }
  int decoded = 0;
  const double start = Now();
  for (Bytes& p : packets) {
    packet->data = p.data();
    packet->size = static_cast<int>(p.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    if (avcodec_send_packet(ctx, packet) == 0)
      while (avcodec_receive_frame(ctx, frame) == 0) ++decoded;
  }
  avcodec_send_packet(ctx, nullptr);
  while (avcodec_receive_frame(ctx, frame) == 0) ++decoded;
  const double seconds = Now() - start;
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  if (decoded != static_cast<int>(mpeg4.size())) std::printf("ffmpeg decoded %d of %zu\n", decoded, mpeg4.size());
  return seconds;
}

void Run(int count, int quantiser, bool noise) {
  const std::string name = noise ? "usb transcode, noisy camera: " : "usb transcode, camera: ";
  const Coded coded = CodePictures(count, quantiser, noise);
  std::size_t raw = 0;
  for (const Bytes& p : coded.pictures) raw += p.size();
  std::vector<Bytes> mpeg4;
  Transcode(coded, &mpeg4);  // once before timing: buffers made, tables in the caches
  std::size_t bytes = 0;
  for (const Bytes& p : mpeg4) bytes += p.size();
  dvr::bench::Rounds figures;
  // The two take turns, so that neither gains from a warm cache alone.
  for (int round = 0; round < 5; ++round, figures.NextRound()) {
    const double ours = Transcode(coded, &mpeg4);
    const double theirs = FfmpegDecode(mpeg4);
    figures.Add(name + "chip picture KB", raw / 1024.0 / count, "no aim", 1);
    figures.Add(name + "MPEG-4 picture KB", bytes / 1024.0 / count, "no aim", 1);
    figures.Add(name + "our transcode + decode to UYVY, ms per picture", ours * 1000 / count, "no aim", 3);
    figures.Add(name + "ffmpeg one-thread decode, ms per picture", theirs * 1000 / count, "no aim", 3);
    figures.Add(name + "ours / ffmpeg", ours / theirs, "aim: at most 2.5");
  }
  figures.PrintMedians();
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const int quantiser = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 31) : 4;
  std::printf("D1 %dx%d, %d pictures, quantiser %d, key every %d\n", kW, kH, count, quantiser, kGop);
  if (argc <= 3 || std::atoi(argv[3]) == 0) Run(count, quantiser, false);
  if (argc <= 3 || std::atoi(argv[3]) != 0) Run(count, quantiser, true);
  return 0;
}
