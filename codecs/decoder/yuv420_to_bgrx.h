// Planar 4:2:0 video-range YUV (BT.601) to 32-bit B G R X pixels (full
// range, X = 255): the playback's decoded MPEG-4 pictures take this path once
// per frame. Two rows share each chroma row's products, and 32 pixels go
// through one AVX-512 step (16 through one AVX2 step where AVX-512 is
// missing); libswscale's SSSE3 path spent about a quarter of a D1 playback
// on it. Within 3 levels of libswscale's result; every path gives the same
// pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dvr {

struct Yuv420Source {
  const std::uint8_t* y;
  const std::uint8_t* u;
  const std::uint8_t* v;
  std::ptrdiff_t yStride, uStride, vStride;
};

// The row paths, narrowest first.
enum class Yuv420Path { kPlain, kAvx2, kAvx512 };

// Whether this machine runs `path`.
bool Yuv420PathRuns(Yuv420Path path);

// True where a vectorised path runs (AVX2 at least); elsewhere callers keep
// libswscale, which is faster than the plain loop.
bool Yuv420ToBgrxFast();

// width x height pixels into `out`, whose rows are `outStride` bytes apart
// (negative: the first row of the picture is the last in memory), through
// the widest path the machine runs.
void Yuv420ToBgrx(const Yuv420Source& src, int width, int height, std::uint8_t* out, std::ptrdiff_t outStride);
// The same through `path`, which the machine must run (tests).
void Yuv420ToBgrx(const Yuv420Source& src, int width, int height, std::uint8_t* out, std::ptrdiff_t outStride,
                  Yuv420Path path);

// One pixel, as every path computes it (tests).
void Yuv420PixelToBgrx(int y, int u, int v, std::uint8_t* out);

}  // namespace dvr
