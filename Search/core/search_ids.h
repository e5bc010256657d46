#pragma once
// Control identifiers of the search window and the messages its parts send
// each other.
#include <cstdint>

namespace dvr::search {

enum ControlId : int {
  kIdOk = 1,
  kIdPause = 1000,
  kIdStop = 1001,
  kIdFirst = 1002,
  kIdPrevious = 1003,
  kIdReverse = 1004,
  kIdPlay = 1005,
  kIdNext = 1006,
  kIdLast = 1007,
  kIdLayout1 = 1008,
  kIdLayout4 = 1009,
  kIdLayout9 = 1010,
  kIdLayout16 = 1011,
  kIdDefaultSize = 1012,
  kIdPrint = 1014,
  kIdBack = 1015,
  kIdSave = 1016,
  kIdUndo = 1017,
  kIdSharpen = 1018,
  kIdSoften = 1019,
  kIdContrast = 1020,
  kIdBrightness = 1021,
  kIdPicture = 1023,
  kIdPrevMonth = 1024,
  kIdNextMonth = 1025,
  kIdMonthTitle = 1027,
  kIdWeekdays = 1028,
  kIdDayCells = 1029,
  kIdHourGrid = 1030,
  kIdWatermark = 1031,
  kIdSpeed = 1033,
  kIdVolume = 1038,
  kIdMinuteGrid = 1039,
  kIdSecondGrid = 1040,
  kIdViewAll = 1041,
  kIdViewImage = 1042,
  kIdViewAudio = 1043,
  kIdTypeAlways = 1044,  // .. 1048 "Manual": record types 0-4
  kIdTypeManual = 1048,
  kIdZoomIn = 1051,
  kIdZoomOut = 1052,
  kIdAllTypes = 1053,
  kIdImgBackup = 1074,
  kIdAviBackup = 1075,
  kIdImgBackupAll = 1076,
  kIdResultList = 1026,
};

// Messages to the main window.
inline constexpr uint32_t kWmUser = 0x400;
inline constexpr uint32_t kMsgBackupDone = kWmUser + 1;     // from the image backup dialog
inline constexpr uint32_t kMsgDayProbed = kWmUser + 140;    // Ctrl+click on a day
inline constexpr uint32_t kMsgDayChosen = kWmUser + 150;    // double-click on a day
inline constexpr uint32_t kMsgPictureErased = kWmUser + 160;

}  // namespace dvr::search
