/*
 * Turns a table of PTZ window buttons into picture strips, with each face chosen by what its
 * button does. PtzPictures pairs a button's layout record with an action and, for held commands, a
 * command type. PtzStrip takes one such entry, reads the cell size from the layout record and the
 * text from LabelOf, and draws the states through a face function. The power and manual record
 * buttons get drawn signs instead of text.
 */
#include "ptz_art.h"

#include <QPainterPath>

#include "art_painter.h"
#include "windows/button_layout.h"

namespace art {

using dvr::console::CButtonLayout;
using dvr::console::CPtzDlg;
using namespace dvr::ptz;
using namespace theme;

const std::vector<PtzPicture>& PtzPictures() {
  // Built on the first call and kept until the program ends, so the returned reference stays good.
  // Entries name their own control, so their order carries no meaning; those that are not a
  // Command leave the command at -1.
  static const std::vector<PtzPicture> kPictures = {
      {CPtzDlg::kCamUp, PtzAction::CamUp},
      {CPtzDlg::kCamDown, PtzAction::CamDown},
      {CPtzDlg::kManualRecord, PtzAction::ManualRecord},
      {CPtzDlg::kLeftUp, PtzAction::Command, kCmdLeftUp},
      {CPtzDlg::kUp, PtzAction::Command, kCmdTiltUp},
      {CPtzDlg::kRightUp, PtzAction::Command, kCmdRightUp},
      {CPtzDlg::kLeft, PtzAction::Command, kCmdPanLeft},
      {CPtzDlg::kPower, PtzAction::Power},
      {CPtzDlg::kRight, PtzAction::Command, kCmdPanRight},
      {CPtzDlg::kLeftDown, PtzAction::Command, kCmdLeftDown},
      {CPtzDlg::kDown, PtzAction::Command, kCmdTiltDown},
      {CPtzDlg::kRightDown, PtzAction::Command, kCmdRightDown},
      {CPtzDlg::kLeftLimit, PtzAction::Command, kCmdLeftLimit},
      {CPtzDlg::kRightLimit, PtzAction::Command, kCmdRightLimit},
      {CPtzDlg::kAutoPan, PtzAction::AutoPan},
      {CPtzDlg::kLight, PtzAction::Light},
      {CPtzDlg::kZoomOut, PtzAction::Command, kCmdZoomOut},
      {CPtzDlg::kFar, PtzAction::Command, kCmdFocusFar},
      {CPtzDlg::kZoomIn, PtzAction::Command, kCmdZoomIn},
      {CPtzDlg::kNear, PtzAction::Command, kCmdFocusNear},
  };
  return kPictures;
}

namespace {

struct FaceText {
  const char* text;
  int px;
};

// What the face says, from what the button does.
FaceText LabelOf(const PtzPicture& p) {
  // The action decides first, and only Command goes on to the second switch, so the -1 of the
  // other entries is never looked up.
  switch (p.action) {
    case PtzAction::CamUp: return {"\u25B2", 9};    // next camera
    case PtzAction::CamDown: return {"\u25BC", 9};  // previous camera
    case PtzAction::Light: return {"\u2600", 13};
    case PtzAction::AutoPan: return {"AP", 9};
    case PtzAction::ManualRecord:
    case PtzAction::Power: return {"", 8};  // drawn
    case PtzAction::Command: break;
  }
  switch (p.command) {
    case kCmdTiltUp: return {"\u2191", 11};
    case kCmdTiltDown: return {"\u2193", 11};
    case kCmdPanLeft: return {"\u2190", 11};
    case kCmdPanRight: return {"\u2192", 11};
    case kCmdLeftUp: return {"\u2196", 11};
    case kCmdRightUp: return {"\u2197", 11};
    case kCmdLeftDown: return {"\u2199", 11};
    case kCmdRightDown: return {"\u2198", 11};
    case kCmdLeftLimit: return {"\u21E4", 12};
    case kCmdRightLimit: return {"\u21E5", 12};
    case kCmdZoomIn: return {"Z+", 9};
    case kCmdZoomOut: return {"Z-", 9};
    // Longer words take smaller type: 9 pixels for two letters, 7 for three and 6 for four.
    case kCmdFocusFar: return {"FAR", 7};
    case kCmdFocusNear: return {"NEAR", 6};
    // A command added to the table without a case here shows up as a question mark on its button.
    default: return {"?", 9};
  }
}

// The power sign: a ring open at the top and a bar through the gap.
void PowerSign(QPainter& p, const QRectF& r, int state) {
  // A 24 x 24 button gives a ring 17 across. It sits one pixel below the centre because the bar
  // rises 2 pixels above it.
  const double d = std::min(r.width(), r.height()) - 7;
  const QRectF c(r.center().x() - d / 2, r.center().y() - d / 2 + 1, d, d);
  p.setPen(QPen(state == 3 ? kMuted : state == 2 ? kGreen : kText, 1.6, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Starting at 120
  // and sweeping 300 ends at 60, which leaves a 60 degree gap centred on the top.
  p.drawArc(c, 120 * 16, 300 * 16);
  p.drawLine(QPointF(c.center().x(), c.top() - 2), QPointF(c.center().x(), c.center().y()));
}

void RecordDot(QPainter& p, const QRectF& r, int state) {
  const QRectF dot(r.center().x() - 4.5, r.center().y() - 4.5, 9, 9);
  p.setPen(Qt::NoPen);
  p.setBrush(state == 2 ? QColor(255, 70, 70) : state == 3 ? kMuted : QColor(130, 40, 40));
  p.drawEllipse(dot);
}

}  // namespace

QImage PtzStrip(const PtzPicture& picture) {
  const auto& record = CButtonLayout::Record(picture.control);
  const FaceText label = LabelOf(picture);
  // The labels are narrow strings read as UTF-8, so the literals have to be encoded that way or
  // the arrows come out as other characters.
  const QString text = QString::fromUtf8(label.text);
  // A button with equal sides gets the round face and any other the pill, so changing a layout
  // record's size can change the shape too.
  const bool round = record.width == record.height;
  return Strip(record.width, record.height, [&](QPainter& p, const QRectF& r, int s) {
    switch (picture.action) {
      // The latched state borrows the normal pill, so the dot turning bright red is the only sign
      // that it is latched.
      case PtzAction::ManualRecord:
        // Also the manual record window's button: a dot that lights when latched.
        PillFace(p, r, s == 2 ? 0 : s, kPanelLight, "", 8);
        RecordDot(p, r, s);
        return;
      case PtzAction::Power:
        PillFace(p, r, s, kPanelLight, "", 8);
        PowerSign(p, r, s);
        return;
      default:
        if (round) RoundFace(p, r, s, kPanelLight, text, label.px);
        else PillFace(p, r, s, kPanelLight, text, label.px);
    }
  });
}

}  // namespace art
