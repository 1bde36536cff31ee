#pragma once
// Line icons drawn from small vector pictures of our own, tinted per use.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace keldra {

enum class Glyph {
    home, thermostat, tune, snowflake, bell, gear, usb, link, linkOff, padlock, antenna,
    refresh, bluetooth, bluetoothSearch, sync, meter, sensor, check,
    // Pages and their rows.
    airFlow, monitor, shield, pencil, back, chevronRight, search, info, padlockOpen, download,
    upload, compare, folder, pdf, flame, fan, drop, toggle, bellActive, lightBulb, speaker,
    warning, error, restart, history, chip, list, minus, plus, close, power, checkPlain, circle,
    // Dashboard tiles.
    thermometer, bolt, target,
    // Reading control and channel copy.
    stop, play, copy,
    // Parameter groups.
    leaf, clock
};

QPixmap glyphPixmap(Glyph glyph, const QColor &colour, int size, qreal devicePixelRatio = 2.0);
QIcon glyphIcon(Glyph glyph, const QColor &colour, int size = 24);

} // namespace keldra
