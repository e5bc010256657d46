#pragma once
// The two data files the USB capture library reads from the Windows folder,
// made up here for the simulated box (they carry no real chip's or
// decoder's settings): the chip init file "PortixIn.bin" with its five
// sections, and the decoder table "tw9903.snr" for the decoder model.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/status.h"

namespace dvr::sim {

std::vector<std::uint8_t> SyntheticInitFile();
// Entries of 16 bytes behind a 6-byte head (type 3, address 0x88, count):
// the input selector (register 2, 0x44) and the colour registers at their
// neutral values among them.
std::vector<std::uint8_t> SyntheticDecoderTable();
// Writes both into `windowsDir` (created when missing).
Status WriteUsbBoxFiles(const std::filesystem::path& windowsDir);

}  // namespace dvr::sim
