#include "pages/controller/controller_widgets.h"

#include "shell/theme.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace keldra {

// --- OneLineLabel -----------------------------------------------------------------------------

OneLineLabel::OneLineLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void OneLineLabel::setText(const QString &text) {
    if (text == QLabel::text())
        return;
    QLabel::setText(text);
    _syncToolTip();
}

void OneLineLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    _syncToolTip();
}

void OneLineLabel::_syncToolTip() {
    if (shownText() != text()) {
        if (_ownToolTip || toolTip().isEmpty()) {
            setToolTip(text());
            _ownToolTip = true;
        }
    } else if (_ownToolTip) {
        setToolTip(QString());
        _ownToolTip = false;
    }
}

QSize OneLineLabel::minimumSizeHint() const {
    if (_minimumWidth < 0)
        _minimumWidth = fontMetrics().horizontalAdvance(QStringLiteral("M…"));
    return {_minimumWidth, fontMetrics().height()};
}

QSize OneLineLabel::sizeHint() const {
    // Ignored across (as made): layouts take no width from the hint, so no text is measured for it.
    if (sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
        return {minimumSizeHint().width(), fontMetrics().height()};
    if (_hintWidth < 0 || _hintText != text()) {
        _hintText = text();
        _hintWidth = fontMetrics().horizontalAdvance(_hintText) + 2;
    }
    return {_hintWidth, fontMetrics().height()};
}

QString OneLineLabel::shownText() const {
    const int width = contentsRect().width();
    if (_cutWidth != width || _cutFrom != text()) {
        _cutFrom = text();
        _cutWidth = width;
        _cut = fontMetrics().elidedText(_cutFrom, Qt::ElideRight, width);
    }
    return _cut;
}

void OneLineLabel::changeEvent(QEvent *event) {
    if (event->type() == QEvent::FontChange) {
        _hintWidth = -1;
        _minimumWidth = -1;
        _cutWidth = -1;
    }
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        _syncToolTip();
}

void OneLineLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.setFont(font());
    // Placed by hand as the rectangle form of drawText places one line (it lays the text out as a
    // paragraph each time, several times slower: the tables repaint on every poll).
    const QString shown = shownText();
    const QRectF box = contentsRect();
    const QFontMetricsF metrics(font());
    const qreal top = std::ceil(qreal(fontMetrics().leading()));
    const qreal height = top + metrics.ascent() + metrics.descent();
    const qreal width = metrics.horizontalAdvance(shown);
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    qreal x = box.left();
    if (align & Qt::AlignRight)
        x += box.width() - width;
    else if (align & Qt::AlignHCenter)
        x += (box.width() - width) / 2;
    qreal y = box.top();
    if (align & Qt::AlignBottom)
        y += box.height() - height;
    else if (align & Qt::AlignVCenter)
        y += (box.height() - height) / 2;
    if (!box.contains(QRectF(x, y, width, height)))
        painter.setClipRect(box, Qt::IntersectClip);
    painter.drawText(QPointF(x, y + top + metrics.ascent()), shown);
}

// --- FitFigure ---------------------------------------------------------------------------------

FitFigure::FitFigure(const QFont &font, QWidget *parent)
    : QWidget(parent), _font(font), _from(colors::text()), _to(colors::text()) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void FitFigure::setText(const QString &text) {
    if (text == _text)
        return;
    _text = text;
    update();
    // Another text may change the size the whole row is painted at.
    for (FitFigure *other : std::as_const(_row))
        if (other != this)
            other->update();
}

void FitFigure::shareSizeWith(const QList<FitFigure *> &row) {
    _row = row;
    update();
}

void FitFigure::setColour(const QColor &colour) {
    _from = _to = colour;
    update();
}

void FitFigure::setGradient(const QColor &from, const QColor &to) {
    _from = from;
    _to = to;
    update();
}

void FitFigure::setUnit(const QString &unit, const QFont &font, const QColor &colour, int gap) {
    if (unit == _unit && font == _unitFont && colour == _unitColour && gap == _unitGap)
        return;
    _unit = unit;
    _unitFont = font;
    _unitColour = colour;
    _unitGap = gap;
    updateGeometry();
    update();
}

namespace {

double pixelSizeOf(const QFont &font) { return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize(); }

QFont scaled(QFont font, double px) {
    font.setPixelSize(std::max(1, qRound(px)));
    return font;
}

} // namespace

