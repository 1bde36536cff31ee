/*
 * Draws a small labelled lamp, red when on and muted when off, and tells assistive technology the
 * same state in words, since painted colour cannot be read out.
 */
#include "widgets/alarm_lamp.h"

#include "shell/theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace keldra {

namespace {

// Shared by sizeHint and paintEvent, so the measured width fits the text drawn.
QFont lampFont() { return uiFont(10, QFont::Bold); }

} // namespace

AlarmLamp::AlarmLamp(const QString &label, bool on, QWidget *parent) : QWidget(parent), _label(label), _on(on) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _describe();
}

void AlarmLamp::setOn(bool on) {
    // An unchanged state costs neither a repaint nor an accessibility update.
    if (on == _on)
        return;
    _on = on;
    _describe();
    update();
}

void AlarmLamp::_describe() {
    setAccessibleName(_label);
    setAccessibleDescription(_on ? QStringLiteral("active") : QStringLiteral("clear"));
}

QSize AlarmLamp::sizeHint() const {
    const QFontMetrics metrics(lampFont());
    // Leaves 6 px at each side and 2 px above and below. The state does not affect the size, so
    // switching needs no new layout.
    return {metrics.horizontalAdvance(_label) + 12, metrics.height() + 4};
}

void AlarmLamp::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor red = colors::alarmRed();
    QColor fill = red;
    fill.setAlphaF(0.18);
    painter.setPen(QPen(_on ? red : colors::line(), 1));
    painter.setBrush(_on ? fill : QColor(0x1A, 0x21, 0x2B));
    painter.drawRoundedRect(box, 5, 5);
    painter.setPen(_on ? red : colors::muted());
    painter.setFont(lampFont());
    painter.drawText(rect(), Qt::AlignCenter, _label);
}

} // namespace keldra
