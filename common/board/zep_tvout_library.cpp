// The TV-out board over the overlay board library.
#include "VelMaRDLL/zep_exports.h"
#include "board/tvout_board.h"

namespace dvr::board {
namespace {

// Shared by OsdSet and OsdClear so that both name the same position, x 0 and y 30; a position
// changed in only one of them would clear a different place from the one written.
zep::ZepOsdRecord LabelRecord(const char* text, uint32_t length) {
  zep::ZepOsdRecord record{};
  record.x = 0;
  record.y = 30;
  record.length = length;
  record.text = text;
  return record;
}

// Adapts the library's exports to TvOutLibrary by filling in the constant arguments, so callers
// pass only what varies. It has no data members, and a label record lives only for the call that
// uses it.
class ZepTvOutLibrary final : public TvOutLibrary {
 public:
  uint32_t VeLTBDSearch(uint32_t result[2]) override { return ZEP16Lite_dw_VeLTBDSearch(result); }
  uint32_t VeLTBDDetailInfo(uint8_t detail[40]) override {
    return ZEP16Lite_dw_VeLTBDDetailInfo(0, detail);
  }
  uint32_t DrvHanOpen(uint32_t window) override { return ZEP16Lite_dw_DrvHanOpen(0, window); }
  uint32_t DrvHanClose() override { return ZEP16Lite_dw_DrvHanClose(0); }
  uint32_t DeviceInit() override { return ZEP16Lite_dw_DEVICE_INIT(0, 6, 0, 0, 0, 21); }
  uint32_t OverlayStart(uint32_t address, uint32_t pitch) override {
    return ZEP16Lite_dw_OVERLAY_START(0, 7, 0, address, pitch, 20);
  }
  uint32_t OverlayStop() override { return ZEP16Lite_dw_OVERLAY_STOP(0, 8, 0, 0, 0, 20); }
  uint32_t Colour(uint32_t code, uint32_t camera, uint32_t value) override {
    // Each code has its own export and is also passed as an argument, so the two must stay
    // matched. Code 11, camera 3, value 80 becomes ZEP16Lite_dw_BRIGHT(0, 11, 3, 0, 80, 21).
    switch (code) {
      case 11: return ZEP16Lite_dw_BRIGHT(0, 11, camera, 0, value, 21);
      case 12: return ZEP16Lite_dw_CONTRAST(0, 12, camera, 0, value, 21);
      case 13: return ZEP16Lite_dw_HUE(0, 13, camera, 0, value, 21);
      case 14: return ZEP16Lite_dw_SAT_U(0, 14, camera, 0, value, 21);
      case 15: return ZEP16Lite_dw_SAT_V(0, 15, camera, 0, value, 21);
      // An unknown code reports failure without reaching the library.
      default: return 0;
    }
  }
  uint32_t TvOut(uint32_t camera) override { return ZEP16Lite_dw_TVOUT(0, camera); }
  uint32_t ModeSelect(uint32_t mode, const uint32_t channel_map[16]) override {
    return ZEP16Lite_dw_MODE_SEL(0, 1911, 0, mode, channel_map, 0);
  }
  uint32_t OsdSet(const char* text, uint32_t length) override {
    const zep::ZepOsdRecord record = LabelRecord(text, length);
    return ZEP16Lite_dw_OSDSET(&record);
  }
  uint32_t OsdClear(const char* text, uint32_t length) override {
    const zep::ZepOsdRecord record = LabelRecord(text, length);
    return ZEP16Lite_dw_OSDCLEAR(&record);
  }
};

}  // namespace

std::unique_ptr<TvOutLibrary> MakeZepTvOutLibrary() { return std::make_unique<ZepTvOutLibrary>(); }

}  // namespace dvr::board