double FitFigure::shownPixelSize() const {
    double size = _fittedPixelSize();
    for (const FitFigure *other : _row)
        if (other != this && other->isVisible())
            size = std::min(size, other->_fittedPixelSize());
    return size;
}

double FitFigure::_fittedPixelSize() const {
    const double base = pixelSizeOf(_font);
    const double unitWidth = _unit.isEmpty() ? 0 : QFontMetricsF(_unitFont).horizontalAdvance(_unit) + _unitGap;
    const double textWidth = QFontMetricsF(_font).horizontalAdvance(_text);
    const double room = std::max(1.0, width() - unitWidth);
    if (textWidth <= room || textWidth <= 0)
        return base;
    return std::max(6.0, base * room / textWidth);
}

QSize FitFigure::sizeHint() const {
    const QFontMetricsF metrics(_font);
    const double unitWidth = _unit.isEmpty() ? 0 : QFontMetricsF(_unitFont).horizontalAdvance(_unit) + _unitGap;
    return {qCeil(metrics.horizontalAdvance(_text) + unitWidth), qCeil(metrics.height())};
}

QSize FitFigure::minimumSizeHint() const { return {40, sizeHint().height()}; }

void FitFigure::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = scaled(_font, shownPixelSize());
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(_text);
    const QFontMetricsF unitMetrics(_unitFont);
    const double unitWidth = _unit.isEmpty() ? 0 : unitMetrics.horizontalAdvance(_unit) + _unitGap;
    double x = 0;
    if (_alignment & Qt::AlignHCenter)
        x = (width() - textWidth - unitWidth) / 2;
    else if (_alignment & Qt::AlignRight)
        x = width() - textWidth - unitWidth;
    // The full-size figure's line height decides the baseline, so a shrunk figure stays level.
    const QFontMetricsF full(_font);
    const double baseline = (height() - full.height()) / 2 + full.ascent();
    QLinearGradient gradient(QPointF(x, 0), QPointF(x + std::max(1.0, textWidth), 0));
    gradient.setColorAt(0, _from);
    gradient.setColorAt(1, _to);
    painter.setPen(QPen(QBrush(gradient), 1));
    painter.setFont(font);
    painter.drawText(QPointF(x, baseline), _text);
    if (!_unit.isEmpty()) {
        painter.setPen(_unitColour);
        painter.setFont(_unitFont);
        painter.drawText(QPointF(x + textWidth + _unitGap, baseline), _unit);
    }
}

// --- ProgressArc -----------------------------------------------------------------------------

ProgressArc::ProgressArc(int size, const QColor &colour, QWidget *parent)
    : QWidget(parent), _size(size), _colour(colour), _timer(new QTimer(this)) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Working"));
    _timer->setInterval(40);
    connect(_timer, &QTimer::timeout, this, [this] {
        _angle = (_angle + 30) % 360;
        update();
    });
}

void ProgressArc::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _timer->start();
}

void ProgressArc::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    _timer->stop();
}

void ProgressArc::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double pen = std::max(2.0, _size / 9.0);
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    painter.setPen(QPen(withOpacity(_colour, 0.2), pen));
    painter.drawEllipse(box);
    QPen arc(_colour, pen);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    painter.drawArc(box, -_angle * 16, 100 * 16);
}

// --- CoilSwitch ----------------------------------------------------------------------------

CoilSwitch::CoilSwitch(QWidget *parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT toggleRequested(!isChecked()); });
}

void CoilSwitch::setState(bool on) {
    if (on != isChecked()) {
        setChecked(on);
        update();
    }
}

void CoilSwitch::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CoilSwitch::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    const bool enabled = isEnabled();
    const QRectF track = QRectF(rect()).adjusted(2, 3, -2, -3);
    const double radius = track.height() / 2;
    QColor fill = on ? withOpacity(colors::okGreen(), 0.35) : QColor(0x1A, 0x21, 0x2B);
    QColor border = on ? colors::okGreen() : colors::line();
    QColor knob = on ? colors::okGreen() : colors::muted();
    if (!enabled) {
        fill = withOpacity(fill, 0.4);
        border = colors::line();
        knob = withOpacity(knob, 0.4);
    }
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    const double d = track.height() - 6;
    const double x = on ? track.right() - 3 - d : track.left() + 3;
    painter.setPen(Qt::NoPen);
    painter.setBrush(knob);
    painter.drawEllipse(QRectF(x, track.top() + 3, d, d));
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(colors::accent(), 0.8), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius + 2, radius + 2);
    }
}

} // namespace keldra
