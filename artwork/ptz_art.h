#pragma once
// The PTZ window's button pictures, each named by the button it lies on and
// what that button does; the picture is drawn from what the button does.
#include <QImage>
#include <vector>

#include "ptz/ptz_window.h"

namespace art {

enum class PtzAction { Command, CamUp, CamDown, ManualRecord, Power, Light, AutoPan };

struct PtzPicture {
  dvr::console::CPtzDlg::Control control;  // the button, by its layout record
  PtzAction action;
  int command = -1;  // a Command button's command type (sent while it is held)
};

// One entry per button of the window.
const std::vector<PtzPicture>& PtzPictures();
// The button's strip: normal, mouse over, pressed or latched, disabled.
QImage PtzStrip(const PtzPicture& picture);

}  // namespace art
