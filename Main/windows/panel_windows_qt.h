/*
 * Declares the Qt side of the two panels: each window draws and takes clicks, while a panel object
 * passed in by reference keeps the state and talks to the host.
 */
#pragma once
// The manual record and shutdown windows.
#include "panel_windows.h"
#include "skinned_window.h"

namespace dvr::console {

class CManualRecordDlg : public CSkinnedWindow {
  Q_OBJECT
 public:
  CManualRecordDlg(QWidget* parent, ManualRecordPanel& panel, const std::filesystem::path& folder, bool usbBox,
                   int languageIndex);
  // Keeps the button in step with the main window's manual flag.
  void SetState(int on);
  CHoverButton* button() const { return button_; }

 protected:
  void mouseDoubleClickEvent(QMouseEvent*) override;

 private:
  // Not owned: the panel must outlive this window, whose click handler uses it.
  ManualRecordPanel& panel_;
  CHoverButton* button_;
};

class CShutdownDlg : public CSkinnedWindow {
  Q_OBJECT
 public:
  CShutdownDlg(QWidget* parent, ShutdownPanel& panel, ConsoleHost& host, const std::filesystem::path& folder,
               int languageIndex);
  // Shared by the three buttons and by clicks on their captions, so both ways leave the same
  // button disabled.
  void Choose(int n);
  CHoverButton* choiceButton(int i) const { return choices_[i]; }
  CHoverButton* okButton() const { return ok_; }
  CHoverButton* cancelButton() const { return cancel_; }

 protected:
  void mousePressEvent(QMouseEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  ShutdownPanel& panel_;
  ConsoleHost& host_;
  // Filled in the constructor and owned by the window as its Qt children, so they are not deleted
  // here.
  CHoverButton* choices_[3];
  CHoverButton* ok_;
  CHoverButton* cancel_;
};

}  // namespace dvr::console
