/*
 * Draws a faint full ring with a brighter arc on top, turned by a timer that runs between the show
 * and hide events and repaints after each step.
 */
#include "widgets/busy_spinner.h"

#include "shell/theme.h"

#include <QPainter>

namespace keldra {

BusySpinner::BusySpinner(int size, const QString &name, QWidget *parent)
    : QWidget(parent), _size(size), _colour(colors::accent()) {
    setFixedSize(size, size);
    setAccessibleName(name);
    setToolTip(name);
    _timer.setInterval(40);
    connect(&_timer, &QTimer::timeout, this, [this] {
        // 24 degrees every 40 ms makes 15 steps, or about 600 ms, for a full turn.
        _angle = (_angle + 24) % 360;
        update();
    });
}

void BusySpinner::setColour(const QColor &colour) {
    _colour = colour;
    update();
}

void BusySpinner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the size but never drops below 2: size 16 gives 2, size 36 gives 4.
    const qreal pen = qMax(2.0, _size / 9.0);
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    painter.setPen(QPen(withOpacity(_colour, 0.18), pen));
    painter.drawEllipse(box);
    painter.setPen(QPen(_colour, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in 1/16 degree, counter-clockwise; the arc turns clockwise.
    painter.drawArc(box, -_angle * 16, 100 * 16);
}

void BusySpinner::showEvent(QShowEvent *event) {
    _timer.start();
    QWidget::showEvent(event);
}

void BusySpinner::hideEvent(QHideEvent *event) {
    _timer.stop();
    QWidget::hideEvent(event);
}

} // namespace keldra
