#pragma once
// The settings records every program keeps: plain little-endian byte records
// without padding, read and written whole. Sizes and offsets are fixed by the
// stored files and checked at compile time.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace dvr {

// Records are kept in memory order, which is the stored little-endian order.
static_assert(std::endian::native == std::endian::little);

inline constexpr int kCameraCount = 16;
inline constexpr int kAccountRows = 127;
inline constexpr int kCommunicationEntries = 2;
inline constexpr int kMotionRects = 16;
inline constexpr int kMotionPolygons = 16;
inline constexpr int kPolygonPoints = 16;

#pragma pack(push, 1)

// System-wide settings, one byte per field.
struct CommonInfo {
  uint8_t liveLayout;         // 0: division kind in the units digit, +10 while full screen
  uint8_t serverOn;           // 1
  uint8_t unused2;            // 2
  uint8_t systemFlag;         // 3: stored only
  uint8_t alarmPopup;         // 4
  uint8_t networkLine;        // 5: 0 LAN, 1 ISDN, 2 PSTN
  uint8_t lastAdminRow;       // 6: last AccountInfo row in use for administrators
  uint8_t lastUserRow;        // 7: last AccountInfo row in use for users
  uint8_t showTitles;         // 8
  uint8_t showCameraNumbers;  // 9
  uint8_t showEventIcon;      // 10
  uint8_t watchdogOn;         // 11
  uint8_t watchdogValue;      // 12: index into 1..255
  uint8_t restartDays;        // 13: bit d = day of week d
  uint8_t restartHour;        // 14
  uint8_t restartMinute;      // 15
  uint8_t videoStandard;      // 16: 0 NTSC, 1 PAL
  uint8_t cameraSwitching;    // 17
  uint8_t switchInterval;     // 18: seconds - 1
  uint8_t motionSound;        // 19
  uint8_t autoLock;           // 20
  uint8_t passwordAtExit;     // 21
  uint8_t lockDelay;          // 22: minutes - 1
  uint8_t overlayDouble;      // 23
  uint8_t audioSource;        // 24: 0 audio board, 1 sound card
  uint8_t dioSplit1;          // 25
  uint8_t dioSplit2;          // 26
  uint8_t lossOutputs[2];     // 27: outputs switched on video loss
  uint8_t lossOutputHold;     // 29: tens of seconds
  uint8_t usbBeep;            // 30
  uint8_t usbWatchdog;        // 31
  uint8_t usbInput;           // 32: 0 S-Video, 1 composite
  uint8_t loggingOn;          // 33
  uint8_t express;            // 34: overlay update thread
};

// Per-camera settings; record k describes camera k + 1 and sensor input k + 1.
struct CameraInfo {
  uint8_t enabled;            // 0
  uint8_t captureRate;        // 1
  uint8_t recordRate;         // 2
  uint8_t preEventFrames;     // 3: 0-3
  uint8_t postEventFrames;    // 4: 0-3
  uint8_t eventHold;          // 5: seconds, 0-250
  uint8_t pictureSize;        // 6: 0 full, 1 half height, 2 quarter
  uint8_t quality;            // 7: 0-30
  uint8_t schedule[168];      // 8: day * 24 + hour, modes 0-6
  char title[128];            // 176
  uint8_t cameraTag;          // 304
  uint8_t sensorOn;           // 305
  char sensorName[128];       // 306
  uint8_t sensorCameras[2];   // 434: bit j = camera j + 1
  uint8_t sensorPolarity;     // 436: 0 LOW, 1 HIGH
  uint8_t sensorOutputs[2];   // 437: bit j = output j + 1
  char sensorHoldText[4];     // 439: "%4d", no terminator (see sensor_hold.h)
  char sensorText2[128];      // 443
  int8_t brightness;          // 571
  uint8_t contrast;           // 572
  uint8_t sharpness;          // 573
  int8_t hue;                 // 574
  uint8_t rectCount;          // 575: 0-16
  uint8_t daySensitivity;     // 576
  uint8_t reserved577;        // 577
  uint8_t rectLeft[16];       // 578: units of 4 pixels
  uint8_t rectTop[16];        // 594: units of 4 lines
  uint8_t rectRight[16];      // 610
  uint8_t rectBottom[16];     // 626
  uint8_t motionOutputs1[2];  // 642: zones of class 1
  uint8_t motionOutputHold;   // 644: tens of seconds
  uint8_t nightOn;            // 645
  uint8_t nightStartHour;     // 646
  uint8_t nightEndHour;       // 647
  uint8_t nightSensitivity;   // 648: 1-20
  uint8_t audioOn;            // 649
  uint8_t audioRate;          // 650: 0 8000, 1 11025, 2 22050, 3 44100
  uint8_t audioTrigger;       // 651: 0-127
  uint8_t codec;              // 652: 0 MJPG, 1 Advanced MPEG4, 2 USB box encoder
  uint8_t audioOutputs[2];    // 653
  uint8_t audioOutputHold;    // 655: tens of seconds
  uint8_t saturationU;        // 656
  uint8_t saturationV;        // 657
  uint8_t noLiveHandOver;     // 658
  uint8_t forceNoSignal;      // 659
  uint8_t rectClass[16];      // 660: 1 or 2
  uint8_t motionOutputs2[2];  // 676: zones of class 2
};

