#pragma once
// Drawing helpers of the artwork tool: one dark theme, button strips with
// magenta as the transparent colour, BMP output through our own writer.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <filesystem>
#include <functional>

namespace art {

namespace theme {
inline const QColor kPanel(28, 32, 40);
inline const QColor kPanelLight(44, 50, 62);
inline const QColor kEdge(70, 80, 98);
inline const QColor kScreen(6, 7, 9);
inline const QColor kColumn(22, 25, 31);  // the main window's right column
inline const QColor kText(226, 232, 242);
inline const QColor kMuted(140, 152, 172);
inline const QColor kAccent(46, 140, 210);
inline const QColor kAccentLight(98, 178, 240);
inline const QColor kRed(214, 58, 58);
inline const QColor kGreen(58, 190, 100);
inline const QColor kAmber(236, 170, 40);
}  // namespace theme

QFont Font(int pixelSize, bool bold = true);

// Writes a 24-bit BMP; exits with a message on failure.
void Save(const QImage& image, const std::filesystem::path& path);

// States of a button picture: 0 normal, 1 mouse over, 2 pressed or latched, 3 disabled.
using FaceFn = std::function<void(QPainter&, const QRectF&, int state)>;
// Four faces side by side, each w x h; whatever the faces leave untouched is
// magenta, and soft edges are laid over the panel colour, never over magenta.
QImage Strip(int w, int h, const FaceFn& face);
// A single picture drawn the same way (no strip).
QImage Keyed(int w, int h, const std::function<void(QPainter&, const QRectF&)>& draw);

// Common faces.
QColor FaceFill(int state, QColor base);
void RoundFace(QPainter& p, const QRectF& r, int state, QColor base, const QString& label, int fontPx);
void PillFace(QPainter& p, const QRectF& r, int state, QColor base, const QString& label, int fontPx);

// A panel background with a title bar.
QImage Panel(int w, int h, const QString& title);
void Label(QPainter& p, const QRect& r, const QString& text, int px, QColor c = theme::kText,
           int flags = Qt::AlignLeft | Qt::AlignVCenter, bool bold = false);
void Well(QPainter& p, const QRect& r);  // a sunken dark area

// The on-screen keyboard button of the keyboard edits (50 x 18).
QImage KeyboardButton(bool enabled);
// A 352 x 240 camera picture with a text ("NO SIGNAL", ...).
QImage CameraPicture(const QString& text, QColor colour);

}  // namespace art
