#pragma once
// Payload records of the viewer protocol and the server's connection table.
#include <cstdint>

#include "base/systemtime.h"

namespace dvr::net {

#pragma pack(push, 1)
struct ServerNameInfo {
  uint32_t size = sizeof(ServerNameInfo);
  char server_name[64] = {};
  char camera_name[16][32] = {};
};
static_assert(sizeof(ServerNameInfo) == 580);

struct VideoLossNotice {
  uint32_t code = 0;    // 301 lost, 302 back
  uint32_t camera = 0;  // 1..16
  SYSTEMTIME time{};
};
static_assert(sizeof(VideoLossNotice) == 24);

struct AlarmNotice {
  uint32_t camera = 0;  // 0..15
  SYSTEMTIME time{};
};
static_assert(sizeof(AlarmNotice) == 20);

// One slot of the table the recorder shows in its connection list.
struct ConnListInfo {
  uint32_t in_use = 0;
  char address[64] = {};
  char login_id[16] = {};
  uint32_t port = 0;
};
static_assert(sizeof(ConnListInfo) == 88);
#pragma pack(pop)

constexpr int kSlotCount = 63;
constexpr uint32_t kConnListBytes = kSlotCount * sizeof(ConnListInfo);
static_assert(kConnListBytes == 5544);

}  // namespace dvr::net
