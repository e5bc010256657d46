// The protocol index table: the name the configuration program lists, the
// class that speaks it, the serial speeds offered and the pan and tilt speed
// ranges.
#include <iterator>

#include "ptz/ptz_protocols.h"

namespace dvr::ptz {
namespace {

// Gives each protocol class a plain function of one common signature, whose address the constant
// table can store. The result converts to a pointer to the base class, so T must derive from
// CPtzProtocol and be constructible from a PtzContext.
template <class T>
std::unique_ptr<CPtzProtocol> Make(const PtzContext& c) {
  return std::make_unique<T>(c);
}

// One row of the table. Creating an object uses only make; the other fields reach callers through
// the getters below.
struct Model {
  const char* name;
  std::unique_ptr<CPtzProtocol> (*make)(const PtzContext&);
  // A row may use all four values, as index 19 does with 4800 to 38400, and then no 0 follows; a
  // reader has to stop at the end of the array as well as at a 0.
  PtzBauds bauds;       // offered speeds, the first the default; 0 ends the list
  // Minimum and maximum for pan, then for tilt. The limits matter to the frame arithmetic: index
  // 39 allows 1-7, and CPtzHitronHid2404 adds 16 * pan to 0x88, so 7 gives 0xF8 while 8 would wrap
  // to 0x08.
  PtzSpeedRange speed;  // a pan maximum of 0: no speed control
};

// The position of a row is its protocol index, counted from 0, so inserting, removing or moving a
// row changes what the existing index numbers select. Several indexes share a class: 9, 10 and 11
// make CPtzCnb, and 14, 27 and 30 make CPtzDongyang. An object receives only the context, not its
// index, so rows that share a class write the same frames and can differ only in name, speeds and
// ranges.
constexpr Model kModels[] = {
    {"ORIENTAL <ORX-1000>", Make<CPtzOrientalOrx1000>, {2400, 0, 0, 0}, {0, 0, 0, 0}},
    {"SUNGJIN <CCR20G>", Make<CPtzSungjinCcr20g>, {4800, 0, 0, 0}, {0, 0, 0, 0}},
    {"SUNGJIN <SJ2819>", Make<CPtzSungjinSj2819>, {4800, 0, 0, 0}, {0, 0, 0, 0}},
    {"PANASONIC <WV-CS850>", Make<CPtzPanasonicWvcs850>, {19200, 0, 0, 0}, {0, 0, 0, 0}},
    {"CS LILIN <PIH-820>", Make<CPtzLilinPih820>, {9600, 0, 0, 0}, {0, 0, 0, 0}},
    {"SAERIM <SSR-110>", Make<CPtzSaerimSsr110>, {9600, 0, 0, 0}, {0, 0, 0, 0}},
    {"PELCO D", Make<CPtzPelcoD>, {2400, 0, 0, 0}, {0, 0, 0, 0}},
    {"VICON <V1311RB-3W>", Make<CPtzViconV1311rb>, {4800, 0, 0, 0}, {0, 0, 0, 0}},
    {"DYNACOLOR", Make<CPtzDynacolor>, {9600, 0, 0, 0}, {0, 15, 0, 15}},
    {"C&B <CNB-PTZ102N KC1>", Make<CPtzCnb>, {9600, 0, 0, 0}, {0, 0, 0, 0}},
    {"C&B <CNB-AN202 KC1>", Make<CPtzCnb>, {9600, 0, 0, 0}, {0, 0, 0, 0}},
    {"KT&C <KPC-202 CZH>", Make<CPtzCnb>, {9600, 0, 0, 0}, {0, 0, 0, 0}},
    {"CHILSUNG <CRD-J6416>", Make<CPtzChilsungCrdj6416>, {9600, 0, 0, 0}, {0, 0, 0, 0}},
    {"VIDEOCONTROLS <VCLTP>", Make<CPtzVideoControlsVcltp>, {9600, 0, 0, 0}, {0, 127, 0, 127}},
    {"DONGYANG", Make<CPtzDongyang>, {9600, 0, 0, 0}, {160, 192, 160, 192}},
    {"UNIMO <KRX-2201>", Make<CPtzUnimoKrx2201>, {2400, 0, 0, 0}, {0, 0, 0, 0}},
    {"NETKOREA <AECD-2000>", Make<CPtzNetkoreaAecd2000>, {9600, 0, 0, 0}, {0, 0, 0, 0}},
    {"KALATEL <KTD-312>", Make<CPtzKalatelKtd312>, {2400, 9600, 0, 0}, {0, 31, 0, 31}},
    {"SAE <CEILING SPEED DOME>", Make<CPtzSaeSpeedDome>, {2400, 4800, 9600, 0}, {0, 255, 0, 255}},
    {"SAMSUNG", Make<CPtzSamsung>, {4800, 9600, 19200, 38400}, {0, 64, 0, 64}},
    {"PELCO <CM6700>", Make<CPtzPelcoCm6700>, {9600, 0, 0, 0}, {1, 63, 1, 63}},
    {"VICON <VPS1300>", Make<CPtzViconVps1300>, {9600, 0, 0, 0}, {0, 0, 0, 0}},
    {"VICON <422 RECEIVER>", Make<CPtzVicon422>, {4800, 9600, 0, 0}, {0, 0, 0, 0}},
    {"YAAN", Make<CPtzYaan>, {2400, 0, 0, 0}, {0, 255, 0, 255}},
    {"SYYT", Make<CPtzSyyt>, {1200, 2400, 4800, 9600}, {0, 0, 0, 0}},
    {"HANIL <KRE-301 RECEIVER>", Make<CPtzHanilKre301>, {9600, 0, 0, 0}, {0, 0, 0, 0}},
    {"ORIENTAL <DVRX-1000>", Make<CPtzOrientalDvrx1000>, {2400, 0, 0, 0}, {0, 0, 0, 0}},
    {"KT&C <KPT-S100DCB>", Make<CPtzDongyang>, {9600, 0, 0, 0}, {160, 192, 160, 192}},
    {"LG <LPT-A100>", Make<CPtzLgLpta100>, {9600, 0, 0, 0}, {0, 0, 0, 0}},
    {"MICROVIEW <MV-5140>", Make<CPtzDynacolor>, {9600, 0, 0, 0}, {0, 15, 0, 15}},
    {"DONGHWA ENG <DHP-240>", Make<CPtzDongyang>, {9600, 0, 0, 0}, {160, 192, 160, 192}},
    {"PHILIPS <TC8560,700 SERIES>", Make<CPtzPhilipsTc8560>, {2400, 9600, 0, 0}, {0, 15, 0, 15}},
    {"SENSORMATIC", Make<CPtzSensormatic>, {4800, 0, 0, 0}, {0, 0, 0, 0}},
    {"MICROVIEW <MV-9000RE>", Make<CPtzMicroviewMv9000re>, {1200, 0, 0, 0}, {0, 0, 0, 0}},
    {"DONGYANG <DY-255RXB>", Make<CPtzDongyangDy255rxb>, {9600, 0, 0, 0}, {0, 0, 0, 0}},
    {"NIKO <NK_97>", Make<CPtzNikoNk97>, {2400, 4800, 9600, 19200}, {0, 255, 0, 255}},
    {"JVC <TK-C676>", Make<CPtzJvcTkc676>, {9600, 0, 0, 0}, {0, 0, 0, 0}},
    {"NICE <MD1000 SERIES>", Make<CPtzNiceMd1000>, {9600, 0, 0, 0}, {0, 64, 0, 64}},
    {"SEMIX WEBCAM <SE290AD>", Make<CPtzSemixSe290ad>, {19200, 0, 0, 0}, {0, 0, 0, 0}},
    {"HITRON <HID2404CDN>", Make<CPtzHitronHid2404>, {9600, 0, 0, 0}, {1, 7, 1, 7}},
    {"ULTRAK <KD6>", Make<CPtzUltrakKd6>, {9600, 0, 0, 0}, {1, 127, 1, 127}},
    {"HONEYWELL <SCANDOME 2>", Make<CPtzHitronHid2404>, {9600, 0, 0, 0}, {1, 7, 1, 7}},
    {"HITRON <HID2406CCHN>", Make<CPtzHitronHid2406>, {9600, 0, 0, 0}, {1, 15, 1, 15}},
    {"ACS PTZ Protocal", Make<CPtzAcs>, {9600, 0, 0, 0}, {0, 0, 0, 0}},
    {"SANYO <VM-300>", Make<CPtzSanyoVm300>, {2400, 4800, 9600, 19200}, {0, 0, 0, 0}},
    {"MERIT LILIN <PIH-7000, 7600, 7625>", Make<CPtzMeritLilinPih7000>, {9600, 0, 0, 0}, {0, 7, 0, 7}},
    {"COMMAX CCS-256R", Make<CPtzCommaxCcs256r>, {9600, 0, 0, 0}, {0, 0, 0, 0}},
    {"CANON <VC-C4>", Make<CPtzCanonVcc4>, {4800, 9600, 14400, 19200}, {8, 800, 8, 622}},
    {"LG-MULTIX SPEED DOME", Make<CPtzLgMultix>, {2400, 4800, 9600, 19200}, {0, 127, 0, 127}},
    {"VRX <VRX-2101 Receiver>", Make<CPtzVrx2101>, {2400, 0, 0, 0}, {0, 0, 0, 0}},
};

// Ties the table to the constant that the range checks below use, so a row added without raising
// the count stops the build. It checks the number of rows, not their order.
static_assert(std::size(kModels) == kPtzModelCount);

}  // namespace

// Each call makes a new object that the caller owns. Null means the index is out of range, which
// CPtzControl::Create relies on to leave its present object alone.
std::unique_ptr<CPtzProtocol> CreatePtzProtocol(int index, const PtzContext& context) {
  if (index < 0 || index >= kPtzModelCount) return nullptr;
  return kModels[index].make(context);
}

const char* PtzModelName(int index) {
  if (index < 0 || index >= kPtzModelCount) return nullptr;
  return kModels[index].name;
}

// The pointer leads into the constant table itself, so it stays valid for the whole run and must
// not be freed. Null marks an index out of range and has to be tested before use.
const PtzBauds* PtzModelBauds(int index) {
  if (index < 0 || index >= kPtzModelCount) return nullptr;
  return &kModels[index].bauds;
}

const PtzSpeedRange* PtzModelSpeeds(int index) {
  if (index < 0 || index >= kPtzModelCount) return nullptr;
  return &kModels[index].speed;
}

}  // namespace dvr::ptz
