// The search program's playback against ffmpeg in the same run:
//  - playback at speed setting 3 (as fast as frames can be shown) of a box of
//    recorded D1 MPEG-4 frames (704 x 480, key frame every 15), from reading
//    each record to the 32-bit picture in its pane (handed to the screen as
//    the window's view does: see ScreenView), in frames per second
//    against ffmpeg decoding the same frames with one thread (and, for
//    reference, ffmpeg decoding and converting them to 32-bit pixels);
//  - the jump to a minute's first picture (a click in the minute grid while
//    paused, then one step), against ffmpeg decoding that picture's group.
// The box is written once into a scratch machine root; both sides read it
// from the page cache. CPU time of both sides, best of the rounds.
// Usage: playback_bench [frames=3000] [rounds=3]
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

#include "codec/velmar_codec.h"
#include "figure.h"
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

// CPU seconds of this process (a busy machine lengthens the wall time of both sides unevenly).
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
double Seconds(SteadyClock::time_point since) {
  return std::chrono::duration<double>(SteadyClock::now() - since).count();
}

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
  }
  void PostNotice() override {}
  int drawn = 0, handedOver = 0;

 private:
  void Copy(const PaneImage& p) {
    const int w = std::min(p.dest.w, kDisplayWidth), h = std::min(p.dest.h, kDisplayHeight);
    for (int y = 0; y < h && y < p.height; ++y) {
      const int row = p.bottomUp ? p.height - 1 - y : y;
      std::memcpy(&display_[size_t(y) * kDisplayWidth * 4], p.pixels + size_t(row) * size_t(p.width) * 4,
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
    row.ms = int64_t(k) * 1000 / kFps;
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
    const int ms = k * 1000 / kFps;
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

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(100, std::atoi(argv[1])) : 3000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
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

  double ours = 1e300, ffmpeg = 1e300, ffmpeg_rgb = 1e300, decoder = 1e300;
  double jump = 1e300, jump_wall = 1e300, group = 1e300;
  int shown = 0, handedOver = 0;
  for (int round = 0; round < rounds; ++round) {
    {
      Session s(root);
      s.model.OnSpeedSlider(3);
      s.model.OnPlayButton(kIdPlay);
      CPlaybackEngine& e = s.model.engine();
      const double start = CpuNow();
      while (e.position() < e.playList().count()) e.PlayStep();
      ours = std::min(ours, CpuNow() - start);
      shown = s.view.drawn;
      handedOver = s.view.handedOver;
    }
    // Our Decoder alone on the frames in memory: what playback adds beyond it.
    {
      DecoderHandle d(CreateDecoder(1));
      d->Open(kW, kH, kPictureBgrx, 1);
      std::vector<uint8_t> out(size_t(kW) * kH * 4);
      const double start = CpuNow();
      for (const auto& p : recorded.pictures) d->Decode(p.data(), out.data(), uint32_t(p.size()));
      decoder = std::min(decoder, CpuNow() - start);
    }
    ffmpeg = std::min(ffmpeg, FfmpegSeconds(stream, ""));
    ffmpeg_rgb = std::min(ffmpeg_rgb, FfmpegSeconds(stream, "-pix_fmt bgr0"));

    // The jump to minute 1's first picture.
    {
      Session s(root);
      s.model.OnPlayButton(kIdPause);
      const double start = CpuNow();
      const auto wall = SteadyClock::now();
      s.model.OnMinuteClick(1);
      s.model.OnPlayButton(kIdNext);
      s.model.engine().PlayStep();
      jump = std::min(jump, CpuNow() - start);
      jump_wall = std::min(jump_wall, Seconds(wall));
    }
    // ffmpeg: the group of minute 1's first frame, from its key frame.
    size_t first = 0;
    while (first < recorded.entries.size() && recorded.entries[first].time.wMinute < 1) ++first;
    size_t key = first;
    while (key > 0 && !recorded.keys[key]) --key;
    size_t end = first + 1;
    while (end < recorded.entries.size() && !recorded.keys[end]) ++end;
    const fs::path g = root / "group.m4v";
    WriteStream(g, recorded, key, end);
    group = std::min(group, FfmpegSeconds(g, ""));
  }
  if (ffmpeg <= 0 || ffmpeg > 1e299) {
    std::printf("ffmpeg did not run\n");
    fs::remove_all(root);
    return 1;
  }
  std::printf("%d frames shown, %d pictures handed to the screen\n", shown, handedOver);
  std::printf("CPU seconds: ours %.3f, ffmpeg %.3f, ffmpeg converting %.3f, our decoder alone %.3f\n",
              ours, ffmpeg, ffmpeg_rgb, decoder);
  bench::PrintFigure("playback at speed setting 3, fps", count / ours, "no aim", 1);
  bench::PrintFigure("ffmpeg decoding the same frames with one thread, fps", count / ffmpeg, "no aim", 1);
  bench::PrintFigure("playback fps / ffmpeg decoding fps", ffmpeg / ours, "at least 0.8");
  bench::PrintFigure("playback fps / ffmpeg decoding and converting to 32-bit pixels fps", ffmpeg_rgb / ours, "no aim");
  bench::PrintFigure("our decoder alone on the frames in memory / playback, fps", ours / decoder, "no aim");
  bench::PrintFigure("jump to a minute's first picture / ffmpeg decoding its group, CPU", jump / group,
                     "at most 1.5");
  bench::PrintFigure("jump to a minute's first picture, ms", jump_wall * 1000, "goal under 50", 1);
  fs::remove_all(root);
  return 0;
}
