#pragma once
// The boards' FPGA configuration image: a 12-byte head ("VLMF", model,
// version, reserved, payload length), the payload, and a CRC-32 of all that
// precedes it. The payload is a fixed sequence per model, so the FPGA can
// refuse a damaged byte as soon as it arrives.
#include <cstdint>
#include <vector>

namespace velmar2d {

inline constexpr uint32_t kFpgaPayloadBytes = 1024;
inline constexpr uint32_t kFpgaHeadBytes = 12;

inline uint8_t FpgaPayloadByte(uint32_t model, uint32_t i) {
  uint32_t x = (i + 1) * 2654435761u ^ (model + 1) * 40503u;
  x ^= x >> 13;
  x *= 0x5bd1e995u;
  return static_cast<uint8_t>(x >> 24);
}

inline uint32_t Crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

inline std::vector<uint8_t> BuildFpgaImage(uint32_t model) {
  std::vector<uint8_t> image = {'V', 'L', 'M', 'F', static_cast<uint8_t>(model), 1, 0, 0};
  for (int i = 0; i < 4; ++i) image.push_back(static_cast<uint8_t>(kFpgaPayloadBytes >> (8 * i)));
  for (uint32_t i = 0; i < kFpgaPayloadBytes; ++i) image.push_back(FpgaPayloadByte(model, i));
  const uint32_t crc = Crc32(image.data(), image.size());
  for (int i = 0; i < 4; ++i) image.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  return image;
}

}  // namespace velmar2d
