#pragma once
// "Find controllers on this bus": asks every slave address of a port (at one or more baud
// rates) for its controller code and lists what answered; choosing a result fills in the slave
// address and baud rate and connects. The scan opens the port itself, so it refuses the port the
// service is connected to, and holds its port against a connection while it runs.

#include "bus/bus_scan.h"
#include "widgets/components.h"

#include <QList>
#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace keldra {

class ModbusService;
class SiteMonitor;

class BusScanCard : public SectionCard {
    Q_OBJECT
public:
    explicit BusScanCard(ModbusService &service, QWidget *parent = nullptr);

    // The ports to choose from (the page's adapters and its custom path); the choice is kept
    // when it is still offered.
    void setPorts(const QList<SerialDeviceInfo> &ports);
    std::optional<SerialDeviceInfo> port() const;
    QComboBox *portBox() const { return _portBox; }

    QLineEdit *slavesField() const { return _slaves; }
    QLineEdit *baudsField() const { return _bauds; }
    QPushButton *findButton() const { return _find; }
    QLabel *progressLine() const { return _progressLine; }
    const QList<BusScanHit> &hits() const { return _hits; }
    QList<QPushButton *> connectButtons() const { return _connectButtons; }
    bool isScanning() const { return _scanning; }

    void startOrStop();

    // With a site monitor, a finished scan offers "Add all found": every slave that answered goes
    // onto the scanned adapter's site.
    void setSite(SiteMonitor *site);
    QPushButton *addAllButton() const { return _addAll; }
    QLabel *addAllLine() const { return _addAllLine; }
    void addAllFound();

Q_SIGNALS:
    // The user chose a device the scan found.
    void chosen(const SerialDeviceInfo &port, int baud, int slave);

private:
    void _refresh();
    void _addHitRow(const BusScanHit &hit);

    ModbusService &_service;
    QList<SerialDeviceInfo> _ports;
    QComboBox *_portBox;
    QLabel *_portLine;
    QLineEdit *_slaves;
    QLineEdit *_bauds;
    QPushButton *_find;
    QProgressBar *_progress;
    QLabel *_progressLine;
    QLabel *_error;
    QVBoxLayout *_results;
    SiteMonitor *_site = nullptr;
    QPushButton *_addAll = nullptr;
    QLabel *_addAllLine = nullptr;
    QList<BusScanHit> _hits;
    SerialDeviceInfo _scannedPort{QString(), QString(), QString(), std::nullopt, std::nullopt};
    QList<QPushButton *> _connectButtons;
    bool _scanning = false;
    bool _stopAsked = false;
    int _asked = 0; // addresses asked by the running or last scan
};

// One result as a line: "Slave 3 · 9600 baud · RCX 3050 · revision 17 (code 5002)".
QString busScanHitText(const BusScanHit &hit);

} // namespace keldra
