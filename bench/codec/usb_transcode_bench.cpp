// The USB capture box's transcoding path per D1 picture (704x480): each chip
// picture parsed, written again as a bare MPEG-4 picture and decoded to UYVY,
// as the box's device does it; against libavcodec's one-thread decode of the
// same MPEG-4 pictures, in the same run. Both sides are timed the same way
// (CPU time of the measuring thread, around each side's own calls) and take
// short turns of one group of pictures each, next to each other in time; the
// whole benchmark stays on the core it starts on. Each of five rounds prints
// both times per picture and the median of its turns' ratios, then the
// median of the rounds follows.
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
#include "turns.h"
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

// Our path: the box's stream, kept from turn to turn as the device keeps it.
class OurSide {
 public:
  explicit OurSide(const Coded& coded) : coded_(coded), out_(307200), image_(kW * kH * 2) {
    using namespace dvr::usb;
    CGo7007Stream::CreateStream(&s_, 68, 4, 0, nullptr);
    s_->SetFlags(3);
    s_->StartSequence(nullptr, nullptr, nullptr, 0, nullptr, coded.descriptor.data(),
                      static_cast<std::uint32_t>(coded.descriptor.size()));
    s_->StartPictures(dvr::usb::kPixelUyvy, 2, 3, nullptr, nullptr, 0, nullptr, -1);
  }
  ~OurSide() { dvr::usb::CGo7007Stream::DestroyStream(s_); }
  OurSide(const OurSide&) = delete;
  OurSide& operator=(const OurSide&) = delete;

  // Pictures [from, to): their CPU seconds; each MPEG-4 picture written is
  // handed to `written` (not timed).
  template <typename Written>
  double Run(std::size_t from, std::size_t to, Written written) {
    double seconds = 0;
    std::uint32_t sizes[4];
    for (std::size_t i = from; i < to; ++i) {
      const Bytes& p = coded_.pictures[i];
      dvr::usb::PictureIo io;
      io.input = p.data();
      io.inputLength = static_cast<std::uint32_t>(p.size());
      io.output = out_.data();
      io.outputCapacity = static_cast<std::uint32_t>(out_.size());
      io.image = image_.data();
      io.pitch = kW * 2;
      io.sizes = sizes;
      io.sizeEntries = 4;
      const double start = Now();
      s_->TranscodePicture(io);
      seconds += Now() - start;
      written(Bytes(out_.begin(), out_.begin() + (sizes[0] ? sizes[1] : 0)));
    }
    return seconds;
  }

 private:
  const Coded& coded_;
  dvr::usb::CGo7007Stream* s_ = nullptr;
  Bytes out_, image_;
};

// libavcodec's MPEG-4 decoder, one thread, kept from turn to turn, over the
// pictures our side wrote (the layer header in front of the first).
class FfmpegSide {
 public:
  explicit FfmpegSide(const std::vector<Bytes>& mpeg4) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    ctx_ = avcodec_alloc_context3(codec);
    ctx_->thread_count = 1;
    ok_ = avcodec_open2(ctx_, codec, nullptr) == 0;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    for (std::size_t i = 0; i < mpeg4.size(); ++i) {
      Bytes p = i == 0 ? dvr::BuildBoxVolHeader(kW, kH, 30000.0 / 1001) : Bytes{};
      p.insert(p.end(), mpeg4[i].begin(), mpeg4[i].end());
      p.resize(p.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      packets_.push_back(std::move(p));
    }
  }
  ~FfmpegSide() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&ctx_);
  }
  FfmpegSide(const FfmpegSide&) = delete;
  FfmpegSide& operator=(const FfmpegSide&) = delete;
  bool ok() const { return ok_; }
  int decoded() const { return decoded_; }

  // Pictures [from, to): their CPU seconds. The last turn drains the decoder.
  double Run(std::size_t from, std::size_t to) {
    if (!ok_) return 0;
    const double start = Now();
    for (std::size_t i = from; i < to; ++i) {
      Bytes& p = packets_[i];
      packet_->data = p.data();
      packet_->size = static_cast<int>(p.size() - AV_INPUT_BUFFER_PADDING_SIZE);
      if (avcodec_send_packet(ctx_, packet_) == 0)
        while (avcodec_receive_frame(ctx_, frame_) == 0) ++decoded_;
    }
    if (to == packets_.size()) {
      avcodec_send_packet(ctx_, nullptr);
      while (avcodec_receive_frame(ctx_, frame_) == 0) ++decoded_;
    }
    return Now() - start;
  }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  std::vector<Bytes> packets_;
  bool ok_ = false;
  int decoded_ = 0;
};

