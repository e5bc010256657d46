#pragma once
// What the box's camera sees where the scenario puts motion, beyond the
// shared pictures' flickering checkerboard: fine grain that is new in every
// picture, as a moving scene's texture is, so that the encoder chip has real
// detail to spend its bit rate on. Deterministic: the same picture number
// gives the same grain.
#include <cstdint>

#include "scenario/scenario.h"

namespace dvr::sim {

inline constexpr int kGrainAmplitude = 8;  // luma steps either way

// Adds the grain of picture `number` to the luma of a UYVY picture of
// width x height inside `motion` (pixels of the full picture, 704 wide and
// `full_height` high).
void AddMovingGrain(std::uint8_t* uyvy, int width, int height, const Rect& motion, int full_height,
                    std::uint32_t number);

}  // namespace dvr::sim
