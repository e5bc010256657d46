/*
 * Draws the configuration pages' background and places their skin buttons from the layout table.
 * Skins load by trying a second file name when the first fails, and painting falls back to a plain
 * dark fill.
 */
#include "skinned_page.h"

#include <QPainter>

#include "drives/drive_map.h"
#include "lang/language.h"

namespace dvr::setup {

bool PlaceSkinButton(ui::CSkinButton* button, const std::filesystem::path& folder, int record) {
  ui::SkinLayoutRecord r{};
  if (!ui::CSkinLayout::GetButtonLayout(ui::SkinTable::Setup, record, &r)) return false;
  return button->Place(folder, r);
}

CSkinnedPage::CSkinnedPage(QWidget* parent, std::filesystem::path folder) : QWidget(parent), folder_(std::move(folder)) {
  // Qt then skips clearing the widget before a repaint, so paintEvent has to cover the area
  // itself, hence its fill when there is no picture.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CSkinnedPage::LoadSkin(int language, const std::string& base) {
  return LoadSkinFile(lang::LanguageFileName(language, base), lang::LanguageFileName(0, base));
}

bool CSkinnedPage::LoadSkinFile(const std::string& name, const std::string& fallback) {
  if (skin_.Load(FindNoCase(folder_, name))) return true;
  return skin_.Load(FindNoCase(folder_, fallback));
}

ui::CSkinButton* CSkinnedPage::AddButton(int record, const QString& name) {
  auto* b = new ui::CSkinButton(this);
  b->setObjectName(name);
  b->setAccessibleName(name);
  // The result is dropped: callers get a button even when its record or picture is missing.
  PlaceSkinButton(b, folder_, record);
  return b;
}

void CSkinnedPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (drawsSkin_ && skin_.loaded()) skin_.Draw(p);
  else p.fillRect(rect(), QColor(28, 32, 40));
}

}  // namespace dvr::setup
