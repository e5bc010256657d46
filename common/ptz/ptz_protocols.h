#pragma once
// The protocol classes by index (see ptz_models.cpp for the index table).
// Classes are grouped by frame family; each builds its frames anew on every call.
#include <array>
#include <cstdint>
#include <memory>

#include "ptz/ptz_protocol.h"
#include "settings/ptz_info.h"  // kPtzModelCount

namespace dvr::ptz {

#define DVR_PTZ_PROTOCOL(Name, Kind)                                               \
  class Name : public CPtzProtocol {                                               \
   public:                                                                         \
    explicit Name(const PtzContext& c) : CPtzProtocol(PtzPortKind::Kind, c) {}     \
                                                                                   \
   protected:                                                                      \
    int Run(const PtzRequest& r) override;                                         \
  };

// Text commands.
DVR_PTZ_PROTOCOL(CPtzPanasonicWvcs850, Base)
DVR_PTZ_PROTOCOL(CPtzKalatelKtd312, Base)
DVR_PTZ_PROTOCOL(CPtzLgLpta100, Base)
DVR_PTZ_PROTOCOL(CPtzDongyangDy255rxb, Base)
DVR_PTZ_PROTOCOL(CPtzAcs, Base)
DVR_PTZ_PROTOCOL(CPtzCanonVcc4, Base)
// One binary frame per command.
DVR_PTZ_PROTOCOL(CPtzDongyang, Base)
DVR_PTZ_PROTOCOL(CPtzSamsung, Base)
DVR_PTZ_PROTOCOL(CPtzHanilKre301, Base)
DVR_PTZ_PROTOCOL(CPtzNikoNk97, Base)
DVR_PTZ_PROTOCOL(CPtzNiceMd1000, Base)
DVR_PTZ_PROTOCOL(CPtzVrx2101, Base)
DVR_PTZ_PROTOCOL(CPtzPhilipsTc8560, Base)
DVR_PTZ_PROTOCOL(CPtzSyyt, Base)
// A set-up frame with the command.
DVR_PTZ_PROTOCOL(CPtzNetkoreaAecd2000, Base)
DVR_PTZ_PROTOCOL(CPtzSaeSpeedDome, Base)
DVR_PTZ_PROTOCOL(CPtzYaan, Base)
DVR_PTZ_PROTOCOL(CPtzViconVps1300, Base)
// Short frames on the base port.
DVR_PTZ_PROTOCOL(CPtzUnimoKrx2201, Base)
DVR_PTZ_PROTOCOL(CPtzVicon422, Base)
DVR_PTZ_PROTOCOL(CPtzSensormatic, Base)
DVR_PTZ_PROTOCOL(CPtzMicroviewMv9000re, Base)
DVR_PTZ_PROTOCOL(CPtzJvcTkc676, Base)
DVR_PTZ_PROTOCOL(CPtzSemixSe290ad, Base)
DVR_PTZ_PROTOCOL(CPtzCommaxCcs256r, Base)
// Summed byte frames.
DVR_PTZ_PROTOCOL(CPtzSungjinCcr20g, MarkParity)
DVR_PTZ_PROTOCOL(CPtzSungjinSj2819, MarkParity)
DVR_PTZ_PROTOCOL(CPtzSaerimSsr110, SyncSmall)
DVR_PTZ_PROTOCOL(CPtzPelcoD, Sync)
DVR_PTZ_PROTOCOL(CPtzChilsungCrdj6416, MarkParity)
DVR_PTZ_PROTOCOL(CPtzLgMultix, Base)
// Coded byte frames.
DVR_PTZ_PROTOCOL(CPtzDynacolor, Sync)
DVR_PTZ_PROTOCOL(CPtzHitronHid2404, Base)
DVR_PTZ_PROTOCOL(CPtzHitronHid2406, Base)
DVR_PTZ_PROTOCOL(CPtzUltrakKd6, EvenParity)
// Short frames, some on ports of their own.
DVR_PTZ_PROTOCOL(CPtzLilinPih820, SyncSmall)
DVR_PTZ_PROTOCOL(CPtzMeritLilinPih7000, Base)
DVR_PTZ_PROTOCOL(CPtzVideoControlsVcltp, TwoStopBits)
DVR_PTZ_PROTOCOL(CPtzViconV1311rb, Sync)
// Digit-coded and text frames.
DVR_PTZ_PROTOCOL(CPtzOrientalOrx1000, SyncSmall)
DVR_PTZ_PROTOCOL(CPtzOrientalDvrx1000, SyncSmall)
DVR_PTZ_PROTOCOL(CPtzCnb, Sync)
DVR_PTZ_PROTOCOL(CPtzPelcoCm6700, OddParity)

#undef DVR_PTZ_PROTOCOL

// SANYO keeps one flag between calls: whether a command is running, so that a
// press while one runs only continues it.
class CPtzSanyoVm300 : public CPtzProtocol {
 public:
  explicit CPtzSanyoVm300(const PtzContext& c) : CPtzProtocol(PtzPortKind::Base, c) {}

 protected:
  int Run(const PtzRequest& r) override;

 private:
  bool command_active_ = false;
};

// The protocol object for an index 0-49; null for any other index.
std::unique_ptr<CPtzProtocol> CreatePtzProtocol(int index, const PtzContext& context);
// The name the configuration program lists for an index; null outside 0-49.
const char* PtzModelName(int index);

// The serial speeds a protocol offers (non-zero entries, the first the
// default) and its pan and tilt speed ranges (a pan maximum of 0: no speed
// control); null outside 0-49.
using PtzBauds = std::array<int32_t, 4>;
struct PtzSpeedRange {
  uint16_t panMin, panMax, tiltMin, tiltMax;
};
const PtzBauds* PtzModelBauds(int index);
const PtzSpeedRange* PtzModelSpeeds(int index);

}  // namespace dvr::ptz
