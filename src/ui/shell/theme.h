#pragma once
// The dark theme: the state colours every page uses, the fonts, and where asset files live.

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;

namespace keldra {

// Colour carries meaning: each name says what it marks, not how it looks.
namespace colors {
inline QColor accent() { return QColor(0x5E, 0xE7, 0xF5); }   // selection, normal running states
inline QColor alarmRed() { return QColor(0xFF, 0x6B, 0x6B); } // alarms, a link that is down, failures
inline QColor warmAmber() { return QColor(0xFF, 0xC2, 0x4B); } // defrost, set point, writes enabled
inline QColor okGreen() { return QColor(0x3F, 0xDD, 0x9A); }  // relay on, connected, success
inline QColor muted() { return QColor(0x76, 0x85, 0x9A); }    // captions and secondary text
inline QColor line() { return QColor(0x1D, 0x27, 0x33); }     // borders and dividers
inline QColor card() { return QColor(0x0E, 0x13, 0x1B); }     // cards and panels
inline QColor background() { return QColor(0x07, 0x0A, 0x0F); }
inline QColor raisedTop() { return QColor(0x13, 0x1A, 0x24); }
inline QColor navBackground() { return QColor(0x0C, 0x10, 0x17); }
inline QColor text() { return QColor(0xE6, 0xEC, 0xF2); }
inline QColor grey() { return QColor(0x9E, 0x9E, 0x9E); }     // "Offline"
inline QColor blueGrey() { return QColor(0x60, 0x7D, 0x8B); } // "Idle"
inline QColor photoBackground() { return QColor(0xF2, 0xF1, 0xED); }
} // namespace colors

QColor withOpacity(QColor colour, double opacity);
// "rgba(r, g, b, a)" for style sheets.
QString css(const QColor &colour);

inline const QString sansFamily = QStringLiteral("Sora");
inline const QString monoFamily = QStringLiteral("PlexMono");

// A font by pixel size (fractions allowed); letterSpacing in pixels.
QFont uiFont(double px, QFont::Weight weight = QFont::Normal, double letterSpacing = 0);
QFont monoFont(double px, QFont::Weight weight = QFont::Normal, double letterSpacing = 0);

// The first existing file among: beside the executable, the source tree, the installed data folder.
// Empty when none exists.
QString assetPath(const QString &relative);
// Loads the bundled font files; returns how many loaded.
int loadBundledFonts();
// Fusion style, the dark palette, the default font and the style sheet of the controls.
void applyTheme(QApplication &app);

} // namespace keldra
