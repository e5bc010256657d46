#pragma once
// The texts of an event log: the lines of a language text file, a log line
// composed from one of them, and the 16 colours of the log lists.
//
// Text files come from outside: lines are read bounded, and a text is never
// used as a format. Only its integer conversions ("%d", "%2d", "%02d", ...)
// take the caller's numbers, in order; every other '%' stays as it is.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/systemtime.h"

namespace dvr::logtext {

inline constexpr size_t kTextMax = 259;  // bytes kept of one text line

// The first `count` lines of a text file. A line ends at LF or CR LF (the
// ending is not kept) and is cut to kTextMax bytes; lines the file lacks are
// empty. `opened` tells whether the file could be read at all.
std::vector<std::string> ReadLogTexts(const std::filesystem::path& file, size_t count, bool* opened = nullptr);

// "[hh:mm:ss]" + text, its integer conversions taking `numbers` in order (a
// conversion past the last number stays text), cut to `max_bytes`.
std::string ComposeLogLine(const SYSTEMTIME& t, std::string_view text, std::span<const int> numbers,
                           size_t max_bytes);

// The lists' palette as 0x00BBGGRR: 0 black, 1 white, ... 13 blue, 15 aqua;
// an index outside 0-15 gives black.
uint32_t LogPaletteColour(int index);

}  // namespace dvr::logtext
