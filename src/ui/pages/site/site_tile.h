#pragma once
// One slave of the site as a tile: its label, address and model, its main figure and set point,
// a chip for what it is doing and its active alarm codes. The tile is a button: clicking it,
// Space or Enter, or a screen reader's press all choose it. Its texts change in place.

#include "site/site_monitor.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>

class QLabel;

namespace keldra {

class Pill;

// What a tile shows, worked out from a slave's overview (a test reads these too).
struct SiteTileTexts {
    QString title;    // "Cold room 2" or "Slave 5"
    QString address;  // "Slave 5 · RCX 3050"
    QString figure;   // "-18.4°C", "12.30 kW", "Ch 1 4.2°C", "--"
    QString setpoint; // "Set -20.0°C", or empty when the model has none
    QString state;    // "Cooling", "Defrost", "Alarm", "No answer", "Idle", "Not read yet"
    QColor stateColour;
    QString alarms;   // "A1 · E3", or empty
    QString spoken;   // the whole tile for a screen reader
    bool operator==(const SiteTileTexts &) const = default;
};
SiteTileTexts siteTileTexts(const SlaveOverview &slave);

class SiteTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit SiteTile(int slave, QWidget *parent = nullptr);

    int slave() const { return _slave; }
    void setOverview(const SlaveOverview &overview);
    // While the window is switching to this slave: the tile says so and is not chosen again.
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    const SiteTileTexts &texts() const { return _texts; }
    bool isActiveSlave() const { return _active; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _updateSpoken();

    int _slave;
    SiteTileTexts _texts;
    bool _active = false;
    bool _busy = false;
    QLabel *_title;
    QLabel *_address;
    Pill *_chip;
    QLabel *_figure;
    QLabel *_setpoint;
    QLabel *_alarms;
    QLabel *_status;
};

} // namespace keldra
