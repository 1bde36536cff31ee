#pragma once
// The scanner's channels tab: the reading control, one row per channel that opens the channel's
// parameters, the channel copy card and the device settings.

#include "shell/navigator.h"
#include "widgets/icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QWidget>

class QLabel;

namespace keldra {

class ChannelCopyCard;
class ModbusService;
class ScannerReadControl;

// The parameter groups the channels tab opens.
ParamGroup scannerChannelGroup(int channel);
ParamGroup scannerDeviceGroup();

// A row that leads to another page: a badge or an icon, a title, a subtitle and a chevron.
// Click, Enter or Space activates it; the meter's setup tab uses it too.
class EntryRow : public QAbstractButton {
    Q_OBJECT
public:
    // With an icon (grey unless given a colour).
    EntryRow(Glyph icon, const QString &title, const QString &subtitle, QWidget *parent = nullptr);
    // With a text badge ("CH3").
    EntryRow(const QString &badge, const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    void setBadge(const QString &badge, const QColor &colour);
    void setSubtitle(const QString &subtitle);
    // A framed row is a card of its own; an unframed one sits in a card with others.
    void setFramed(bool framed);
    QString title() const;
    QString badge() const { return _badgeText; }
    QColor badgeColour() const { return _badgeColour; }
    QString subtitle() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void _build(QWidget *lead, const QString &title, const QString &subtitle);
    void _describe();

    QString _badgeText;
    QColor _badgeColour;
    QLabel *_badge = nullptr;
    QLabel *_title = nullptr;
    QLabel *_subtitle = nullptr;
    bool _framed = false;
    bool _hovered = false;
};

class ScannerSetPage : public QWidget {
    Q_OBJECT
public:
    explicit ScannerSetPage(PageContext &ctx, QWidget *parent = nullptr);

    ScannerReadControl *readControl() const { return _control; }
    const QList<EntryRow *> &channelRows() const { return _rows; }
    EntryRow *deviceRow() const { return _device; }
    ChannelCopyCard *copyCard() const { return _copy; }

private:
    void _refresh();

    PageContext &_ctx;
    ScannerReadControl *_control;
    QList<EntryRow *> _rows;
    ChannelCopyCard *_copy;
    EntryRow *_device;
};

} // namespace keldra
