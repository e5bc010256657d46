// The PTZ window as drawn with the built artwork: every button shows the
// picture the artwork drew for what that button does.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "drives/test_root.h"
#include "ptz/ptz_window.h"
#include "ptz_art.h"
#include "serial/tests/pty_pair.h"
#include "windows/button_layout.h"

namespace {

namespace fs = std::filesystem;
using art::PtzAction;
using dvr::console::CButtonLayout;
using dvr::console::CHoverButton;
using dvr::console::CPtzButton;
using dvr::console::CPtzDlg;

fs::path PtzArtworkFolder() {
  const char* bin = std::getenv("DVR_TEST_BINARY_DIR");
  return fs::path(bin ? bin : ".") / "suite" / "Main";
}

struct Host : dvr::console::PtzWindowHost {
  void SetManualRecord(int on) override { manual.push_back(on); }
  void ShowManualRecordPanel() override {}
  std::vector<int> manual;
};

void Click(QWidget* w) {
  // A point just inside the corner, in the widget's own coordinates. sendEvent delivers
  // synchronously, so callers can read the effect as soon as Click returns.
  const QPoint at(2, 2);
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

// Pixels of the button in the window that differ from the artwork's picture
// of its shown state (the picture's magenta is transparent).
int Differences(const QImage& window, const QRect& place, const QImage& strip, int state) {
  // The strip holds the states side by side: state 2 of a button 28 wide starts at x = 56. Both
  // images are RGB32, so their pixels compare directly.
  const QImage face = strip.copy(state * place.width(), 0, place.width(), place.height()).convertToFormat(QImage::Format_RGB32);
  int n = 0;
  for (int y = 0; y < place.height(); ++y)
    for (int x = 0; x < place.width(); ++x) {
      const QRgb want = face.pixel(x, y) & 0xFFFFFF;
      // The masks drop the top byte, leaving plain RGB. Magenta pixels are skipped because the
      // window's background shows there.
      if (want != 0xFF00FF && (window.pixel(place.x() + x, place.y() + y) & 0xFFFFFF) != want) ++n;
    }
  return n;
}

TEST(PtzPictures, EveryButtonShowsThePictureOfWhatItDoes) {
  dvr::testing::ScopedMachineRoot root;
  dvr::testing::PtyPair pty;
  // The same port number as COMPORTNUM in the settings written below.
  pty.MapAsCom(1, root.path());
  // Three cameras on a protocol that offers every button.
  std::ofstream info(dvr::ptz::PtzInfoPath());
  info << "[ENABLE]\r\nFILEEXISTFLAG=1\r\n";
  // The gaps between 1, 3 and 5 make camera stepping prove that it skips numbers that are not
  // enabled.
  for (int n : {1, 3, 5})
    info << "[NO.0" << n << "]\r\nENABLE=1\r\nMODEL=16\r\nBAUDRATE=9600\r\nCOMPORTNUM=1\r\nCAMERAADDRESS=" << n
         << "\r\nPANSPEED=16\r\nTILTSPEED=8\r\n";
  // Flushes the settings to disk before the window is constructed.
  info.close();
  // Host, warnings and context are declared before the window, so they outlive it.
  Host host;
  std::vector<std::string> warnings;
  dvr::ptz::PtzContext context{&dvr::RealClock(), [&](const std::string& t, const std::string&) { warnings.push_back(t); }};
  CPtzDlg w(nullptr, host, PtzArtworkFolder(), false, 0, context);
  // The message is evaluated only when the check fails, so front() is never called on an empty
  // list.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  EXPECT_EQ(w.logic().currentCamera(), 1);
  // Taken before any click, so the picture comparison sees the buttons in their starting states;
  // the second loop changes them.
  const QImage window = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
  window.save(QString::fromStdString((PtzArtworkFolder().parent_path().parent_path() / "ptz_window.png").string()));

  // A set, so a control listed twice counts once, and the size check below shows that the artwork
  // covers as many different controls as the window has.
  std::set<int> seen;
  for (const art::PtzPicture& p : art::PtzPictures()) {
    SCOPED_TRACE(testing::Message() << "button of record " << p.control);
    seen.insert(p.control);
    CHoverButton* b = w.control(p.control);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->isEnabled());
    const auto& r = CButtonLayout::Record(p.control);
    EXPECT_EQ(b->geometry(), QRect(r.x, r.y, r.width, r.height));
    // ShownImage() picks which of the strip's pictures to compare, so the test does not assume a
    // state for the button.
    EXPECT_EQ(Differences(window, b->geometry(), art::PtzStrip(p), b->ShownImage()), 0);
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(CPtzDlg::kControlCount));

  // What each button does is what the artwork drew it for.
  for (const art::PtzPicture& p : art::PtzPictures()) {
    SCOPED_TRACE(testing::Message() << "button of record " << p.control);
    CHoverButton* b = w.control(p.control);
    auto* held = dynamic_cast<CPtzButton*>(b);
    // Command buttons, and no others, must be of the CPtzButton type. Being an ASSERT, it also
    // keeps the Command case from dereferencing a null pointer.
    ASSERT_EQ(held != nullptr, p.action == PtzAction::Command);
    const auto& logic = w.logic();
    switch (p.action) {
      // Compared by command type only; these buttons are not clicked.
      case PtzAction::Command: EXPECT_EQ(held->commandType(), p.command); break;
      case PtzAction::CamUp:
      case PtzAction::CamDown: {
        // Cameras 1, 3 and 5 in a ring: up is the next, down the one before.
        const int before = logic.currentCamera();
        Click(b);
        // Wraps at both ends: up from 5 gives 1 and down from 1 gives 5, while up from 1 gives 3.
        // The starting camera is read afresh because earlier clicks have moved it.
        const int up = before == 5 ? 1 : before + 2, down = before == 1 ? 5 : before - 2;
        EXPECT_EQ(logic.currentCamera(), p.action == PtzAction::CamUp ? up : down);
        break;
      }
      case PtzAction::ManualRecord: {
        const size_t before = host.manual.size();
        Click(b);
        EXPECT_EQ(host.manual.size(), before + 1);
        break;
      }
      case PtzAction::Power:
      case PtzAction::Light:
      case PtzAction::AutoPan: {
        // Reads through the logic reference on each call, so calling it before and after the click
        // shows the change. Only a flip is required, whatever the starting value.
        auto state = [&] {
          return p.action == PtzAction::Power ? logic.power() : p.action == PtzAction::Light ? logic.light()
                                                                                              : logic.autoPan();
        };
        const bool before = state();
        Click(b);
        EXPECT_NE(state(), before);
        break;
      }
    }
  }
}

}  // namespace
