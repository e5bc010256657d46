// The watermark viewer: open a still picture, check it, see where it changed.
#include <QApplication>

#include "markscope_dlg.h"
#include "lang/language.h"
#include "ui/skin_bitmap.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The language index is taken once, when the program starts.
  const int language = dvr::lang::GetLanguageIndex();
  dvr::markscope::CMarkscopeDlg dialog(dvr::ui::SkinFolder(), language);
  if (!dialog.created()) return dvr::markscope::kExitCode;
  return dialog.exec();
}
