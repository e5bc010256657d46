#pragma once
// Which control each skin row of the main window places, and whether the
// button reports its presses and releases to the main window (the PTZ hold
// buttons).
#include <array>

namespace dvr::client {

struct MainRowControl {
  int id;
  bool notify;
};

inline constexpr std::array<MainRowControl, 46> kMainRowControls = {{
    {1030, false}, {1096, false}, {1000, false}, {1160, false}, {1161, false}, {1162, false},  // rows 0-5
    {1039, false}, {1040, false}, {1041, false}, {1042, false}, {1043, false}, {1044, false},  // 6-11
    {1045, false}, {1046, false}, {1047, false}, {1048, false}, {1049, false}, {1050, false},  // 12-17
    {1051, false}, {1052, false}, {1053, false}, {1054, false},                                // 18-21
    {1035, false}, {1036, false}, {1037, false}, {1038, false},                                // 22-25
    {1080, true},  {1078, true},  {1142, false}, {1143, false}, {1081, false}, {1082, true},    // 26-31
    {1083, false}, {1084, true},  {1086, true},  {1085, true},  {1087, true},  {1088, true},    // 32-37
    {1089, true},  {1092, true},  {1095, true},  {1094, true},  {1093, true},  {1090, true},    // 38-43
    {1091, false}, {1164, false},                                                              // 44-45
}};

}  // namespace dvr::client
