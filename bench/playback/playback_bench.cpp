// The search program's playback against ffmpeg in the same run:
//  - playback at speed setting 3 (as fast as frames can be shown) of a box of
//    recorded D1 MPEG-4 frames (704 x 480, key frame every 15), from reading
//    each record to the 32-bit picture in its pane (handed to the screen as
//    the window's view does: see ScreenView), in frames per second
//    against ffmpeg decoding the same frames with one thread (and, for
//    reference, ffmpeg decoding and converting them to 32-bit pixels);
//  - two jumps to a minute while paused, each against libavcodec decoding, in
//    this process with one thread, the pictures the jump needs: a click in
//    the minute grid and a step, which shows the minute's first key frame
//    (one picture); and a click and a step back, which shows the minute's
//    first picture itself, here the worst place in its group: the last
//    before the next key frame (the recording began one frame into a
//    second), so the whole group of 15 is decoded to show it.
// The box is written once into a scratch machine root; both sides read it
// from the page cache. CPU time of both sides; in each round the playback
// is set against the mean of ffmpeg's decode just before and just after it
// (the machine's speed drifts). The whole benchmark, ffmpeg included, stays
// on the core it starts on, so that neither side gets a quieter core than
// the other on a busy machine. Each round prints its figures, then the
// median of the rounds follows.
// Usage: playback_bench [frames=3000] [rounds=5]
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "codec/velmar_codec.h"
#include "figure.h"
#include "process_cpu.h"
#include "turns.h"
#include "picture.h"
#include "profile/profile_file.h"
#include "search_model.h"
#include "settings/setup_store.h"

namespace fs = std::filesystem;
using namespace dvr;
using namespace dvr::search;

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kW = 704, kH = 480, kFps = 30, kKeyInterval = 15;
constexpr int kJumpsPerRound = 5;

// CPU seconds of this process (a busy machine lengthens the wall time of both sides unevenly).
double CpuNow() { return bench::OwnProcessCpuSeconds(); }

// The window's view, without the window: a pane that comes with a hold on
// its picture is kept (a later pane over the same place lets the earlier go),
// and the kept panes are copied into a display-sized picture, as drawing at
// 1:1 does, when the picture is handed to the screen: at most once a screen
// refresh (16 ms), as the window's view does. A pane without a hold is
// copied at once.
class ScreenView final : public PlaybackView {
 public:
  void ClearDisplay() override {
    kept_ = {};
    std::fill(display_.begin(), display_.end(), 0xC0);
  }
  void DrawPane(const PaneImage& p) override {
    ++drawn;
    if (!p.keep) return Copy(p);
    kept_ = p;
  }
  void Present() override {
    const auto now = SteadyClock::now();
    if (!kept_.keep || now < next_) return;
    next_ = now + std::chrono::milliseconds(16);
    Copy(kept_);
    kept_ = {};
    ++handedOver;
    handOvers.push_back({SteadyClock::now(), CpuNow()});
  }
  void PostNotice() override {}
  // A refresh has passed since the last hand-over: the next is not put off.
  void RefreshPassed() { next_ = {}; }
  int drawn = 0, handedOver = 0;
  struct HandOver {
    SteadyClock::time_point at;
    double cpu;
  };
  std::vector<HandOver> handOvers;

 private:
  void Copy(const PaneImage& p) {
    const int w = std::min(p.dest.w, kDisplayWidth), h = std::min(p.dest.h, kDisplayHeight);
    const uint8_t* pixels = p.Pixels();
    if (!pixels) return;
    for (int y = 0; y < h && y < p.height; ++y) {
      const int row = p.bottomUp ? p.height - 1 - y : y;
      std::memcpy(&display_[size_t(y) * kDisplayWidth * 4], pixels + size_t(row) * size_t(p.width) * 4,
                  size_t(std::min(w, p.width)) * 4);
    }
  }
  PaneImage kept_;
  SteadyClock::time_point next_{};
  std::vector<uint8_t> display_ = std::vector<uint8_t>(size_t(kDisplayWidth) * kDisplayHeight * 4);
};

class NullWindow final : public SearchView {
 public:
  void Message(const std::string& t, const std::string&, MessageIcon) override { std::printf("message: %s\n", t.c_str()); }
  void Changed(unsigned) override {}
  void SetWaitCursor(bool) override {}
  void EndDialog(int) override {}
  void Log(const std::string& t) override { std::printf("log: %s\n", t.c_str()); }
};

struct Recorded {
  std::vector<IdxEntry> entries;
  std::vector<std::vector<uint8_t>> pictures;  // the encoded pictures
  std::vector<bool> keys;
};

