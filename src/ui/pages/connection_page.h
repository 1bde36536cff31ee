#pragma once
// Where the user chooses how to reach the bus and connects: status, model, serial settings,
// USB adapters, a custom path and Bluetooth bridges.

#include "link/link_types.h"
#include "widgets/icons.h"

#include <QList>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace keldra {

class BleCentral;
class BusScanCard;
class ControllerPacksCard;
class DeviceEntry;
class DeviceIdentityCard;
class DevicePickerCard;
class KnownBridges;
class ModbusService;

// The slave address of the field's text: unparsable text keeps `current`; the rest is clamped to 1..247.
int parseSlaveAddress(const QString &text, int current);

class ConnectionPage : public QWidget {
    Q_OBJECT
public:
    ConnectionPage(ModbusService &service, KnownBridges &bridges, BleCentral *ble, QWidget *parent = nullptr);

    QLineEdit *slaveField() const { return _slave; }
    QLineEdit *pathField() const { return _path; }
    QPushButton *pathConnectButton() const { return _pathConnect; }
    QComboBox *modelBox() const { return _model; }
    QComboBox *baudBox() const { return _baud; }
    QComboBox *parityBox() const { return _parity; }
    QPushButton *scanButton() const { return _scan; }
    QLabel *statusLabel() const { return _statusLabel; }
    QLabel *statusLine() const { return _statusLine; }
    QLabel *identityLine() const { return _identity; }
    QPushButton *permissionButton() const { return _permission; }
    QLabel *permissionHelp() const { return _permissionHelp; }
    BusScanCard *busScanCard() const { return _busScan; }
    DeviceIdentityCard *identityCard() const { return _identityCard; }
    DevicePickerCard *pickerCard() const { return _picker; }
    ControllerPacksCard *packsCard() const { return _packs; }
    QList<DeviceEntry *> portEntries() const { return _portEntries; }
    QList<DeviceEntry *> bridgeEntries() const { return _bridgeEntries; }
    bool isBusy() const { return _busy; }
    bool isScanning() const { return _scanning; }
    // The transient message on screen, empty when none.
    QString transientMessage() const;

    // The Bluetooth rows: scanned bridges, then remembered ones the scan did not find.
    QList<QPair<SerialDeviceInfo, QString>> bleRows() const;

    void refreshPorts();
    void setPorts(QList<SerialDeviceInfo> ports);
    void scanBle();
    void connectCustomPath();
    void entryAction(const SerialDeviceInfo &entry);
    // Connects to a device the bus scan found: its slave address and baud rate become the settings.
    void connectFound(const SerialDeviceInfo &port, int baud, int slave);
    // Where the stable adapter names are read from (tests hand in a folder of their own).
    void setByIdFolder(const QString &folder);

private:
    QWidget *_buildStatusCard();
    QWidget *_buildControllerCard();
    QWidget *_buildSerialCard();
    QWidget *_buildPathCard();
    QWidget *_heading(const QString &text, QWidget *action);
    void _applySettingsNow();
    void _onService();
    void _refreshStatus();
    void _refreshModelBox();
    void _rebuildPorts();
    void _rebuildBridges();
    void _refreshEntries();
    void _showTransient(const QString &text);
    void _offerScanPorts();
    void _setStatusTile(Glyph glyph, const QColor &colour);

    ModbusService &_service;
    KnownBridges &_bridges;
    BleCentral *_ble;

    QList<SerialDeviceInfo> _ports;
    QList<SerialDeviceInfo> _scanned;
    bool _scanning = false;
    bool _busy = false;

    QScrollArea *_scroll;
    QLabel *_statusIcon;
    QLabel *_statusLabel;
    QLabel *_statusLine;
    QLabel *_identity;
    QPushButton *_permission;
    QLabel *_permissionHelp;
    BusScanCard *_busScan;
    QString _byIdFolder = QStringLiteral("/dev/serial/by-id");
    QString _statusTileKey;
    DeviceIdentityCard *_identityCard;
    DevicePickerCard *_picker;
    ControllerPacksCard *_packs;
    QComboBox *_model;
    QComboBox *_baud;
    QComboBox *_parity;
    QLineEdit *_slave;
    QLineEdit *_path;
    QPushButton *_pathConnect;
    QPushButton *_scan;
    QVBoxLayout *_portList;
    QVBoxLayout *_bridgeList;
    QList<DeviceEntry *> _portEntries;
    QList<DeviceEntry *> _bridgeEntries;
    QList<QPair<SerialDeviceInfo, QString>> _shownBridgeRows;
    bool _shownScanning = false;
    QLabel *_toast;
};

} // namespace keldra
