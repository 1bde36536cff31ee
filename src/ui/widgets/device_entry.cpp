/*
 * Lays out one row with a tinted icon tile, the device's name above a wrapping detail line, and a
 * button that runs the given callback. The same callback serves both Connect and Disconnect, and a
 * click changes nothing here by itself. The look follows when the owner calls setState.
 */
#include "widgets/device_entry.h"

#include "widgets/components.h"
#include "shell/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace keldra {

DeviceEntry::DeviceEntry(const SerialDeviceInfo &info, Glyph glyph, const QString &detail,
                         std::function<void()> onAction, QWidget *parent)
    : QFrame(parent), _info(info), _glyph(glyph) {
    setObjectName(QStringLiteral("deviceEntry"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(14);
    _icon = new QLabel(this);
    _icon->setFixedSize(40, 40);
    _icon->setAlignment(Qt::AlignCenter);
    row->addWidget(_icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = makeLabel(info.name(), uiFont(14, QFont::DemiBold), colors::text(), this);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(name);
    _detail = makeLabel(detail, uiFont(12), colors::muted(), this);
    _detail->setWordWrap(true);
    texts->addWidget(_detail);
    row->addLayout(texts, 1);
    _button = new QPushButton(QStringLiteral("Connect"), this);
    _button->setCursor(Qt::PointingHandCursor);
    _button->setMinimumWidth(108);
    connect(_button, &QPushButton::clicked, this, [onAction = std::move(onAction)] { onAction(); });
    row->addWidget(_button);
    // _connected is still empty here, so this call gets past the early return in setState and
    // draws the first tile.
    setState(false, false);
}

QString DeviceEntry::detail() const {
    return _detail->text();
}

void DeviceEntry::setState(bool connected, bool busy) {
    _button->setEnabled(!busy);
    // The button's enabled state is set before this check because busy can change while connected
    // does not. Only a changed connection needs a new caption and tile.
    if (_connected == connected)
        return;
    _connected = connected;
    _button->setText(connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    const QColor tint = connected ? colors::okGreen() : colors::accent();
    QPixmap tile(80, 80);
    tile.fill(Qt::transparent);
    {
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(tint, 0.12));
        painter.drawRoundedRect(QRectF(0, 0, 80, 80), 20, 20);
        // A 20-unit glyph at the default ratio of 2 is 40 pixels wide, so an offset of 20 centres
        // it in the 80-pixel tile.
        painter.drawPixmap(QRectF(20, 20, 40, 40), glyphPixmap(_glyph, tint, 20), QRectF(0, 0, 40, 40));
    }
    // Set after painting, so the coordinates above are plain pixels; 80 pixels then show as the
    // label's 40 units.
    tile.setDevicePixelRatio(2.0);
    _icon->setPixmap(tile);
}

void DeviceEntry::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors::line(), 1));
    painter.setBrush(colors::card());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

} // namespace keldra
