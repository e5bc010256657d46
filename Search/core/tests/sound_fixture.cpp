/*
 * Writes a camera's sound index as a head followed by one-second blocks, with a data file that
 * holds only a four-byte tag, so tests can look up times and offsets without real sound.
 */
#include "sound_fixture.h"

#include <fstream>

namespace dvr::search::testing {

void WriteSoundSet(const std::filesystem::path& index, const std::filesystem::path& data, const SYSTEMTIME& first,
                   int blocks, int channel, uint32_t claimed) {
  using audio::PackTime;
  std::vector<audio::AudioIdxEntry> entries;
  const int64_t start = UnixMsFromSystemTime(first);
  for (int k = 0; k < blocks; ++k) {
    const SYSTEMTIME at = SystemTimeFromUnixMs(start + int64_t{k} * 1000);
    const SYSTEMTIME end = SystemTimeFromUnixMs(start + int64_t{k + 1} * 1000);
    // Blocks join without gaps: block 2 starts at byte 16000, and its end time is block 3's start.
    entries.push_back(audio::AudioIdxEntry{uint32_t(k) * 8000, 8000, PackTime(at), PackTime(end)});
  }
  audio::AudioIdxHeader head{};
  head.magic = audio::kAudioIndexMagic;
  // UINT32_MAX means no claim, so the true count is written.
  head.blocks = claimed == UINT32_MAX ? uint32_t(blocks) : claimed;
  head.channel = uint8_t(channel);
  head.firstBlock = PackTime(first);
  // Without blocks there is no back() to read.
  head.lastBlock = blocks > 0 ? entries.back().end : PackTime(first);
  std::filesystem::create_directories(index.parent_path());
  std::ofstream out(index, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(&head), sizeof head);
  out.write(reinterpret_cast<const char*>(entries.data()), std::streamsize(entries.size() * sizeof entries[0]));
  std::ofstream(data, std::ios::binary | std::ios::trunc) << "RIFF";
}

}  // namespace dvr::search::testing
