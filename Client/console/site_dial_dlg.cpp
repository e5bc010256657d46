/*
 * Builds and runs the dial-up site strip that the ISDN and PSTN dialogs share, told apart by the
 * identifiers in ids_. The constructor makes the controls and files them in maps by identifier,
 * then fills the lists and places everything from the skin. A stored site enters through
 * SetSiteFields and is read back through Fields. Connecting checks those fields and passes them to
 * the owner, which does the dialling, so no link state is kept here.
 */
#include "console/site_dial_dlg.h"

#include <QPaintEvent>
#include <QPainter>

#include "console/image_button.h"
#include "console/qt_image.h"
#include "ui/key_filter.h"
#include "viewer/conn_info_rows.h"
#include "ui/stored_text.h"

namespace dvr::client {

namespace {
constexpr int kFieldWidth = 136, kFieldHeight = 24;
constexpr const char* kPolyClient = "PolyClient";
}  // namespace

// The owner and the skin are held by reference and must outlive the dialog, while ids is copied.
// FillLists and Layout look controls up by identifier and use the result unchecked, so both run
// after the lists, edits and buttons have been created.
CDialSiteDlg::CDialSiteDlg(QWidget* parent, DialSiteOwner& owner, const DialDialogIds& ids, const CSkinResource& skin,
                           const std::filesystem::path& folder, int languageIndex)
    : QWidget(parent), owner_(owner), ids_(ids), skin_(skin) {
  setFixedSize(kWidth, kHeight);
  // Qt no longer clears the background before painting, so paintEvent has to cover the whole
  // exposed area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // If the skin has no base screen, background_ stays null and paintEvent falls back to a plain
  // colour.
  if (const bmp::BmpImage* b = skin_.DrawBaseScreen(skin_.CreateBaseScreen(ids_.screen))) background_ = ToQImage(*b);
  for (int id : {ids_.port, ids_.baud, ids_.dataBits, ids_.parity, ids_.stopBits, ids_.flow}) {
    auto* list = new QComboBox(this);
    list->setObjectName(QString::number(id));
    controls_[id] = list;
  }
  for (int id : {ids_.phone, ids_.init, ids_.userId, ids_.password}) {
    // The four edits share one keyboard_ object.
    auto* edit = new ui::CKeyboardEdit(this, folder, &keyboard_);
    edit->setObjectName(QString::number(id));
    // The limits hold whatever is typed or pasted.
    edit->setMaxLength(id == ids_.userId || id == ids_.password ? kDialLoginLimit : kDialTextLimit);
    controls_[id] = edit;
  }
  Edit(ids_.password)->setEchoMode(QLineEdit::Password);
  for (int id : {ids_.connect, ids_.disconnect, ids_.remove, ids_.close}) buttons_[id] = new CImageButton(id, this);
  FillLists();
  Layout();
  connect(buttons_[ids_.connect], &QAbstractButton::clicked, this, [this] { OnConnect(); });
  connect(buttons_[ids_.disconnect], &QAbstractButton::clicked, this, [this] { OnDisconnect(); });
  connect(buttons_[ids_.remove], &QAbstractButton::clicked, this, [this] { OnDelete(); });
  connect(buttons_[ids_.close], &QAbstractButton::clicked, this, [this] { OnClose(); });
  // Any other language index leaves the buttons without tooltips. The Korean texts are written as
  // UTF-8 bytes, which QString decodes when it is built from a char pointer.
  if (languageIndex == 0 || languageIndex == 1) {
    const bool ko = languageIndex == 1;
    buttons_[ids_.connect]->setToolTip(ko ? "\xEC\xA0\x91\xEC\x86\x8D" : "Connect");
    buttons_[ids_.disconnect]->setToolTip(ko ? "\xEC\xA0\x91\xEC\x86\x8D\xEB\x81\x8A\xEA\xB8\xB0" : "Disconnect");
  }
  // Esc and Alt keys do nothing here; Enter is left alone.
  ui::InstallKeyFilter(this, ui::KeyFilterKind::ConsoleWindow);
}

QWidget* CDialSiteDlg::Control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}
// Gives null both for an unknown identifier and for one that belongs to a text field, because the
// cast checks the real type. Edit works the same way for the lists.
QComboBox* CDialSiteDlg::List(int id) const { return qobject_cast<QComboBox*>(Control(id)); }
ui::CKeyboardEdit* CDialSiteDlg::Edit(int id) const { return qobject_cast<ui::CKeyboardEdit*>(Control(id)); }
CImageButton* CDialSiteDlg::Button(int id) const {
  auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

void CDialSiteDlg::FillLists() {
  // The stored port is the list position, not the COM number: COM1 is 0 and COM3 is 2.
  for (int n = 1; n <= 20; ++n) List(ids_.port)->addItem(QString("COM%1").arg(n));
  const std::pair<int, int> tables[] = {
      {ids_.baud, 0}, {ids_.dataBits, 1}, {ids_.parity, 2}, {ids_.stopBits, 3}, {ids_.flow, 4}};
  // DialIndexText decides how long each list is: entries are added from 0 up until it answers "?".
  // Positions in the list therefore equal the indexes used in DialFields.
  for (auto [id, column] : tables)
    for (int i = 0;; ++i) {
      const std::string text = DialIndexText(column, i);
      if (text == "?") break;
      List(id)->addItem(QString::fromStdString(text));
    }
  SetSiteFields(DialFields{});
}

void CDialSiteDlg::Layout() {
  const CSkinResource* module = skin_.GetResDllInstanceHandle();
  const std::pair<int, int> rows[] = {{ids_.connect, 56}, {ids_.disconnect, 57}, {ids_.remove, 58}, {ids_.close, 55}};
  // One skin row supplies both the button's pictures and its rectangle.
  for (auto [id, row] : rows) {
    SkinTableRow r;
    skin_.GetSkinTable(row, &r);
    buttons_[id]->LoadStateBitmaps(r, module);
    buttons_[id]->setGeometry(r.x, r.y, r.width, r.height);
  }
  const std::pair<int, QPoint> places[] = {
      {ids_.phone, {128, 3}},    {ids_.port, {128, 31}},    {ids_.baud, {392, 3}},   {ids_.dataBits, {392, 31}},
      {ids_.parity, {392, 59}},  {ids_.stopBits, {392, 87}}, {ids_.flow, {656, 3}},   {ids_.init, {656, 31}},
      {ids_.userId, {656, 59}},  {ids_.password, {656, 87}}};
  for (const auto& [id, at] : places) Control(id)->setGeometry(at.x(), at.y(), kFieldWidth, kFieldHeight);
}

void CDialSiteDlg::SetSiteFields(const DialFields& f) {
  const std::pair<int, int> positions[] = {{ids_.port, f.comPort},     {ids_.baud, f.baud},
                                           {ids_.dataBits, f.dataBits}, {ids_.parity, f.parity},
                                           {ids_.stopBits, f.stopBits}, {ids_.flow, f.flow}};
  // An index outside its list clears the selection instead of picking a wrong entry. With the 20
  // ports, 19 selects COM20 and 20 becomes -1.
  for (auto [id, index] : positions) {
    QComboBox* list = List(id);
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
  }
  Edit(ids_.init)->setText(ui::StoredText(f.init));
  Edit(ids_.phone)->setText(ui::StoredText(f.phone));
  Edit(ids_.userId)->setText(ui::StoredText(f.userId));
  Edit(ids_.password)->setText(ui::StoredText(f.password));
}

// The reverse of SetSiteFields. A list with nothing selected gives -1, so the result has to pass
// DialFieldsProblem before it is dialled.
DialFields CDialSiteDlg::Fields() const {
  DialFields f;
  f.comPort = List(ids_.port)->currentIndex();
  f.baud = List(ids_.baud)->currentIndex();
  f.dataBits = List(ids_.dataBits)->currentIndex();
  f.parity = List(ids_.parity)->currentIndex();
  f.stopBits = List(ids_.stopBits)->currentIndex();
  f.flow = List(ids_.flow)->currentIndex();
  f.init = ui::StoredBytes(Edit(ids_.init)->text());
  f.phone = ui::StoredBytes(Edit(ids_.phone)->text());
  f.userId = ui::StoredBytes(Edit(ids_.userId)->text());
  f.password = ui::StoredBytes(Edit(ids_.password)->text());
  return f;
}

// The fields are read once, and the same copy is checked and dialled. A problem stops the call
// with a message, whereas the notice about the init command only informs the user and dialling
// goes on.
void CDialSiteDlg::OnConnect() {
  const DialFields f = Fields();
  if (const std::string problem = DialFieldsProblem(f); !problem.empty()) {
    owner_.Message(problem, kPolyClient);
    return;
  }
  if (const std::string notice = InitCutNotice(f.init); !notice.empty()) owner_.Message(notice, kPolyClient);
  owner_.ConnectDialup(ids_.kind, f);
}

void CDialSiteDlg::OnDisconnect() { owner_.DisconnectAll(); }

// Only hides the window, so the entered values are still there when it is shown again. The PSTN
// identifiers also ask for the video area to be enabled; the ISDN ones do not.
void CDialSiteDlg::OnClose() {
  if (ids_.closeEnablesVideo) owner_.EnableVideoArea();
  hide();
}

// Repaints just the exposed rectangle. The same rectangle serves as source and target because the
// background picture starts at the widget's origin.
void CDialSiteDlg::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  if (background_.isNull()) p.fillRect(e->rect(), QColor(40, 44, 52));
  else p.drawImage(e->rect(), background_, e->rect());
}

void CDialSiteDlg::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Typing starts in the telephone number.
  Edit(ids_.phone)->setFocus();
}

}  // namespace dvr::client
