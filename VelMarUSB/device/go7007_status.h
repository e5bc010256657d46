#pragma once
// Status codes every operation of the encoder chip device shares.
#include <cstdint>

namespace dvr::usb {

inline constexpr std::uint32_t kGoOk = 0;
inline constexpr std::uint32_t kGoFailed = 1;          // a command failed; start refused by the decoder
inline constexpr std::uint32_t kGoNoBlock = 2;         // no configuration block; no place for the device
inline constexpr std::uint32_t kGoStopped = 1224;      // a stop that stopped a running encoder
inline constexpr std::uint32_t kGoNotRunning = 3072;
inline constexpr std::uint32_t kGoNoBlockA = 3073, kGoNoBlockB = 3074, kGoNoBlockC = 3075;
inline constexpr std::uint32_t kGoNotOpened = 3104;
inline constexpr std::uint32_t kGoNoInterface = 3105;
inline constexpr std::uint32_t kGoPortClosed = 3106;   // also: the init packet could not be written
inline constexpr std::uint32_t kGoTransferFailed = 3107;
inline constexpr std::uint32_t kGoReadFailed = 3108;
inline constexpr std::uint32_t kGoLengthMismatch = 3109;
inline constexpr std::uint32_t kGoWrongAnswer = 3111;
inline constexpr std::uint32_t kGoBadTable = 3124;     // decoder table empty, too long or malformed
inline constexpr std::uint32_t kGoNothing = 3264;
inline constexpr std::uint32_t kGoDelivered = 3265;

}  // namespace dvr::usb
