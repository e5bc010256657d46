// The protocol index table: the name the configuration program lists and the
// class that speaks it.
#include <iterator>

#include "ptz/ptz_protocols.h"

namespace dvr::ptz {
namespace {

template <class T>
std::unique_ptr<CPtzProtocol> Make(const PtzContext& c) {
  return std::make_unique<T>(c);
}

struct Model {
  const char* name;
  std::unique_ptr<CPtzProtocol> (*make)(const PtzContext&);
};

constexpr Model kModels[] = {
    {"ORIENTAL <ORX-1000>", Make<CPtzOrientalOrx1000>},
    {"SUNGJIN <CCR20G>", Make<CPtzSungjinCcr20g>},
    {"SUNGJIN <SJ2819>", Make<CPtzSungjinSj2819>},
    {"PANASONIC <WV-CS850>", Make<CPtzPanasonicWvcs850>},
    {"CS LILIN <PIH-820>", Make<CPtzLilinPih820>},
    {"SAERIM <SSR-110>", Make<CPtzSaerimSsr110>},
    {"PELCO D", Make<CPtzPelcoD>},
    {"VICON <V1311RB-3W>", Make<CPtzViconV1311rb>},
    {"DYNACOLOR", Make<CPtzDynacolor>},
    {"C&B <CNB-PTZ102N KC1>", Make<CPtzCnb>},
    {"C&B <CNB-AN202 KC1>", Make<CPtzCnb>},
    {"KT&C <KPC-202 CZH>", Make<CPtzCnb>},
    {"CHILSUNG <CRD-J6416>", Make<CPtzChilsungCrdj6416>},
    {"VIDEOCONTROLS <VCLTP>", Make<CPtzVideoControlsVcltp>},
    {"DONGYANG", Make<CPtzDongyang>},
    {"UNIMO <KRX-2201>", Make<CPtzUnimoKrx2201>},
    {"NETKOREA <AECD-2000>", Make<CPtzNetkoreaAecd2000>},
    {"KALATEL <KTD-312>", Make<CPtzKalatelKtd312>},
    {"SAE <CEILING SPEED DOME>", Make<CPtzSaeSpeedDome>},
    {"SAMSUNG", Make<CPtzSamsung>},
    {"PELCO <CM6700>", Make<CPtzPelcoCm6700>},
    {"VICON <VPS1300>", Make<CPtzViconVps1300>},
    {"VICON <422 RECEIVER>", Make<CPtzVicon422>},
    {"YAAN", Make<CPtzYaan>},
    {"SYYT", Make<CPtzSyyt>},
    {"HANIL <KRE-301 RECEIVER>", Make<CPtzHanilKre301>},
    {"ORIENTAL <DVRX-1000>", Make<CPtzOrientalDvrx1000>},
    {"KT&C <KPT-S100DCB>", Make<CPtzDongyang>},
    {"LG <LPT-A100>", Make<CPtzLgLpta100>},
    {"MICROVIEW <MV-5140>", Make<CPtzDynacolor>},
    {"DONGHWA ENG <DHP-240>", Make<CPtzDongyang>},
    {"PHILIPS <TC8560,700 SERIES>", Make<CPtzPhilipsTc8560>},
    {"SENSORMATIC", Make<CPtzSensormatic>},
    {"MICROVIEW <MV-9000RE>", Make<CPtzMicroviewMv9000re>},
    {"DONGYANG <DY-255RXB>", Make<CPtzDongyangDy255rxb>},
    {"NIKO <NK_97>", Make<CPtzNikoNk97>},
    {"JVC <TK-C676>", Make<CPtzJvcTkc676>},
    {"NICE <MD1000 SERIES>", Make<CPtzNiceMd1000>},
    {"SEMIX WEBCAM <SE290AD>", Make<CPtzSemixSe290ad>},
    {"HITRON <HID2404CDN>", Make<CPtzHitronHid2404>},
    {"ULTRAK <KD6>", Make<CPtzUltrakKd6>},
    {"HONEYWELL <SCANDOME 2>", Make<CPtzHitronHid2404>},
    {"HITRON <HID2406CCHN>", Make<CPtzHitronHid2406>},
    {"ACS PTZ Protocal", Make<CPtzAcs>},
    {"SANYO <VM-300>", Make<CPtzSanyoVm300>},
    {"MERIT LILIN <PIH-7000, 7600, 7625>", Make<CPtzMeritLilinPih7000>},
    {"COMMAX CCS-256R", Make<CPtzCommaxCcs256r>},
    {"CANON <VC-C4>", Make<CPtzCanonVcc4>},
    {"LG-MULTIX SPEED DOME", Make<CPtzLgMultix>},
    {"VRX <VRX-2101 Receiver>", Make<CPtzVrx2101>},
};

static_assert(std::size(kModels) == kPtzModelCount);

}  // namespace

std::unique_ptr<CPtzProtocol> CreatePtzProtocol(int index, const PtzContext& context) {
  if (index < 0 || index >= kPtzModelCount) return nullptr;
  return kModels[index].make(context);
}

const char* PtzModelName(int index) {
  if (index < 0 || index >= kPtzModelCount) return nullptr;
  return kModels[index].name;
}

}  // namespace dvr::ptz
