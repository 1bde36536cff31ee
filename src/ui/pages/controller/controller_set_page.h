#pragma once
// The Set tab of a controller: compose a set point with step buttons kept inside the device's
// limits, apply it (write, then read back), see the current values, the relays and the switches.

#include "bus/modbus_service.h"
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace keldra {

class FitFigure;
class KvRow;
class ProgressArc;
class RelayStrip;
class SwitchesCard;
struct PageContext;

class ControllerSetPage : public QWidget {
    Q_OBJECT
public:
    explicit ControllerSetPage(PageContext &ctx, QWidget *parent = nullptr);

    std::optional<double> pending() const { return _pending; }
    bool isBusy() const { return _busy; }
    // The pending set point differs from the device's by at least half a step.
    bool isDirty() const;
    // The set point as the page knows it: the device's, or what the last apply read back.
    std::optional<double> setpoint() const;
    QString figureText() const;
    QColor figureColour() const;
    QString minText() const;
    QString maxText() const;
    QToolButton *minusButton() const { return _minus; }
    QToolButton *plusButton() const { return _plus; }
    QPushButton *applyButton() const { return _apply; }
    ProgressArc *applyProgress() const { return _progress; }
    KvRow *currentRow() const { return _current; }
    KvRow *roomRow() const { return _room; }
    KvRow *differentialRow() const { return _differential; }
    RelayStrip *relayStrip() const { return _strip; }
    SwitchesCard *switches() const { return _switches; }
    // The last outcome message ("Setpoint written: …", "Write failed: …"), empty before any.
    QString lastMessage() const { return _message; }
    // Its colour: green for a verified write, amber when the controller holds something else.
    QColor lastMessageColour() const { return _messageColour; }

    void step(int direction);
    void apply();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _refresh();
    void _say(const QString &text, const QColor &colour);

    PageContext &_ctx;
    std::optional<double> _pending;
    bool _busy = false;
    // What the last apply read back, shown until the poll reports the same set point (or moves on).
    std::optional<double> _written;
    int _pollsSinceWrite = 0;
    // The device the pending value was composed for: another device never receives it.
    DeviceIdentity _pendingFor;
    QString _message;
    QColor _messageColour;

    QLabel *_caption;
    FitFigure *_figure;
    QToolButton *_minus;
    QToolButton *_plus;
    QLabel *_min;
    QLabel *_max;
    QPushButton *_apply;
    ProgressArc *_progress;
    KvRow *_current;
    KvRow *_room;
    KvRow *_differential;
    RelayStrip *_strip;
    SwitchesCard *_switches;
};

} // namespace keldra
