#pragma once
// The capture board library's functions of each PCI board family.
#include "board/board_types.h"
#include "board/capture_library.h"

namespace dvr::board {

// The model-prefix functions of a PCI family; nullptr for the others.
CaptureLibrary* VelMaR2DLibrary(BoardClass family);

}  // namespace dvr::board
