#pragma once
// The scanner's home tab: the active alarms, the reading control, the eight channel tiles (four
// columns in a wide window, two in a narrow one) and the alarm status line.

#include <QFrame>
#include <QList>
#include <QStringList>
#include <QWidget>

class QGridLayout;
class QLabel;

namespace keldra {

class ChannelTile;
class ModbusService;
class ScannerReadControl;

// Red box with a warning sign and "ACTIVE ALARMS: " + the codes.
class ScannerAlarmBanner : public QFrame {
    Q_OBJECT
public:
    explicit ScannerAlarmBanner(QWidget *parent = nullptr);
    void setCodes(const QStringList &codes);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *_text;
};

// The status line under the grid.
QString scannerStatusLine(bool polled, int alarm1Status, int alarm2Status);
// Columns of the channel grid for a window width.
int scannerGridColumns(int windowWidth);

class ScannerHomePage : public QWidget {
    Q_OBJECT
public:
    explicit ScannerHomePage(ModbusService &service, QWidget *parent = nullptr);

    ScannerAlarmBanner *banner() const { return _banner; }
    ScannerReadControl *readControl() const { return _control; }
    const QList<ChannelTile *> &tiles() const { return _tiles; }
    int columns() const { return _columns; }
    QString statusLine() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _refresh();
    void _arrange();

    ModbusService &_service;
    ScannerAlarmBanner *_banner;
    ScannerReadControl *_control;
    QGridLayout *_grid;
    QList<ChannelTile *> _tiles;
    QLabel *_status;
    int _columns = 0;
};

} // namespace keldra
