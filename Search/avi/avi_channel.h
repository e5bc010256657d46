#pragma once
// One camera channel's state during an AVI export.
#include <filesystem>
#include <memory>
#include <vector>

#include "avi_converter.h"

namespace dvr::avi {

struct CAviConverter::Channel {
  std::unique_ptr<AviHandle> file;
  int fileNumber = 0;
  // The format of the last frame read.
  bool hasFormat = false;
  int width = 0, height = 0;
  uint32_t dataLength = 0;
  uint32_t kind = 0;
  uint8_t rate = 0;
  // Pacing: the average rate, frames written in the second of the last one written.
  float averageRate = 0;
  int writtenThisSecond = 0;
  int lastSecond = 0;
  // Codecs opened for this format; the key-frame gate of the open file.
  bool codecOpen = false;
  bool gateOpen = false;
  // Sound: the time range of the open file's frames, the audio files paired
  // by name and the times where the sound's rate changes (used from the back).
  bool newRange = true;
  SYSTEMTIME rangeStart{}, rangeEnd{};
  std::vector<std::filesystem::path> audioIndex, soundFiles;
  std::vector<SYSTEMTIME> splitTimes;
};

}  // namespace dvr::avi