// One row of the account table. Texts are zero-terminated, at most 15 characters.
struct AccountInfo {
  char adminId[16];        // 0
  char adminPassword[16];  // 16
  char userId[16];         // 32
  char userPassword[16];   // 48
  char name[16];           // 64
};

// Recording-store ring state.
struct ImageboxInfo {
  uint32_t boxCount;        // 0: entries in use in Imagebox.inx
  uint32_t oldestBox;       // 4: next box to be overwritten
  uint32_t currentBox;      // 8: box being recorded
  uint32_t driveBoxes[26];  // 12: boxes per recording drive
};

// One serial or modem link: entry 0 ISDN, entry 1 PSTN. Bytes 0-5 are list indexes.
struct CommunicationInfo {
  uint8_t port;       // 0: COM1..COM20
  uint8_t speed;      // 1: index of 110 .. 256000
  uint8_t dataBits;   // 2: index of 4..8
  uint8_t stopBits;   // 3: index of 1, 1.5, 2
  uint8_t parity;     // 4: Even, Mark, No parity, Odd, Space
  uint8_t flow;       // 5: Xon / Xoff, H / W, Not
  char initString[16];  // 6
};

struct BackupInfo {
  char drives[26][4];         // 0: "X:\" roots, first byte 0 = not chosen
  uint8_t unused104[4];       // 104
  uint32_t serverPort;        // 108: TCP port P (P + 1 also used)
  uint32_t numberColour;      // 112: 0x00BBGGRR
  uint32_t titleColour;       // 116: 0x00BBGGRR
  uint8_t schedule[168];      // 120: day * 24 + hour, 1 = back up
  uint8_t unused288[512];     // 288
};

struct EtcInfo {
  uint8_t logDays;        // 0: 0 after loading becomes 30
  uint8_t audioMode;      // 1
  uint8_t unused[98];     // 2
};

struct MotionPoint {
  int32_t x;
  int32_t y;
};

struct MotionPolygon {
  int32_t cls;         // 0 unused, 1 or 2
  int32_t pointCount;  // at most 16
  MotionPoint points[kPolygonPoints];
};

// One camera's motion zones.
struct MotionZoneBlock {
  int32_t editRects;      // 0
  int32_t editPolygons;   // 4
  uint8_t unused8[128];   // 8
  int32_t nextClass;      // 136
  int32_t polygonCount;   // 140: 0-16
  MotionPolygon polygons[kMotionPolygons];  // 144
};

// VelmarDvrMDSet.dat, raw.
struct MDSetInfo {
  char soundFile1[260];   // 0
  char soundFile2[260];   // 260
  int32_t playKind1;      // 520: 0 beep, otherwise the sound file
  int32_t playKind2;      // 524
  MotionZoneBlock zones[kCameraCount];  // 528
};

// Key INFO of section SETUP_DYNDNSINFO.
struct DynDnsInfo {
  uint8_t DnsEnable;   // 0
  char text[64];       // 1: used by the configuration program only
  char id[64];         // 65: registration ID
  char password[64];   // 129: registration password
};

// One camera's PTZ settings from PTZINFO.INI (in memory only).
struct PtzCameraInfo {
  uint8_t enable;      // 0
  uint8_t pad1[3];
  int32_t model;       // 4: protocol index 0-49
  int32_t baudRate;    // 8
  uint8_t comPort;     // 12: 1-16
  uint8_t address;     // 13
  uint16_t panSpeed;   // 14
  uint16_t tiltSpeed;  // 16
  uint8_t pad18[2];
};

#pragma pack(pop)

static_assert(sizeof(CommonInfo) == 35);
static_assert(offsetof(CommonInfo, lastAdminRow) == 6);
static_assert(offsetof(CommonInfo, videoStandard) == 16);
static_assert(offsetof(CommonInfo, audioSource) == 24);
static_assert(offsetof(CommonInfo, lossOutputs) == 27);
static_assert(offsetof(CommonInfo, lossOutputHold) == 29);
static_assert(offsetof(CommonInfo, usbInput) == 32);
static_assert(offsetof(CommonInfo, express) == 34);

