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
class TransientMessage;

// The slave address of the field's text: unparsable text keeps `current`; the rest is clamped to 1..247.
int parseSlaveAddress(const QString &text, int current);

class ConnectionPage : public QWidget {
    Q_OBJECT
public:
    ConnectionPage(ModbusService &service, KnownBridges &bridges, BleCentral *ble, QWidget *parent = nullptr);

    // The cards below the controller card (packs, serial settings, adapters, custom path, bus
    // scan, bridges) are built once the page has shown its first picture, or as soon as one of
    // them is asked for; the device card when a device is first connected, or asked for.
    QLineEdit *slaveField() const { return _lower(_slave); }
    QLineEdit *pathField() const { return _lower(_path); }
    QPushButton *pathConnectButton() const { return _lower(_pathConnect); }
    QComboBox *modelBox() const { return _model; }
    QComboBox *baudBox() const { return _lower(_baud); }
    QComboBox *parityBox() const { return _lower(_parity); }
    QPushButton *scanButton() const { return _lower(_scan); }
    QLabel *statusLabel() const { return _statusLabel; }
    QLabel *statusLine() const { return _statusLine; }
    QLabel *identityLine() const { return _identity; }
    QPushButton *permissionButton() const { return _permission; }
    QLabel *permissionHelp() const { return _permissionHelp; }
    BusScanCard *busScanCard() const { return _lower(_busScan); }
    DeviceIdentityCard *identityCard() const;
    DevicePickerCard *pickerCard() const { return _picker; }
    ControllerPacksCard *packsCard() const { return _lower(_packs); }
    QList<DeviceEntry *> portEntries() const { return _lower(_portEntries); }
    QList<DeviceEntry *> bridgeEntries() const { return _lower(_bridgeEntries); }
    bool lowerCardsBuilt() const { return _lowerBuilt; }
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _buildLowerCards();
    void _ensureLowerCards() const;
    // A member of the lower cards, read after they are built.
    template <typename T>
    const T &_lower(const T &member) const {
        _ensureLowerCards();
        return member;
    }
    void _refreshLowerCards();
    void _ensureIdentityCard() const;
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

    QWidget *_contentBox;
    QVBoxLayout *_column;
    int _identityIndex = 0; // where the device card goes in the column
    int _lowerIndex = 0;    // where the lower cards go
    bool _lowerBuilt = false;
    bool _lowerQueued = false;
    QLabel *_statusIcon;
    QLabel *_statusLabel;
    QLabel *_statusLine;
    QLabel *_identity;
    QPushButton *_permission;
    QLabel *_permissionHelp;
    BusScanCard *_busScan = nullptr;
    QString _byIdFolder = QStringLiteral("/dev/serial/by-id");
    QString _statusTileKey;
    DeviceIdentityCard *_identityCard = nullptr;
    DevicePickerCard *_picker;
    ControllerPacksCard *_packs = nullptr;
    QComboBox *_model;
    QComboBox *_baud = nullptr;
    QComboBox *_parity = nullptr;
    QLineEdit *_slave = nullptr;
    QLineEdit *_path = nullptr;
    QPushButton *_pathConnect = nullptr;
    QPushButton *_scan = nullptr;
    QVBoxLayout *_portList = nullptr;
    QVBoxLayout *_bridgeList = nullptr;
    QList<DeviceEntry *> _portEntries;
    QList<DeviceEntry *> _bridgeEntries;
    QList<QPair<SerialDeviceInfo, QString>> _shownBridgeRows;
    bool _shownScanning = false;
    TransientMessage *_toast;
};

} // namespace keldra
