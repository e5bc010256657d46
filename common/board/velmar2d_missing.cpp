// Built without the capture board library: no PCI family can be reached.
#include "board/velmar2d_library.h"

namespace dvr::board {

CaptureLibrary* VelMaR2DLibrary(BoardClass) { return nullptr; }

}  // namespace dvr::board
