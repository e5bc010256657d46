#pragma once
// Marking a still picture before it is saved: all a program that only saves
// marked pictures needs of the watermark library.
#include <cstddef>
#include <cstdint>

// `in` is a whole 24-bit bitmap file image of `size` bytes; `out` has room
// for `size` bytes. Writes the headers and the marked pixel data (54 + L
// bytes) to `out` and answers 1; answers 0, writing nothing, when `in` is not
// such an image or `size` is below 54 + L.
int WM_DrawWaterMarkBuffer(uint8_t* out, const uint8_t* in, size_t size);
