/*
 * Supplies the look of the program: colour helpers, fonts, asset lookup and the application-wide
 * style. Asset files and bundled fonts are searched for in the same ordered list of folders.
 * applyTheme ties the parts together and runs once the QApplication exists: style, fonts, palette,
 * default font, then style sheet. Pages that ask for the monospaced family depend on the
 * substitution list that loading the fonts registers.
 */
#include "shell/theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

namespace keldra {

QColor withOpacity(QColor colour, double opacity) {
    // Replaces the alpha the colour had rather than scaling it.
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

// Alpha is written as 0 to 255, not as a fraction: the accent at opacity 0.35 becomes rgba(94,
// 231, 245, 89).
QString css(const QColor &colour) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

namespace {

// Fonts are specified in logical pixels; Qt's point sizes are 3/4 of them at 96 dpi.
QFont fontOf(const QString &family, double px, QFont::Weight weight, double letterSpacing) {
    QFont font(family);
    // Pixel sizes are whole numbers and must be above zero. A fractional size is set in points
    // instead, which replaces the pixel size: 14 stays 14 px, while 12.5 becomes 9.375 pt.
    font.setPixelSize(qMax(1, qRound(px)));
    if (px != static_cast<double>(qRound(px)))
        font.setPointSizeF(px * 0.75);
    font.setWeight(weight);
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

// Searched in this order, so a file beside the executable wins over an installed one. The first
// two depend on the application's folder, which Qt knows only once the application object exists.
QStringList assetRoots() {
    const QString appDir = QCoreApplication::applicationDirPath();
    return {appDir + QStringLiteral("/assets"), appDir + QStringLiteral("/../share/keldra-console/assets"),
            QStringLiteral(KELDRA_ASSET_DIR), QStringLiteral(KELDRA_INSTALLED_ASSET_DIR)};
}

} // namespace

QFont uiFont(double px, QFont::Weight weight, double letterSpacing) {
    return fontOf(sansFamily, px, weight, letterSpacing);
}

QFont monoFont(double px, QFont::Weight weight, double letterSpacing) {
    return fontOf(monoFamily, px, weight, letterSpacing);
}

QString assetPath(const QString &relative) {
    for (const QString &root : assetRoots()) {
        const QFileInfo info(QDir(root), relative);
        // A folder of the same name does not count, and the search goes on with the next root.
        if (info.isFile())
            return info.absoluteFilePath();
    }
    return {};
}

int loadBundledFonts() {
    int loaded = 0;
    QStringList monoFamilies;
    for (const QString &root : assetRoots()) {
        const QDir dir(root + QStringLiteral("/fonts"));
        if (!dir.exists())
            continue;
        for (const QString &name : dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files)) {
            const int id = QFontDatabase::addApplicationFont(dir.filePath(name));
            // A file Qt cannot read as a font is skipped without being counted. If a folder yields
            // no font at all, the next root is tried.
            if (id < 0)
                continue;
            ++loaded;
            // Chosen by file name, with case observed; the family names themselves come from the
            // font.
            if (name.contains(QStringLiteral("Mono")))
                monoFamilies += QFontDatabase::applicationFontFamilies(id);
        }
        if (loaded > 0)
            break; // one complete set is enough
    }
    // The pages ask for "PlexMono"; the font files keep their own family name.
    monoFamilies.removeDuplicates();
    // Added last, so the system's fixed-width font serves only when no bundled one does, and the
    // list is never empty.
    monoFamilies += QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QFont::insertSubstitutions(monoFamily, monoFamilies);
    return loaded;
}

void applyTheme(QApplication &app) {
    // The style comes before the palette because a style can bring its own standard colours, which
    // the palette below then replaces.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    loadBundledFonts();

    QPalette p;
    p.setColor(QPalette::Window, colors::background());
    p.setColor(QPalette::WindowText, colors::text());
    p.setColor(QPalette::Base, colors::background());
    p.setColor(QPalette::AlternateBase, colors::card());
    p.setColor(QPalette::Text, colors::text());
    p.setColor(QPalette::Button, colors::card());
    p.setColor(QPalette::ButtonText, colors::text());
    p.setColor(QPalette::Highlight, withOpacity(colors::accent(), 0.35));
    p.setColor(QPalette::HighlightedText, colors::text());
    p.setColor(QPalette::ToolTipBase, colors::card());
    p.setColor(QPalette::ToolTipText, colors::text());
    p.setColor(QPalette::PlaceholderText, colors::muted());
    p.setColor(QPalette::Link, colors::accent());
    // setColor without a group writes all groups, so the disabled colours have to follow the
    // general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, colors::muted());
    p.setColor(QPalette::Disabled, QPalette::ButtonText, colors::muted());
    p.setColor(QPalette::Disabled, QPalette::WindowText, colors::muted());
    app.setPalette(p);

    // Set after the bundled fonts are loaded, so that the family can be found among them.
    app.setFont(uiFont(14));

    const QString accent = colors::accent().name();
    const QString line = colors::line().name();
    // The values fill the placeholders in order: %1 background, %2 line, %3 text, %4 accent, %5
    // card, %6 accent at 0.35, %7 muted, %8 accent at 0.5, %9 accent at 0.08. Inserting one in the
    // middle shifts the numbers after it.
    app.setStyleSheet(QStringLiteral(R"(
QLineEdit, QComboBox {
  background: %1; border: 1px solid %2; border-radius: 8px; padding: 7px 10px; color: %3;
  selection-background-color: %6;
}
QLineEdit:focus, QComboBox:focus { border-color: %4; }
QComboBox::drop-down { border: none; width: 24px; }
QComboBox QAbstractItemView { background: %5; border: 1px solid %2; selection-background-color: %6; }
QPushButton {
  background: %4; color: #06161A; border: none; border-radius: 10px; padding: 8px 16px; font-weight: 600;
}
QPushButton:hover { background: #7FEEF8; }
QPushButton:disabled { background: %2; color: %7; }
QPushButton[outlined="true"] { background: transparent; color: %4; border: 1px solid %8; }
QPushButton[outlined="true"]:disabled { color: %7; border-color: %2; }
QToolButton { background: transparent; border: none; border-radius: 8px; padding: 4px; }
QToolButton:hover { background: %9; }
QScrollArea { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }
QScrollBar::handle:vertical { background: %2; border-radius: 3px; min-height: 24px; }
keldra--PageScrollArea QScrollBar::handle:vertical:disabled { background: transparent; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; }
QToolTip { background: %5; color: %3; border: 1px solid %2; padding: 4px; }
)")
                          .arg(colors::background().name(), line, colors::text().name(), accent,
                               colors::card().name(), css(withOpacity(colors::accent(), 0.35)),
                               colors::muted().name(), css(withOpacity(colors::accent(), 0.5)),
                               css(withOpacity(colors::accent(), 0.08))));
}

} // namespace keldra
