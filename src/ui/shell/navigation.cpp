/*
 * Paints the pill labels and the sidebar and bottom-bar entries by hand. Setters compare against
 * the stored look, keep the new one and ask for a repaint; the paint handlers then draw from those
 * members alone. A pill goes through a cached picture that its setters must discard, while the
 * entries are drawn afresh each time. A click or an Enter key only emits the button's signals: the
 * highlight moves when the owner calls setSelected, on the old entry as well as the new one.
 */
#include "shell/navigation.h"

#include "shell/theme.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace keldra {

namespace {

// Return and the keypad's Enter are separate key codes. Other keys, Space included, go on to
// QAbstractButton.
bool activates(QKeyEvent *event) { return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter; }

void drawFocusRing(QPainter &painter, const QRectF &box) {
    painter.setPen(QPen(withOpacity(colors::accent(), 0.7), 1.5));
    // The bottom entry arrives here with its indicator's brush still set when selected; without
    // NoBrush the ring would be filled over the icon and label.
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, 8, 8);
}

// The entry shown is the selected one for a screen reader too.
void announceSelection(QWidget *item) {
    QAccessible::State changed;
    // The flag says which state changed, not its new value, so setSelected stores _selected before
    // calling this.
    changed.selected = true;
    QAccessibleStateChangeEvent event(item, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace

Pill::Pill(QWidget *parent) : QWidget(parent), _font(monoFont(11, QFont::DemiBold, 1.0)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Pill::set(const QString &text, const QColor &textColour, const QColor &fill, const QColor &outline) {
    // Set again on every notification of the service: only a change is drawn again.
    if (text == _text && textColour == _textColour && fill == _fill && outline == _outline)
        return;
    // Compared before _text is overwritten. Only the text affects the size hint here, so a change
    // of colours leaves the layout alone.
    const bool resized = text != _text;
    _text = text;
    // Painted: the accessibility interface hears the text from here.
    if (accessibleName() != text)
        setAccessibleName(text);
    _textColour = textColour;
    _fill = fill;
    _outline = outline;
    if (resized)
        updateGeometry();
    // paintEvent checks the picture's size and pixel ratio, not its text or colours; a null
    // picture is what makes it draw the new look.
    _picture = QPixmap();
    update();
}

void Pill::setTextFont(const QFont &font) {
    _font = font;
    updateGeometry();
    _picture = QPixmap();
    update();
}

QSize Pill::sizeHint() const {
    const QFontMetrics metrics(_font);
    // 12 px of room on each side and 5 px above and below: a text 40 px wide in a 14 px high font
    // gives 64 x 24.
    return {metrics.horizontalAdvance(_text) + 24, metrics.height() + 10};
}

void Pill::paintEvent(QPaintEvent *) {
    // The antialiased outline costs far more than copying a picture: drawn once per look and size,
    // the window's repaints (every poll) copy it.
    const qreal ratio = devicePixelRatioF();
    if (_picture.isNull() || _picture.deviceIndependentSize() != QSizeF(size()) || _picture.devicePixelRatio() != ratio) {
        // Allocated in device pixels, then marked with the ratio so that the drawing below stays
        // in widget coordinates: a 64 x 24 pill at ratio 2 gets a 128 x 48 picture.
        _picture = QPixmap(size() * ratio);
        _picture.setDevicePixelRatio(ratio);
        _picture.fill(Qt::transparent);
        QPainter painter(&_picture);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards, so the 1 px outline, centred on its path, is not cut off at the
        // picture's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(_outline.isValid() && _outline.alpha() > 0 ? QPen(_outline, 1) : Qt::NoPen);
        painter.setBrush(_fill.isValid() ? QBrush(_fill) : Qt::NoBrush);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.setPen(_textColour);
        painter.setFont(_font);
        painter.drawText(rect(), Qt::AlignCenter, _text);
    }
    QPainter(this).drawPixmap(0, 0, _picture);
}

SidebarItem::SidebarItem(Glyph glyph, const QString &label, QWidget *parent) : QAbstractButton(parent), _glyph(glyph) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFont(uiFont(14, QFont::Medium));
}

void SidebarItem::setSelected(bool selected) {
    if (selected == _selected)
        return;
    _selected = selected;
    announceSelection(this);
    update();
}

void SidebarItem::keyPressEvent(QKeyEvent *event) {
    // Handled before the base class sees it; click() takes the same route as a mouse click, so
    // listeners need no separate keyboard case.
    if (activates(event)) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SidebarItem::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = _selected ? colors::accent() : colors::muted();
    if (_selected) {
        painter.fillRect(rect(), withOpacity(colors::accent(), 0.09));
        painter.fillRect(QRect(0, 0, 2, height()), colors::accent());
    } else if (underMouse()) {
        painter.fillRect(rect(), withOpacity(colors::accent(), 0.04));
    }
    const int iconSize = 20;
    // The icon spans x 20 to 40 and the label starts at 54; at the hinted height of 42 the icon's
    // top is at 11.
    painter.drawPixmap(20, (height() - iconSize) / 2, glyphPixmap(_glyph, colour, iconSize));
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(rect().adjusted(54, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus())
        drawFocusRing(painter, QRectF(rect()).adjusted(4, 2, -4, -2));
}

BottomNavItem::BottomNavItem(Glyph glyph, const QString &label, QWidget *parent)
    : QAbstractButton(parent), _glyph(glyph) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFont(uiFont(11, QFont::Medium));
    // The width may shrink from the hint to minimumSizeHint when entries crowd; the height stays
    // at the hint's 64.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize BottomNavItem::minimumSizeHint() const {
    // Seven entries (the site's and a controller's six) share a 360 px window: about 50 px each.
    constexpr int least = 40;
    // A label 30 px wide gives 40, the least width; one of 46 px gives 48.
    return {std::max(least, fontMetrics().horizontalAdvance(text()) + 2), 64};
}

void BottomNavItem::setSelected(bool selected) {
    if (selected == _selected)
        return;
    _selected = selected;
    announceSelection(this);
    update();
}

void BottomNavItem::keyPressEvent(QKeyEvent *event) {
    if (activates(event)) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void BottomNavItem::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int iconSize = 22;
    // 56 px wide, narrower when the entry is (seven entries in a 360 px window).
    const qreal indicatorWidth = std::min(56.0, width() - 4.0);
    const QRectF indicator(width() / 2.0 - indicatorWidth / 2.0, 8, indicatorWidth, 30);
    if (_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(colors::accent(), 0.16));
        painter.drawRoundedRect(indicator, 15, 15);
    }
    const QColor iconColour = _selected ? colors::accent() : colors::muted();
    // Centred on the indicator, whose middle is at y 23: the icon covers y 12 to 34, clear of the
    // label's box at 40.
    painter.drawPixmap(QPointF(width() / 2.0 - iconSize / 2.0, indicator.center().y() - iconSize / 2.0),
                       glyphPixmap(_glyph, iconColour, iconSize));
    painter.setPen(_selected ? colors::text() : colors::muted());
    painter.setFont(font());
    painter.drawText(QRect(0, 40, width(), 20), Qt::AlignHCenter | Qt::AlignTop, text());
    if (hasFocus())
        drawFocusRing(painter, QRectF(rect()).adjusted(3, 3, -3, -3));
}

} // namespace keldra
