/*
 * Builds the whole About box in its constructor: icon and version text in a row, with OK below. Qt
 * parents own the children, so nothing is deleted here.
 */
#include "about_dlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "shell_rules.h"

namespace dvr::setup {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutSetup");
  setWindowTitle(kAboutCaption);
  setModal(true);
  auto* icon = new QLabel(this);
  // Falls back to the style's information icon when there is no parent or it has no icon.
  const QIcon shown = parent && !parent->windowIcon().isNull() ? parent->windowIcon()
                                                               : style()->standardIcon(QStyle::SP_MessageBoxInformation);
  icon->setPixmap(shown.pixmap(32, 32));
  version_ = new QLabel(kAboutText, this);
  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  row->addSpacing(12);
  row->addWidget(version_, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
  // Taken after the layout is filled, so the hint covers the contents; 240 by 100 is the minimum.
  setFixedSize(sizeHint().expandedTo(QSize(240, 100)));
}

}  // namespace dvr::setup
