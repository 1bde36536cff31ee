/*
 * Lists the scanner's channels and its device settings as rows that open parameter groups. The
 * page builds the rows once; a click makes the group for that row and passes it to openParamGroup
 * with the page's context, which is held by reference and must outlive the page. A refresh goes
 * through the rows in order and takes each channel number from the row's position. EntryRow draws
 * itself and keeps its accessible texts in step with its labels, which the page then extends for
 * alarms.
 */
#include "pages/scanner/scanner_set_page.h"

#include "bus/modbus_service.h"
#include "catalogue/scanner.h"
#include "pages/scanner/channel_copy_card.h"
#include "pages/scanner/scanner_read_control.h"
#include "shell/theme.h"
#include "widgets/components.h"
#include "widgets/shown_refresh.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace keldra {

// Channel 3 gives the code "CH3" and the title "Channel 3"; the registers come from the scanner
// catalogue.
ParamGroup scannerChannelGroup(int channel) {
    ParamGroup group;
    group.addrs = scannerChannelAddrs(channel);
    group.code = QStringLiteral("CH%1").arg(channel);
    group.icon = Glyph::sensor;
    group.title = QStringLiteral("Channel %1").arg(channel);
    return group;
}

// The five addresses belong to the device as a whole, not to a channel. No code is set, only an
// icon.
ParamGroup scannerDeviceGroup() {
    ParamGroup group;
    group.addrs = {0, 1, 2, 3, 4};
    group.icon = Glyph::chip;
    group.subtitle = QStringLiteral("Firmware, model number, address, baud rate and parity");
    group.title = QStringLiteral("Device");
    return group;
}

// ---- EntryRow -------------------------------------------------------------------------------

EntryRow::EntryRow(Glyph icon, const QString &title, const QString &subtitle, QWidget *parent)
    : QAbstractButton(parent) {
    // This constructor leaves _badge null, which makes setBadge do nothing on a row with an icon.
    auto *lead = new QLabel(this);
    lead->setPixmap(glyphPixmap(icon, colors::grey(), 22));
    lead->setFixedSize(36, 36);
    lead->setAlignment(Qt::AlignCenter);
    _build(lead, title, subtitle);
}

EntryRow::EntryRow(const QString &badge, const QString &title, const QString &subtitle, QWidget *parent)
    : QAbstractButton(parent) {
    _badge = new QLabel(this);
    _badge->setFixedSize(44, 30);
    _badge->setAlignment(Qt::AlignCenter);
    _badge->setFont(monoFont(12, QFont::Bold, 0.6));
    _build(_badge, title, subtitle);
    // The badge's colours are set by setBadge alone, so the first colour takes the same path as
    // later changes.
    setBadge(badge, colors::accent());
}

// The shared part of both constructors: only the leading widget differs. It ends with _describe,
// which needs both labels to exist.
void EntryRow::_build(QWidget *lead, const QString &title, const QString &subtitle) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(14);
    row->addWidget(lead, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title = makeLabel(title, uiFont(14, QFont::DemiBold), colors::text(), this);
    _title->setObjectName(QStringLiteral("entryTitle"));
    _subtitle = makeLabel(subtitle, uiFont(12), colors::grey(), this);
    _subtitle->setObjectName(QStringLiteral("entrySubtitle"));
    _subtitle->setWordWrap(true);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    auto *chevron = new QLabel(this);
    chevron->setPixmap(glyphPixmap(Glyph::chevronRight, colors::muted(), 18));
    chevron->setFixedSize(18, 18);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    setText(title);
    _describe();
}

void EntryRow::setBadge(const QString &badge, const QColor &colour) {
    // Text and colour are both compared, since an alarm changes the colour while "CH3" stays. The
    // stored colour starts out invalid, so the first call with a real colour is applied even if
    // the badge text is empty.
    if (!_badge || (badge == _badgeText && colour == _badgeColour))
        return;
    _badgeText = badge;
    _badgeColour = colour;
    _badge->setText(badge);
    _badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 8px; }")
                              .arg(colour.name(), css(withOpacity(colour, 0.1)), css(withOpacity(colour, 0.45))));
}

void EntryRow::setSubtitle(const QString &subtitle) {
    // Besides saving a repaint, this keeps _describe from overwriting a description that the page
    // has extended.
    if (subtitle == _subtitle->text())
        return;
    _subtitle->setText(subtitle);
    _describe();
}

void EntryRow::setFramed(bool framed) {
    _framed = framed;
    update();
}

QString EntryRow::title() const { return _title->text(); }

QString EntryRow::subtitle() const { return _subtitle->text(); }

// Sets the description to the plain subtitle and so drops anything a caller had added to it.
void EntryRow::_describe() {
    setAccessibleName(_title->text());
    setAccessibleDescription(_subtitle->text());
}