// One case, in rounds over all pictures. Within a round the two sides take
// turns of one group of pictures each (a key picture and what follows it),
// the first going round from turn to turn, each keeping its state between
// its turns; a round's figure is the median of its turns' ratios. False when
// ffmpeg could not decode what our side wrote.
bool Run(int count, int quantiser, bool noise) {
  const std::string name = noise ? "usb transcode, noisy camera: " : "usb transcode, camera: ";
  const Coded coded = CodePictures(count, quantiser, noise);
  std::size_t raw = 0;
  for (const Bytes& p : coded.pictures) raw += p.size();
  // Our side once before timing: the MPEG-4 pictures ffmpeg decodes, and
  // every table and buffer in the caches.
  std::vector<Bytes> mpeg4;
  {
    OurSide once(coded);
    once.Run(0, coded.pictures.size(), [&](Bytes b) { mpeg4.push_back(std::move(b)); });
  }
  std::size_t bytes = 0;
  for (const Bytes& p : mpeg4) bytes += p.size();
  const int turns = (count + kGop - 1) / kGop;
  const auto turnEnd = [&](int k) { return std::min<std::size_t>(std::size_t(k + 1) * kGop, std::size_t(count)); };
  dvr::bench::Rounds figures;
  for (int round = 0; round < 5; ++round, figures.NextRound()) {
    OurSide ours(coded);
    FfmpegSide theirs(mpeg4);
    std::vector<double> ourTurns(std::size_t(turns), 0), theirTurns(std::size_t(turns), 0);
    dvr::bench::TakeTurns(turns, {[&](int k) {
                                    ourTurns[std::size_t(k)] = ours.Run(std::size_t(k) * kGop, turnEnd(k), [](Bytes) {});
                                  },
                                  [&](int k) { theirTurns[std::size_t(k)] = theirs.Run(std::size_t(k) * kGop, turnEnd(k)); }});
    if (!theirs.ok() || theirs.decoded() != count) {
      std::fprintf(stderr, "usb_transcode_bench: ffmpeg decoded %d of %d pictures\n", theirs.decoded(), count);
      return false;
    }
    std::vector<double> ratios;
    double ourSum = 0, theirSum = 0;
    for (int k = 0; k < turns; ++k) {
      ourSum += ourTurns[std::size_t(k)];
      theirSum += theirTurns[std::size_t(k)];
      if (theirTurns[std::size_t(k)] > 0) ratios.push_back(ourTurns[std::size_t(k)] / theirTurns[std::size_t(k)]);
    }
    figures.Add(name + "chip picture KB", raw / 1024.0 / count, "no aim", 1);
    figures.Add(name + "MPEG-4 picture KB", bytes / 1024.0 / count, "no aim", 1);
    figures.Add(name + "our transcode + decode to UYVY, ms per picture", ourSum * 1000 / count, "no aim", 3);
    figures.Add(name + "ffmpeg one-thread decode, ms per picture", theirSum * 1000 / count, "no aim", 3);
    figures.Add(name + "ours / ffmpeg, the sums of the turns", ourSum / theirSum, "no aim");
    // With noise nearly every block carries coefficients, and each is read
    // from the chip's codes, written again as an MPEG-4 code and
    // reconstructed, where libavcodec reads and reconstructs it once.
    figures.Add(name + "ours / ffmpeg", dvr::bench::Median(ratios), noise ? "aim: at most 3" : "aim: at most 2.5");
  }
  figures.PrintMedians();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const int quantiser = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 31) : 4;
  const int core = dvr::bench::StayOnThisCore();
  std::printf("D1 %dx%d, %d pictures, quantiser %d, key every %d, on core %d\n", kW, kH, count, quantiser, kGop,
              core);
  bool ok = true;
  if (argc <= 3 || std::atoi(argv[3]) == 0) ok = Run(count, quantiser, false) && ok;
  if (argc <= 3 || std::atoi(argv[3]) != 0) ok = Run(count, quantiser, true) && ok;
  return ok ? 0 : 1;
}
