#pragma once
// The coils of the connected controller on its Set page: latching switches with their state,
// one-shot commands (mute, fault reset, log reset) as buttons, a progress circle per row while
// its action runs, a refresh that reads every coil, and one line naming the coil with what its last
// action came to. Nothing at all for a model without coils.

#include "catalogue/register_metadata.h"

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QToolButton;

namespace keldra {

class ModbusService;
class ProgressArc;
class SectionCard;

class SwitchesCard : public QWidget {
    Q_OBJECT
public:
    explicit SwitchesCard(ModbusService &service, QWidget *parent = nullptr);
    ~SwitchesCard() override;

    // The coils shown, in list order.
    QList<CoilDef> coils() const;
    // The status label of a row ("ON", "OFF", "ACTIVE", "--", or empty for a one-shot command).
    QString statusText(const QString &code) const;
    QColor statusColour(const QString &code) const;
    // The switch or button of a row.
    QAbstractButton *control(const QString &code) const;
    bool isRunning(const QString &code) const { return _running.contains(code); }
    bool isRefreshing() const { return _refreshing; }
    // The line under the rows (a failure in red, a write the controller does not hold in amber,
    // what it reports after a command), empty when there is none.
    QString errorText() const;
    QColor messageColour() const { return _messageColour; }
    QToolButton *refreshButton() const { return _refresh; }
    ProgressArc *refreshProgress() const { return _refreshProgress; }

    // Reads every coil of the list once (failures are left alone).
    void refreshStates();

private:
    class Row;
    void _rebuild();
    void _redraw();
    void _run(const CoilDef &coil, bool on);
    void _say(const QString &text, const QColor &colour);
    Row *_row(const QString &code) const;

    ModbusService &_service;
    SectionCard *_card;
    QToolButton *_refresh;
    ProgressArc *_refreshProgress;
    QLabel *_error;
    QString _model;
    QList<Row *> _rows;
    QSet<QString> _running;
    std::optional<QString> _errorText;
    QColor _messageColour;
    bool _refreshing = false;
};

} // namespace keldra
