#pragma once
// The configuration program's button layout table (see CSkinLayout).
#include "ui/skin_button.h"

namespace dvr::ui {

bool GetSetupButtonLayout(int index, SkinLayoutRecord* out);

}  // namespace dvr::ui