// Camera-like D1 frames (the simulated camera's picture with sensor noise
// over a moving textured field) encoded as the recorder does.
Recorded Encode(int count) {
  Recorded r;
  EncoderHandle enc(CreateEncoder(1));
  enc->SetOption(kKeyInterval);
  enc->Open(kW, kH, 20, kPictureUyvy, 1);
  std::vector<uint8_t> picture(size_t(kW) * kH * 2), out(1 << 20);
  std::mt19937 rng(7);
  uint32_t offset = kBoxHeaderSize;
  for (int k = 0; k < count; ++k) {
    sim::PictureRow row;
    row.camera = 1;
    row.frame = k;
    row.ms = int64_t(k + 1) * 1000 / kFps;
    row.full_height = 480;
    sim::DrawCameraPicture(row, kW, kH, picture.data());
    // Below the stamp band: a panning texture with sensor noise, as a camera's scene.
    for (int y = kH / 4; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const int luma = 40 + (((x + 2 * k) / 8 + y / 8) % 2) * 60 + y / 6 + int(rng() % 25);
        picture[(size_t(y) * kW + size_t(x)) * 2 + 1] = uint8_t(std::min(luma, 235));
      }
    uint32_t size = 0;
    uint8_t key = 0;
    const int token = enc->Encode(picture.data(), out.data(), out.size(), &size, &key, 0);
    enc->EndEncode(token);
    IdxEntry e{};
    // The recording began one frame into a second: each second's first
    // picture is the last of its group.
    const int ms = (k + 1) * 1000 / kFps;
    e.time = {2024, 5, 2, 14, 9, uint16_t(ms / 60000), uint16_t(ms / 1000 % 60), uint16_t(ms % 1000)};
    e.camera = 0;
    e.events = 1;
    e.width = kW;
    e.height = kH;
    e.recordLength = kFrameHeaderSize + size;
    e.offset = offset;
    offset += e.recordLength;
    r.entries.push_back(e);
    r.pictures.emplace_back(out.begin(), out.begin() + size);
    r.keys.push_back(key != 0);
  }
  return r;
}

template <typename T>
void WriteFile(const fs::path& p, const T* data, size_t bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(bytes));
}

// The store of one box on drive D: and the settings the search program reads.
void WriteStore(const fs::path& root, const Recorded& r) {
  const fs::path d = root / "drives" / "D" / "Imagebox", c = root / "drives" / "C";
  fs::create_directories(d);
  fs::create_directories(c);
  std::vector<uint8_t> data(kBoxHeaderSize, 0);
  BoxFileHeader head{};
  head.magic = kBoxMagic;
  head.version = 2;
  std::memcpy(data.data(), &head, sizeof head);
  for (size_t k = 0; k < r.entries.size(); ++k) {
    FrameHeader f{};
    f.codecKind = 1;
    f.keyFrame = r.keys[k];
    f.frameRate = kFps;
    std::snprintf(f.title, sizeof f.title, "Camera 1");
    const auto* h = reinterpret_cast<const uint8_t*>(&f);
    data.insert(data.end(), h, h + sizeof f);
    data.insert(data.end(), r.pictures[k].begin(), r.pictures[k].end());
  }
  WriteFile(d / "IMG00001.BOX", data.data(), data.size());
  BoxFileHeader index{};
  index.magic = kIndexMagic;
  index.version = 2;
  index.fileSize = kBoxIndexFileSize;
  index.recordCount = uint32_t(r.entries.size());
  index.lastIndex = index.recordCount - 1;
  index.lastEntry = r.entries.back();
  std::vector<uint8_t> idx(sizeof index + r.entries.size() * sizeof(IdxEntry));
  std::memcpy(idx.data(), &index, sizeof index);
  std::memcpy(idx.data() + sizeof index, r.entries.data(), r.entries.size() * sizeof(IdxEntry));
  WriteFile(d / "IMG00001.IDX", idx.data(), idx.size());
  const BoxListEntry list = MakeBoxListEntry('D', 1);
  WriteFile(c / "Imagebox.inx", &list, sizeof list);
  BoxCatalogRecord summary{};
  summary.head = index;
  summary.firstEntry = r.entries.front();
  WriteFile(c / "total.inx", &summary, sizeof summary);
  const SettingsLocation where{c, root, "Search"};
  ProfileFile f(where.SettingsFile());
  f.WriteInt(kSetupSection, kAutoExcuteKey, 0);
  CommonInfo common{};
  f.WriteStruct(kSetupSection, kCommonInfoKey, &common, sizeof common);
  ImageboxInfo info{};
  info.boxCount = 1;
  f.WriteStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info);
}

