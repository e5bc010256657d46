#pragma once
// The configuration program's login window: ID and password edits with the
// on-screen keyboard button (the password shown masked, neither ever logged),
// OK and Cancel. What it decides is the shell's.
#include <QWidget>

#include "setup_shell.h"
#include "skinned_page.h"
#include "ui/keyboard_edit.h"

namespace dvr::setup {

class CSetupLoginDlg : public CSkinnedPage {
  Q_OBJECT
 public:
  CSetupLoginDlg(QWidget* parent, SetupShell& shell, const std::filesystem::path& folder, int language,
                 ui::OnScreenKeyboard* keyboard);
  // Clears both fields (and the typed text the shell keeps).
  void Clear();
  ui::CKeyboardEdit* idEdit() const { return id_; }
  ui::CKeyboardEdit* passwordEdit() const { return password_; }
  ui::CSkinButton* okButton() const { return ok_; }
  ui::CSkinButton* cancelButton() const { return cancel_; }

 protected:
  void showEvent(QShowEvent*) override;

 private:
  SetupShell& shell_;
  ui::CKeyboardEdit* id_;
  ui::CKeyboardEdit* password_;
  ui::CSkinButton* ok_;
  ui::CSkinButton* cancel_;
};

}  // namespace dvr::setup
