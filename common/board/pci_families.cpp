/*
 * Passes the calls that only some PCI families offer to the capture library, reached through the
 * base class, and returns its answers unchanged.
 */
#include "board/pci_families.h"

namespace dvr::board {

int CDirectorTorva::TVOUT(uint32_t camera) {
  // A camera out of range gives 0 without a library call.
  return ValidCamera(camera) ? library().bl_TVOUT(camera) : 0;
}

uint32_t CDirectorOsd::LiveVideoShape(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return library().dw_LiveVideoShape(a, b, c, d);
}
uint32_t CDirectorOsd::LiveVideoTransferON(uint32_t a, uint32_t b, uint32_t c) {
  return library().dw_LiveVideoTransferON(a, b, c);
}
void CDirectorOsd::LiveVideoTransferOFF() { library().no_LiveVideoTransferOFF(); }
int CDirectorOsd::OSDRAM_WRITEA(uint32_t mode) { return library().bl_OSDRAM_WRITEA(mode); }
int CDirectorOsd::OSDRAM_WRITEB(uint32_t chip, uint32_t line, const char* text) {
  // Null text is refused with 0; chip and line are left for the library to judge.
  if (text == nullptr) return 0;
  return library().bl_OSDRAM_WRITEB(chip, line, text);
}
int CDirectorOsd::OSDCOLOR_UPDATE(uint32_t chip, uint32_t reg, uint32_t value, uint32_t reserved) {
  return library().bl_OSDCOLOR_UPDATE(chip, reg, value, reserved);
}
int CDirectorOsd::OSDRAM_UPDATE(uint32_t chip, uint32_t line_mask) {
  return library().bl_OSDRAM_UPDATE(chip, line_mask);
}

}  // namespace dvr::board