// ffmpeg's own real time (-benchmark) for decoding `stream`, 0 when it did not run.
double FfmpegSeconds(const fs::path& stream, const std::string& output) {
  const std::string cmd = "ffmpeg -hide_banner -nostdin -benchmark -threads 1 -c:v mpeg4 -f m4v -i '" +
                          stream.string() + "' -threads 1 -filter_threads 1 " + output + " -f null - 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  char line[1024];
  double cpu = 0;  // ffmpeg's own user and system time
  while (std::fgets(line, sizeof line, p)) {
    const char* u = std::strstr(line, "utime=");
    const char* k = std::strstr(line, "stime=");
    if (u && k) cpu = std::atof(u + 6) + std::atof(k + 6);
  }
  pclose(p);
  return cpu;
}

void WriteStream(const fs::path& p, const Recorded& r, size_t from, size_t to) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  for (size_t k = from; k < to; ++k)
    out.write(reinterpret_cast<const char*>(r.pictures[k].data()), std::streamsize(r.pictures[k].size()));
}

struct Session {
  explicit Session(const fs::path& root)
      : paths(root), setup(SettingsLocation{root / "drives" / "C", root, "Search"}, paths),
        model((setup.LoadSetup(nullptr), CSearchModel::Services{setup, RealClock(), nullptr, nullptr, nullptr, &view}),
              window) {
    model.Init({2024, 5, 2, 14, 12, 0, 0, 0});
    model.OnDayChosen(14, 0);
    model.OnRowDblClk(0);
    model.OnCameraHourDblClk(0, 10);
    model.engine().PlayStep();  // mode 2: the first picture
  }
  DirectoryStorePaths paths;
  CSearchSetup setup;
  ScreenView view;
  NullWindow window;
  CSearchModel model;
};

// libavcodec's MPEG-4 decoder with one thread, opened before anything is
// timed: the CPU seconds of decoding `pictures` in order.
class PlainDecoder {
 public:
  PlainDecoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    ctx_ = avcodec_alloc_context3(codec);
    ctx_->thread_count = 1;
    ok_ = avcodec_open2(ctx_, codec, nullptr) == 0;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~PlainDecoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&ctx_);
  }
  // 0 when a picture did not come out.
  double Seconds(const std::vector<const std::vector<uint8_t>*>& pictures) {
    std::vector<std::vector<uint8_t>> padded;
    for (const auto* p : pictures) {
      padded.emplace_back(*p);
      padded.back().resize(p->size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    }
    int out = 0;
    const double start = CpuNow();
    for (size_t i = 0; i < padded.size() && ok_; ++i) {
      packet_->data = padded[i].data();
      packet_->size = int(pictures[i]->size());
      if (avcodec_send_packet(ctx_, packet_) == 0)
        while (avcodec_receive_frame(ctx_, frame_) == 0) ++out;
    }
    const double seconds = CpuNow() - start;
    return out == int(pictures.size()) ? seconds : 0;
  }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  bool ok_ = false;
};

