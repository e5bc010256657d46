// Request states to the header bytes they send, and the page filter.
#include <gtest/gtest.h>

#include <cstring>

#include "viewer/requests.h"

namespace dvr::client {
namespace {

using namespace net;

std::vector<uint8_t> Bytes(const NetHeader& h) {
  const auto* p = reinterpret_cast<const uint8_t*>(&h);
  return {p, p + sizeof h};
}

TEST(Requests, ImageStatesToHeaderWords) {
  struct Case {
    const char* name;
    ImageRequest r;
    std::vector<std::pair<int, uint32_t>> words;  // word number, value
  };
  ImageRequest login;
  login.mask = 0xFFFF;
  login.userId = "admin";
  login.password = "1234";
  ImageRequest select{.state = 1, .mask = 0x00F0};
  ImageRequest playStart{.state = 1, .mask = 1, .remoteSearch = true, .sliderPosition = 470, .recordIndex = 9};
  ImageRequest live{.state = 2, .mask = 0x8001};
  ImageRequest ptz{.state = 3, .mask = 0xFFFF, .ptzCamera = 16, .ptzCode = 17, .ptzPress = 1};
  ImageRequest index{.state = 4, .mask = 3};
  ImageRequest seek{.state = 5, .mask = 1, .recordIndex = 2, .playCode = PLAY_SEEK, .seekPosition = 500};
  ImageRequest start{.state = 5, .mask = 1, .recordIndex = 2, .playCode = PLAY_START, .seekPosition = 500};
  const Case cases[] = {
      {"login", login, {{1, NETCMD_LOGIN}, {2, 0xFFFF}, {3, 0x696D6461}, {4, 0x6E}, {7, 0x34333231}, {8, 0}}},
      {"select", select, {{1, NETCMD_PLAYMODE}, {2, 0xF0}, {3, NETSUB_SELECT}, {5, 0}, {6, 0}}},
      {"play start", playStart, {{1, NETCMD_PLAYMODE}, {3, NETSUB_PLAYSTART}, {5, 470}, {6, 9}}},
      {"live", live, {{1, NETCMD_LIVE}, {2, 0x8001}, {3, 0}}},
      {"ptz", ptz, {{1, NETCMD_PTZ}, {3, 0x10110100}, {4, 0}}},
      {"index", index, {{1, NETCMD_RECORD}, {2, 3}, {3, NETSUB_INDEX}}},
      {"seek", seek, {{1, NETCMD_RECORD}, {3, NETCMD_FRAME}, {4, PLAY_SEEK}, {5, 500}, {6, 2}}},
      {"start", start, {{1, NETCMD_RECORD}, {3, NETCMD_FRAME}, {4, PLAY_START}, {5, 0}, {6, 2}}},
  };
  for (const Case& c : cases) {
    const NetHeader h = BuildImageRequest(c.r);
    EXPECT_TRUE(h.Valid()) << c.name;
    EXPECT_EQ(h.length, 0u) << c.name;
    for (auto [w, v] : c.words) EXPECT_EQ(h.Word(w), v) << c.name << " word " << w;
  }
  // The ID and password are the 16 bytes each, not a longer text.
  login.userId = "0123456789ABCDEFGH";
  const auto b = Bytes(BuildImageRequest(login));
  EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 28), "0123456789ABCDEF");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 28)), "1234");
  // A PTZ request falls back to live once sent; other states stay.
  for (uint8_t s = 0; s <= 5; ++s) EXPECT_EQ(StateAfterSend(s), s == 3 ? 2 : s);
}

TEST(Requests, AudioStatesToHeaderWords) {
  struct Case {
    AudioRequest r;
    uint32_t command, mask, sub, code;
  };
  const Case cases[] = {
      {{.state = 0, .visiblePanes = 0xF}, NETCMD_AUDIO, 0xF, NETSUB_AUDIO_FORMAT, 0},
      {{.state = 1, .visiblePanes = 0xF}, NETCMD_AUDIO, 0xF, NETSUB_AUDIO_STOP, 0},
      {{.state = 2, .visiblePanes = 1}, NETCMD_AUDIO, 1, NETSUB_AUDIO_ENABLE, AUDIO_ON},
      // Recorded sound: in the one-pane layout the first pane's camera bit.
      {{.state = 5, .visiblePanes = 1, .recordedAudio = true, .onePane = true, .firstPaneCamera = 5},
       NETCMD_RECAUDIO, 0x20, NETSUB_AUDIO_ENABLE, AUDIO_ON},
      {{.state = 5, .visiblePanes = 0xF, .recordedAudio = false, .onePane = false, .firstPaneCamera = 5},
       NETCMD_RECAUDIO, 0xF, 0, 0},
  };
  for (const Case& c : cases) {
    const NetHeader h = BuildAudioRequest(c.r);
    EXPECT_EQ(h.command, c.command);
    EXPECT_EQ(h.mask, c.mask);
    EXPECT_EQ(h.sub, c.sub);
    EXPECT_EQ(h.code, c.code);
  }
}

TEST(Requests, PageFilterLeavesOutCamerasShownOnlyOffThePage) {
  std::array<CPaneSlot, kPaneCount> panes;
  std::array<uint8_t, kPaneCount> onPage{}, record{};
  std::array<uint32_t, kCameraCount> wanted{};
  for (int p = 0; p < kPaneCount; ++p) panes[size_t(p)].Set(0, p);
  for (int p = 0; p < 4; ++p) onPage[size_t(p)] = 1;
  record[9] = 1;        // marked for recording: kept
  wanted[10] = 1;       // awaited by the site dialog: kept
  panes[12].Set(1, 12); // another server's pane
  panes[4].Set(0, 2);   // camera 2 also shown off the page: its bit goes too
  const PaneFilterInput in{&panes, &onPage, &record, &wanted};
  // Kept: cameras on the page (0, 1, 3; camera 2 is shown off it too),
  // camera 4 (in no pane), 9 and 10, and 12 (shown only for server 1).
  const uint32_t want = (1u << 0) | (1u << 1) | (1u << 3) | (1u << 4) | (1u << 9) | (1u << 10) | (1u << 12);
  EXPECT_EQ(PageFilter(0xFFFF, 0, in), want);
  EXPECT_EQ(PageFilter(0xFFFF, 1, in), 0xFFFFu & ~(1u << 12));
}

TEST(Requests, FirstBitNumber) {
  const std::pair<uint32_t, int> cases[] = {{0, -1},     {1, 1},       {0x0C, 3},     {0x8000, 16},
                                            {0x10000, -1}, {0x18000, 16}, {0xFFFF0002, 2}};
  for (auto [mask, number] : cases) EXPECT_EQ(FirstBitNumber(mask), number) << std::hex << mask;
}

}  // namespace
}  // namespace dvr::client
