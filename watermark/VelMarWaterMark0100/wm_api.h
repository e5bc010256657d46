#pragma once
// The watermark library's calls. Each builds and frees its own working image:
// calls from several threads share nothing.
#include <cstddef>
#include <cstdint>

#include "VelMarWaterMark0100/wm_buffer.h"
#include "VelMarWaterMark0100/wm_embed.h"
#include "VelMarWaterMark0100/wm_format.h"
#include "VelMarWaterMark0100/wm_region.h"

// 1; the library needs no setting up.
int VelMarWaterMarkInitialize();
// Does nothing.
void VelMarWaterMarkDestroy();

// Checks the bitmap file image `in` (`size` bytes). Answers 1 when pixels fail
// the mark: then `region` (when given) becomes the changed rectangles and the
// L pixel bytes, failing pixels painted white, go to `out`. Answers 0 without
// touching `out` or `region` when nothing failed, when `in` is not a 24-bit
// bitmap image or when `outCapacity` is below L. `progress` gets the notices
// of wm_format.h.
int WM_CheckingWaterMark(uint8_t* out, size_t outCapacity, const uint8_t* in, size_t size,
                         CWaterMarkRegion* region, const dvr::wm::WmProgress& progress = {});

// Marks the bitmap file at `path` in place: the new file replaces the old in
// one step, with the old one's permissions. Answers 0, leaving the file as it
// was and no other file behind, when it cannot be read, is not a 24-bit
// bitmap, is read-only or may not be written, or cannot be replaced.
int WM_DrawWaterMark(const char* path);