// One jump while paused: a click on minute 1, then the button `step`; timed
// up to the picture's hand-over to the screen (a step back is paced after it).
struct Jump {
  double cpu = 0, wall = 0;
  uint32_t shown = 0;  // the play-list entry the pane shows
  bool handedOver = false;
};
Jump JumpToMinute(const fs::path& root, int step) {
  Session s(root);
  s.model.OnPlayButton(kIdPause);
  s.view.RefreshPassed();
  const int before = s.view.handedOver;
  const double start = CpuNow();
  const auto wall = SteadyClock::now();
  s.model.OnMinuteClick(1);
  s.model.OnPlayButton(step);
  s.model.engine().PlayStep();
  Jump j;
  j.handedOver = s.view.handedOver > before;
  if (j.handedOver) {
    const ScreenView::HandOver& first = s.view.handOvers[size_t(before)];
    j.cpu = first.cpu - start;
    j.wall = std::chrono::duration<double>(first.at - wall).count();
  }
  j.shown = s.model.engine().paneEntry(0);
  return j;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1900, std::atoi(argv[1])) : 3000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::printf("on core %d\n", dvr::bench::StayOnThisCore());
  const fs::path root = fs::temp_directory_path() / ("playback_bench_" + std::to_string(getpid()));
  fs::create_directories(root);
  ::setenv("DVR_ROOT", root.c_str(), 1);
  std::printf("encoding %d D1 MPEG-4 frames (%dx%d, %d fps, key every %d)...\n", count, kW, kH, kFps, kKeyInterval);
  const Recorded recorded = Encode(count);
  WriteStore(root, recorded);
  const fs::path stream = root / "all.m4v";
  WriteStream(stream, recorded, 0, recorded.pictures.size());
  size_t bytes = 0;
  for (const auto& p : recorded.pictures) bytes += p.size();
  std::printf("%.1f KB a frame\n", bytes / 1024.0 / count);

  // What each jump needs: minute 1's first key frame alone, and the group
  // that ends at minute 1's first picture.
  size_t first = 0;
  while (first < recorded.entries.size() && recorded.entries[first].time.wMinute < 1) ++first;
  size_t key = first, next = first;
  while (key > 0 && !recorded.keys[key]) --key;
  while (next < recorded.entries.size() && !recorded.keys[next]) ++next;
  std::vector<const std::vector<uint8_t>*> keyFrame{&recorded.pictures[next]}, group;
  for (size_t k = key; k <= first; ++k) group.push_back(&recorded.pictures[k]);
  std::printf("minute 1 begins at frame %zu; its first key frame is frame %zu, its group begins at frame %zu\n",
              first, next, key);

  bench::Rounds figures;
  for (int round = 0; round < rounds; ++round, figures.NextRound()) {
    // ffmpeg before and after the playback: the machine's speed drifts, and
    // the playback is set against the mean of the two.
    const double ffmpegBefore = FfmpegSeconds(stream, "");
    double ours = 0;
    int shown = 0, handedOver = 0;
    {
      Session s(root);
      s.model.OnSpeedSlider(3);
      s.model.OnPlayButton(kIdPlay);
      CPlaybackEngine& e = s.model.engine();
      const double start = CpuNow();
      while (e.position() < e.playList().count()) e.PlayStep();
      ours = CpuNow() - start;
      shown = s.view.drawn;
      handedOver = s.view.handedOver;
    }
    const double ffmpegAfter = FfmpegSeconds(stream, "");
    const double ffmpeg = (ffmpegBefore + ffmpegAfter) / 2;
    const double ffmpegRgb = FfmpegSeconds(stream, "-pix_fmt bgr0");
    if (ffmpegBefore <= 0 || ffmpegAfter <= 0 || ffmpegRgb <= 0) {
      std::printf("ffmpeg did not run\n");
      fs::remove_all(root);
      return 1;
    }
    std::printf("round %d: %d frames shown, %d pictures handed to the screen; CPU seconds: ours %.3f, ffmpeg %.3f, "
                "ffmpeg converting %.3f\n",
                figures.rounds(), shown, handedOver, ours, ffmpeg, ffmpegRgb);
    figures.Add("playback at speed setting 3, fps", count / ours, "no aim", 1);
    figures.Add("ffmpeg decoding the same frames with one thread, fps", count / ffmpeg, "no aim", 1);
    figures.Add("playback fps / ffmpeg decoding fps", ffmpeg / ours, "at least 0.8");
    figures.Add("playback fps / ffmpeg decoding and converting to 32-bit pixels fps", ffmpegRgb / ours, "no aim");

    // The jumps, each against decoding what it needs.
    struct {
      const char* name;
      int step;
      const std::vector<const std::vector<uint8_t>*>* needs;
      size_t shows;
    } jumps[] = {{"jump to a minute's first key frame (click, step)", kIdNext, &keyFrame, next},
                 {"jump to a minute's first picture, the last of its group (click, step back)", kIdPrevious, &group,
                  first}};
    for (const auto& j : jumps) {
      // A few of each in a round (each in a program just started, the first
      // picture shown): their CPU summed on both sides; the middle one's
      // time, what a jump takes (the slowest's, a millisecond or so, moves by
      // a third from run to run with whatever else the host does), and the
      // slowest's for context.
      double ours = 0, reference = 0;
      std::vector<double> walls;
      for (int k = 0; k < kJumpsPerRound; ++k) {
        const Jump ourJump = JumpToMinute(root, j.step);
        PlainDecoder plain;
        const double decoding = plain.Seconds(*j.needs);
        if (ourJump.shown != j.shows || !ourJump.handedOver || decoding <= 0) {
          std::printf("%s: showed entry %u, not %zu (or handed nothing to the screen, or the reference did not "
                      "decode)\n",
                      j.name, ourJump.shown, j.shows);
          fs::remove_all(root);
          return 1;
        }
        ours += ourJump.cpu;
        reference += decoding;
        walls.push_back(ourJump.wall);
      }
      figures.Add(std::string(j.name) + ", pictures decoded", double(j.needs->size()), "no aim", 0);
      figures.Add(std::string(j.name) + " / libavcodec decoding those pictures, CPU", ours / reference,
                  "at most 1.5");
      figures.Add(std::string(j.name) + ", ms, the middle of " + std::to_string(kJumpsPerRound),
                  bench::Median(walls) * 1000, "at most 50", 2);
      figures.Add(std::string(j.name) + ", ms, the slowest of " + std::to_string(kJumpsPerRound),
                  *std::max_element(walls.begin(), walls.end()) * 1000, "no aim", 1);
    }
  }
  figures.PrintMedians();
  fs::remove_all(root);
  return 0;
}
