#pragma once
// The frames the viewer sends on a dial-up link: one per request kind, built
// from the engine's request values, and the block acknowledgement. Command
// bytes are not escaped; every frame is STX 'C', three type bytes, the data,
// ETX LF.
#include <cstdint>
#include <string>
#include <vector>

namespace dvr::client {

// Request kinds of the link (`m_modemRequest`).
inline constexpr uint8_t kModemLogin = 0;
inline constexpr uint8_t kModemCameraMask = 1;
inline constexpr uint8_t kModemLive = 2;
inline constexpr uint8_t kModemPtz = 3;
inline constexpr uint8_t kModemIndex = 4;
inline constexpr uint8_t kModemRecord = 5;
inline constexpr uint8_t kModemPlayback = 6;
inline constexpr uint8_t kModemClose = 7;

struct ModemRequestValues {
  uint8_t kind = kModemLogin;
  std::string userId, password;  // the first 10 characters of each go out
  bool remoteSearch = false;
  uint32_t sliderPosition = 0;
  uint32_t visiblePanes = 0;  // low 16 bits go out
  uint8_t ptzCamera = 1, ptzCode = 0, ptzPress = 0;
  uint32_t recordIndex = 0;
  uint8_t playCode = 0;
  uint32_t seekPosition = 0;
};

// The whole frame of a request; empty for a kind outside 0-7.
std::vector<uint8_t> BuildModemCommand(const ModemRequestValues& v);
// 02 'C' 85 80 06 03 0A.
const std::vector<uint8_t>& ModemAckFrame();
// Kinds whose sending stops the playout (login, camera mask, index list,
// record select, playback stop and seek).
bool ModemCommandStopsPlayout(uint8_t kind, uint8_t playCode);

}  // namespace dvr::client