void EntryRow::keyPressEvent(QKeyEvent *event) {
    // The base class handles Space; Return and the keypad's Enter are added here. click() goes
    // through the usual button signals and does nothing on a disabled row.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// Hover is tracked by hand because the row paints itself; without update() the tint would wait for
// some other repaint.
void EntryRow::enterEvent(QEnterEvent *event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void EntryRow::leaveEvent(QEvent *event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void EntryRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Painted from back to front: the card, then the tint, then the focus ring, so that neither of
    // the first two hides the ring.
    if (_framed) {
        painter.setPen(QPen(colors::line(), 1));
        painter.setBrush(colors::card());
        painter.drawRoundedRect(box, 14, 14);
    }
    if (_hovered || isDown()) {
        painter.setPen(Qt::NoPen);
        // A pressed row gets twice the tint of a hovered one, and gets it even when the pointer is
        // not over it, as with a press from the keyboard.
        painter.setBrush(withOpacity(colors::accent(), isDown() ? 0.1 : 0.05));
        painter.drawRoundedRect(box, _framed ? 14 : 10, _framed ? 14 : 10);
    }
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(colors::accent(), 0.8), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The ring lies 1 px further in, so its radius is 1 less as well (13 for 14, 9 for 10) and
        // its corners run parallel to the card's.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), _framed ? 13 : 9, _framed ? 13 : 9);
    }
}

// ---- ScannerSetPage -------------------------------------------------------------------------

ScannerSetPage::ScannerSetPage(PageContext &ctx, QWidget *parent) : QWidget(parent), _ctx(ctx) {
    setObjectName(QStringLiteral("scannerSetPage"));
    const PageColumn page = centredPageColumn(this, 820, QMargins(16, 18, 16, 24), 12);
    QWidget *content = page.content;
    QVBoxLayout *column = page.column;

    _control = new ScannerReadControl(_ctx.service, content);
    column->addWidget(_control);

    column->addSpacing(4);
    column->addWidget(new CryoLabel(QStringLiteral("Channels"), content));
    auto *channels = new CryoPanel(nullptr, 8, false, content);
    channels->setObjectName(QStringLiteral("channelsCard"));
    channels->body()->setSpacing(2);
    for (int n = 1; n <= scannerChannelCount; ++n) {
        auto *row = new EntryRow(QStringLiteral("CH%1").arg(n), QStringLiteral("Channel %1").arg(n), QString(), channels);
        row->setObjectName(QStringLiteral("channelRow%1").arg(n));
        // n is captured by value, so each row keeps its own channel after the loop has moved on.
        connect(row, &QAbstractButton::clicked, this, [this, n] { openParamGroup(_ctx, scannerChannelGroup(n)); });
        channels->body()->addWidget(row);
        // Appended in channel order: _refresh works out the channel number from the index in this
        // list.
        _rows.append(row);
    }
    column->addWidget(channels);

    _copy = new ChannelCopyCard(_ctx.service, content);
    column->addWidget(_copy);

    column->addSpacing(4);
    column->addWidget(new CryoLabel(QStringLiteral("Device"), content));
    const ParamGroup device = scannerDeviceGroup();
    _device = new EntryRow(Glyph::chip, device.title, device.subtitle, content);
    _device->setObjectName(QStringLiteral("deviceRow"));
    // The device row stands alone on the page, so it draws its own card; the channel rows lie on
    // the panel.
    _device->setFramed(true);
    connect(_device, &QAbstractButton::clicked, this, [this] { openParamGroup(_ctx, scannerDeviceGroup()); });
    column->addWidget(_device);
    column->addStretch(1);

    redrawWhileShown(_ctx.service, this, [this] { _refresh(); });
    // Fills the subtitles at once; until this call they are empty.
    _refresh();
}

void ScannerSetPage::_refresh() {
    const DashboardData &d = _ctx.service.dashboard();
    const QList<ParamDef> params = _ctx.service.params();
    for (EntryRow *row : std::as_const(_rows)) {
        // Index 2 is channel 3. The position is the link between row and channel; the row itself
        // holds no number.
        const int n = int(_rows.indexOf(row)) + 1;
        ScannerChannel channel;
        channel.number = n;
        // A channel the dashboard does not have stays at its defaults apart from the number, and
        // its row is still filled in.
        if (n - 1 < d.channels.size())
            channel = d.channels.at(n - 1);
        // Either alarm turns the badge red; the row does not tell which of the two it is.
        const bool alarm = channel.alarm1 || channel.alarm2;
        row->setBadge(QStringLiteral("CH%1").arg(n), alarm ? colors::alarmRed() : colors::accent());
        row->setSubtitle(channel.reading() + QStringLiteral(" · ") + scannerChannelCaption(channel, params));
        // The badge's colour is not read out: say it.
        const QString description = row->subtitle() + (alarm ? QStringLiteral(", alarm active") : QString());
        // This must come after setSubtitle, which resets the description to the bare subtitle when
        // the text changes. It also catches an alarm that comes or goes while the subtitle stays
        // the same.
        if (description != row->accessibleDescription())
            row->setAccessibleDescription(description);
    }
}

} // namespace keldra
