/*
 * Puts the two panels on screen: button clicks go to the panel object, which holds the state, and
 * the buttons are then set from what the panel reports. Both windows start hidden.
 */
#include "panel_windows_qt.h"

#include <QMouseEvent>

#include "lang/language.h"
#include "main_layout.h"

namespace dvr::console {

CManualRecordDlg::CManualRecordDlg(QWidget* parent, ManualRecordPanel& panel, const std::filesystem::path& folder,
                                   bool usbBox, int lang)
    : CSkinnedWindow(parent, folder, 150, 126), panel_(panel) {
  setObjectName("manualRecord");
  LoadBackground(ManualRecordPanel::BackgroundFile(usbBox), ManualRecordPanel::BackgroundFile(usbBox));
  button_ = AddButton(layout::kManualRecord);
  if (HasTooltips(lang)) button_->setToolTip("Manual Recording");
  connect(button_, &QAbstractButton::clicked, this, [this] {
    panel_.OnToggle();
    // Read back after OnToggle, so the button shows the state the panel has just taken.
    button_->SetLatched(true, panel_.state());
  });
  hide();
}

// Goes past OnToggle, so a change coming from the main window is neither logged nor sent back to
// it.
void CManualRecordDlg::SetState(int on) {
  panel_.SetState(on);
  button_->SetLatched(true, panel_.state());
}

void CManualRecordDlg::mouseDoubleClickEvent(QMouseEvent* e) {
  panel_.OnDoubleClick();
  e->accept();
}

CShutdownDlg::CShutdownDlg(QWidget* parent, ShutdownPanel& panel, ConsoleHost& host,
                           const std::filesystem::path& folder, int lang)
    : CSkinnedWindow(parent, folder, 300, 112), panel_(panel), host_(host) {
  setObjectName("shutdown");
  setWindowTitle("Shutdown");
  LoadBackground(lang::LanguageFileName(lang, "WINDOW_SHUTDOWN.BMP"), "ENG_WINDOW_SHUTDOWN.BMP");
  for (int i = 0; i < 3; ++i) {
    choices_[i] = AddButton(layout::kShutdownChoice1 + i);
    // i is captured by value because the loop variable is gone when the click comes; button 0
    // stands for choice 1.
    connect(choices_[i], &QAbstractButton::clicked, this, [this, i] { Choose(i + 1); });
  }
  ok_ = AddButton(layout::kShutdownOk);
  cancel_ = AddButton(layout::kShutdownCancel);
  connect(ok_, &QAbstractButton::clicked, this, [this] {
    // Hidden before the host is called, so the window is already off the screen while the host
    // acts on the choice.
    hide();
    panel_.Ok();
  });
  connect(cancel_, &QAbstractButton::clicked, this, [this] {
    hide();
    panel_.Cancel();
  });
  CentreOnScreen();
  hide();
}

void CShutdownDlg::Choose(int n) {
  panel_.Choose(n);
  auto enabled = panel_.ChoiceEnabled();
  // All three are set each time, which frees the button of the previous choice.
  for (int i = 0; i < 3; ++i) choices_[i]->setEnabled(enabled[i]);
}

void CShutdownDlg::mousePressEvent(QMouseEvent* e) {
  QPoint p = e->position().toPoint();
  // The caption beside a button belongs to the background picture, so a click on it arrives here
  // and is matched by position.
  if (int n = ShutdownPanel::HitTest({p.x(), p.y()}); n != 0) Choose(n);
  CSkinnedWindow::mousePressEvent(e);
}

void CShutdownDlg::showEvent(QShowEvent* e) {
  CSkinnedWindow::showEvent(e);
  host_.EnableWindows(false);  // the console waits behind this window
}

}  // namespace dvr::console
