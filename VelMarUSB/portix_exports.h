#pragma once
// The USB capture library's exports, over the process's library (one box
// per process). Results named bl_ are 1 or 0, dw_ likewise, no_ nothing.
// The colour controls take the decoder's register value as a byte (signed
// values as their two's complement) and return 1 when written or when no
// box is open.
#include <cstdint>

namespace dvr::usb {

int PORTIX_bl_VeLTBDSearch();
int PORTIX_bl_VeLTBDDetailInfo(std::uintptr_t window);
int PORTIX_bl_BoardOpen();
int PORTIX_dw_BoardInit();
void PORTIX_no_BoardTableSet(const std::uint32_t* table);
int PORTIX_bl_BoardStart();
int PORTIX_bl_LockWait4GetImageAddr(std::uint8_t** stream, std::uint32_t* size, std::uint8_t** image,
                                    std::uint8_t* key, double* time);
void PORTIX_no_UnLockWait4GetImageAddr();
void PORTIX_no_BoardStop();
void PORTIX_no_BoardClose();
int PORTIX_bl_CAMERA_SIGNAL();
int PORTIX_bl_ForceKeyFrame();

int PORTIX_bl_BRIGHTNESSControl(std::uint8_t value);
int PORTIX_bl_CONTRASTControl(std::uint8_t value);
int PORTIX_bl_SHARPNESSControl(std::uint8_t value);
int PORTIX_bl_SATURATIONUControl(std::uint8_t value);
int PORTIX_bl_SATURATIONVControl(std::uint8_t value);
int PORTIX_bl_HUEControl(std::uint8_t value);

}  // namespace dvr::usb