static_assert(sizeof(CameraInfo) == 678);
static_assert(offsetof(CameraInfo, preEventFrames) == 3);
static_assert(offsetof(CameraInfo, pictureSize) == 6);
static_assert(offsetof(CameraInfo, schedule) == 8);
static_assert(offsetof(CameraInfo, title) == 176);
static_assert(offsetof(CameraInfo, cameraTag) == 304);
static_assert(offsetof(CameraInfo, sensorName) == 306);
static_assert(offsetof(CameraInfo, sensorCameras) == 434);
static_assert(offsetof(CameraInfo, sensorPolarity) == 436);
static_assert(offsetof(CameraInfo, sensorOutputs) == 437);
static_assert(offsetof(CameraInfo, sensorHoldText) == 439);
static_assert(offsetof(CameraInfo, sensorText2) == 443);
static_assert(offsetof(CameraInfo, brightness) == 571);
static_assert(offsetof(CameraInfo, rectCount) == 575);
static_assert(offsetof(CameraInfo, reserved577) == 577);
static_assert(offsetof(CameraInfo, rectLeft) == 578);
static_assert(offsetof(CameraInfo, rectTop) == 594);
static_assert(offsetof(CameraInfo, rectRight) == 610);
static_assert(offsetof(CameraInfo, rectBottom) == 626);
static_assert(offsetof(CameraInfo, motionOutputs1) == 642);
static_assert(offsetof(CameraInfo, motionOutputHold) == 644);
static_assert(offsetof(CameraInfo, nightSensitivity) == 648);
static_assert(offsetof(CameraInfo, audioRate) == 650);
static_assert(offsetof(CameraInfo, codec) == 652);
static_assert(offsetof(CameraInfo, audioOutputs) == 653);
static_assert(offsetof(CameraInfo, audioOutputHold) == 655);
static_assert(offsetof(CameraInfo, saturationU) == 656);
static_assert(offsetof(CameraInfo, forceNoSignal) == 659);
static_assert(offsetof(CameraInfo, rectClass) == 660);
static_assert(offsetof(CameraInfo, motionOutputs2) == 676);

static_assert(sizeof(AccountInfo) == 80);
static_assert(offsetof(AccountInfo, adminPassword) == 16);
static_assert(offsetof(AccountInfo, userId) == 32);
static_assert(offsetof(AccountInfo, userPassword) == 48);
static_assert(offsetof(AccountInfo, name) == 64);

static_assert(sizeof(ImageboxInfo) == 116);
static_assert(offsetof(ImageboxInfo, currentBox) == 8);
static_assert(offsetof(ImageboxInfo, driveBoxes) == 12);

static_assert(sizeof(CommunicationInfo) == 22);
static_assert(offsetof(CommunicationInfo, flow) == 5);
static_assert(offsetof(CommunicationInfo, initString) == 6);

static_assert(sizeof(BackupInfo) == 800);
static_assert(offsetof(BackupInfo, serverPort) == 108);
static_assert(offsetof(BackupInfo, numberColour) == 112);
static_assert(offsetof(BackupInfo, titleColour) == 116);
static_assert(offsetof(BackupInfo, schedule) == 120);
static_assert(offsetof(BackupInfo, unused288) == 288);

static_assert(sizeof(EtcInfo) == 100);

static_assert(sizeof(MotionPolygon) == 136);
static_assert(sizeof(MotionZoneBlock) == 2320);
static_assert(offsetof(MotionZoneBlock, nextClass) == 136);
static_assert(offsetof(MotionZoneBlock, polygonCount) == 140);
static_assert(offsetof(MotionZoneBlock, polygons) == 144);
static_assert(sizeof(MDSetInfo) == 37648);
static_assert(offsetof(MDSetInfo, soundFile2) == 260);
static_assert(offsetof(MDSetInfo, playKind1) == 520);
static_assert(offsetof(MDSetInfo, playKind2) == 524);
static_assert(offsetof(MDSetInfo, zones) == 528);

static_assert(sizeof(DynDnsInfo) == 193);
static_assert(offsetof(DynDnsInfo, text) == 1);
static_assert(offsetof(DynDnsInfo, id) == 65);
static_assert(offsetof(DynDnsInfo, password) == 129);

static_assert(sizeof(PtzCameraInfo) == 20);
static_assert(offsetof(PtzCameraInfo, model) == 4);
static_assert(offsetof(PtzCameraInfo, baudRate) == 8);
static_assert(offsetof(PtzCameraInfo, comPort) == 12);
static_assert(offsetof(PtzCameraInfo, address) == 13);
static_assert(offsetof(PtzCameraInfo, panSpeed) == 14);
static_assert(offsetof(PtzCameraInfo, tiltSpeed) == 16);

// Little-endian 16-bit masks stored as two bytes (bit 0 of the first byte first).
inline uint16_t GetMask16(const uint8_t (&b)[2]) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }
inline void SetMask16(uint8_t (&b)[2], uint16_t v) {
  b[0] = static_cast<uint8_t>(v & 0xFF);
  b[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace dvr
