#pragma once
// The one owner of the bus: serial settings, the open link, connection state and status,
// the transaction queue that puts exactly one request on the wire at a time, the live
// state and the value caches. Pages observe it through changed().

#include "bus/dashboard_data.h"
#include "link/link_types.h"
#include "bus/live_decoding.h"
#include "bus/modbus_rtu.h"
#include "catalogue/register_metadata.h"
#include "base/completion.h"
#include "link/port_owners.h"
#include "link/serial_link.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace keldra {

class BleCentral;
struct ParamDef;

// Whether a whole-degree reading of a temperature register is its value in tenths: outside the
// documented range itself, inside it once divided by ten (a status word of the TiQ 260 and
// VM 140 never is).
bool readsAsTenths(const ParamDef &doc, double value, const QString &model);
// The word the TiQ 260 and VM 140 put in a temperature register instead of a reading
// ("Probe Fault", "Disabled", …), by its raw count, or nothing.
std::optional<QString> statusWord(qint64 raw);
class ControllerRegistry;
struct ChannelCopyReport;

// Time limits of the bus. The defaults are the program's; tests may shorten them.
struct ServiceTimings {
    std::chrono::milliseconds readReply{700};
    std::chrono::milliseconds writeReply{1800};
    std::chrono::milliseconds grace{250};
    std::chrono::milliseconds pause{50};
    std::chrono::milliseconds drainWait{2000};
    std::chrono::milliseconds pollPeriod{3000};
};

// The device a value is composed for: the same slave, the same detected model, the same
// connection. A write goes out only while that device is the one connected.
struct DeviceIdentity {
    int slaveId = 0;
    QString model;
    int connection = -1;

    bool operator==(const DeviceIdentity &) const = default;
};

// What the queue has put on the line and taken off it since the service was made (a diagnostic
// figure: the benchmarks weigh a round of the site against the wire time of its frames).
struct WireCounts {
    quint64 requests = 0;      // frames sent, attempts included
    quint64 sentBytes = 0;
    quint64 receivedBytes = 0; // everything that arrived, noise and late replies included
    quint64 replies = 0;       // frames recognised as the reply to the request on the line
};

// How a write ended that the device did not refuse, judged by reading it back.
enum class WriteCheck {
    verified,   // the device reports what was sent
    differs,    // it acknowledged the write but reports something else
    unread,     // it acknowledged the write, but its value could not be read back
    unanswered, // neither an answer to the write nor a read-back came: whether it landed is not known
};

struct WriteResult {
    WriteCheck check = WriteCheck::unread;
    std::optional<double> held; // what the device reports now, in display units
    // A register that sets off an action (a reset): what it reads afterwards is reported, not judged.
    bool command = false;
    // unanswered: what is not known and why, in the user's words.
    QString notKnown;

    bool verified() const { return check == WriteCheck::verified; }
};

struct CoilResult {
    WriteCheck check = WriteCheck::unread;
    std::optional<bool> held;
    // A mute, reset or request: the state after it is what the device reports (a fault that
    // persists reads active again), not a verdict on the command.
    bool command = false;
    // unanswered: what is not known and why, in the user's words.
    QString notKnown;

    bool verified() const { return check == WriteCheck::verified; }
};

// A write that went out through writeParam or writeCoil, however it ended: the device it was for,
// what was written, what the device held before as the pages show it (empty when not known) and
// what was sent, and the verdict of the read-back (none when it failed: refused by the device,
// only partly written, lost with the link). Told to whoever keeps a record of writes.
struct WriteNote {
    DeviceIdentity target;
    QString code; // the parameter's or the coil's short code
    QString name;
    QString oldText;
    QString newText;
    std::optional<WriteCheck> check;
    QString message; // why it is not verified: the failure, or what the device reports instead
};

class ModbusService : public QObject {
    Q_OBJECT
public:
    using LinkOpener =
        std::function<QCoro::Task<std::unique_ptr<SerialLink>>(SerialDeviceInfo info, int baud, int parity)>;

    explicit ModbusService(ControllerRegistry &registry, BleCentral *ble = nullptr, ServiceTimings timings = {},
                           QObject *parent = nullptr);
    ~ModbusService() override;

    // Replaces how links are opened (tests hand in scripted links).
    void setLinkOpener(LinkOpener opener) { _openLink = std::move(opener); }
    const ServiceTimings &timings() const { return _timings; }
    // Who in the program uses which port: the connection holds its port from the start of a
    // connect until the link is closed; a bus scan takes its port here too.
    PortOwners &portOwners() { return _portOwners; }
    ControllerRegistry &registry() const { return _registry; }

    // --- Connection ---------------------------------------------------------------------
    // Throws PortInUse, with nothing changed, when a bus scan holds the port.
    QCoro::Task<bool> connect(SerialDeviceInfo info);
    QCoro::Task<bool> retryLastAttempt();
    // Completes when the link is closed; a call during a disconnect shares that one.
    QCoro::Task<void> disconnect(bool faulted = false);
    void clearFault();
    QString connectionLabel() const;
    QCoro::Task<void> applyPortSettings(int baud, int parity, int slaveId);
    void setReadOnly(bool on);
    void setModelOverride(const QString &model);
    void setContinuousRead(bool on);

    static QString openFailureMessage(LinkTransport transport, const QString &name);
    static QString noResponseMessage(std::optional<LinkTransport> transport, int slaveId);

    // --- State (read by pages and tools) -------------------------------------------------
    bool hasLink() const { return _link != nullptr; }
    const std::optional<SerialDeviceInfo> &device() const { return _device; }
    LinkState state() const { return _state; }
    const QString &status() const { return _status; }
    std::optional<LinkTransport> faultTransport() const { return _faultTransport; }
    std::optional<LinkFailure> lastFailure() const { return _lastFailure; }
    const std::optional<SerialDeviceInfo> &lastAttempt() const { return _lastAttempt; }
    const QString &modelOverride() const { return _modelOverride; }
    bool readOnly() const { return _readOnly; }
    int slaveId() const { return _slaveId; }
    int baud() const { return _baud; }
    int parity() const { return _parity; }
    int stopBits() const { return _stopBits; }
    int pollSeconds() const { return _pollSeconds; }
    const DashboardData &dashboard() const { return _dashboard; }
    const QList<TrendSample> &trend() const { return _trend; }
    // Moves whenever the trend does (a sample added, the trend cleared): a view redraws it only then.
    quint64 trendRevision() const { return _trendRevision; }
    bool continuousRead() const { return _continuousRead; }
    std::optional<int> controllerCode() const { return _controllerCode; }
    std::optional<int> softwareRevision() const { return _softwareRevision; }
    // Whether the device has said what it is since the connection (or a model was chosen by hand).
    // Until then the dashboard's model is only a placeholder and nothing is polled.
    bool modelDetected() const { return _modelDetected; }
    const QMap<int, bool> &coilStates() const { return _coilStates; }
    int coilOnValue() const { return _coilOnValue; }
    int linkGeneration() const { return _linkGeneration; }
    bool draining() const { return _draining; }
    // Jobs failed with "Not connected" because no link was open: work that kept asking after the
    // link was gone (a diagnostic figure; the tests of link loss expect it to stay put).
    int jobsWithoutLink() const { return _jobsWithoutLink; }
    qsizetype queuedJobs() const { return _queue.size(); }
    const WireCounts &wireCounts() const { return _wire; }

    // --- Registers and coils (every frame goes through the queue) ---------------------------
    QCoro::Task<QList<quint16>> readRegisters(int addr, int count);
    // Input registers are read at addr + inputShift.
    QCoro::Task<QList<quint16>> readInputs(int addr, int count);
    QCoro::Task<int> readRegister(int addr);
    // Any ModbusException gives nothing; other errors pass through.
    QCoro::Task<std::optional<int>> _tryReadRegister(int addr);
    QCoro::Task<std::optional<QList<quint16>>> _tryReadBlock(int addr, int count);
    QCoro::Task<QList<bool>> readCoils(int first, int count);
    // A read addressed to another slave of the bus than the active device (the site's overview,
    // its detection): holding or input registers of `slave` as they are, asked once. It waits
    // behind every request of the active device, so that its poll cycle is held up by at most the
    // one such read already on the line. Nothing read this way touches the active device's state
    // or caches.
    QCoro::Task<QList<quint16>> readWordsOf(int slave, RegSpace space, int addr, int count);
    int inputShift() const { return _inputShift; }
    bool inputShiftSettled() const { return _inputShiftSettled; }
    FloatOrder floatOrder() const { return _floatOrder; }
    bool floatOrderSettled() const { return _floatOrderSettled; }
    QCoro::Task<QList<quint16>> readSpace(RegSpace space, int addr, int count);
    QCoro::Task<std::optional<QList<quint16>>> _tryReadWords(const ParamDef &def);

    // --- Parameters: values, scaling, checks and writes ------------------------------------
    using Progress = std::function<void(int done, int total)>;
    // The definitions of the current model.
    QList<ParamDef> params() const;
    QCoro::Task<std::optional<double>> readParam(ParamDef def);
    QCoro::Task<void> readAllParams(Progress progress = {});
    std::optional<QString> validateEntry(const ParamDef &def, double value) const;

    // --- Writes: the one way a value reaches a device ----------------------------------------
    // The device a value composed now is for.
    DeviceIdentity identity() const;
    // Every value is checked here before it is sent, whoever asks (a typed entry, a step, a file,
    // a channel copy, the command line): the definition as it applies now (limits, limits that
    // follow other parameters, resolution, the options offered, what its registers can hold).
    // The message to show, or nothing when it may be written.
    std::optional<QString> checkWrite(const ParamDef &effective, double value) const;
    // The register words a checked value is written as: the device's own scale (a register held
    // in tenths included), a float in the device's word order.
    QList<quint16> wordsFor(const ParamDef &effective, double value) const;
    // Checks the value, writes it word by word (most significant first; each word verified, an
    // unanswered one checked by reading it back and sent once more) to the device it was composed
    // for, then reads the parameter back. Fails (ModbusException) when nothing was written or
    // when a multi-word value was only partly written; otherwise says whether the device holds it.
    QCoro::Task<WriteResult> writeParam(DeviceIdentity target, ParamDef def, double value);
    // Switches a coil of the model's list (a command coil only in its command's direction) and
    // reads it back.
    QCoro::Task<CoilResult> writeCoil(DeviceIdentity target, int coil, bool on);
    // "controller", "scanner" or "meter": how messages name the connected device.
    QString deviceNoun() const;
    // A value as the pages show it, with its unit: "4.0°C", "Hot Gas", "120 Sec".
    QString valueWithUnit(const ParamDef &def, std::optional<double> value) const;
    // What to say when a write did not end verified ("Written, but the controller reports 4.0°C").
    QString unverifiedMessage(const ParamDef &def, const WriteResult &result) const;
    QString unverifiedMessage(const CoilDef &coil, const CoilResult &result) const;
    // A raw count decoded as this device would read it now (its scale, registers held in
    // tenths, channel units), learning nothing.
    double valueOfRaw(const ParamDef &def, qint64 raw) const;
    // The definition as it applies now: alternative meaning, narrowed limits, channel units.
    ParamDef effective(const ParamDef &def) const;
    double displayOfWords(const ParamDef &def, const QList<quint16> &words);
    qint64 rawOf(const ParamDef &def, double value) const;
    int decimalsFor(const ParamDef &def) const;
    int controllerDecimals(const ParamDef &def) const;
    bool isOpenInput(const ParamDef &def, std::optional<double> value) const;
    std::optional<double> valueOfShort(const QString &code) const;
    std::optional<double> gateValueFor(const ParamDef &def) const;
    std::optional<double> cachedValue(const ParamDef &def) const;
    void applyTempScaling(double step);
    void rescaleControllerValues();
    void rescaleScannerValues();
    QSet<int> resolutionAddrs() const;
    const HardwareProfile &profile() const;
    double _recordWords(const ParamDef &def, const QList<quint16> &words);
    double _record(const ParamDef &def, int raw);
    void _noteResolutionRegister(int addr, int raw);
    void _noteScannerRegister(int addr, int raw);
    const QHash<int, double> &paramValues() const { return _paramValues; }
    const QHash<int, qint64> &rawWords() const { return _rawWords; }
    const QSet<int> &tenthsKeys() const { return _tenthsKeys; }

    // Display texts of values.
    QString fmtParam(const ParamDef &def, std::optional<double> value) const;
    QString fmtParamNumber(const ParamDef &def, std::optional<double> value) const;
    std::optional<QString> sentinelForParam(const ParamDef &def, std::optional<double> value) const;
    QString fmtTemp(std::optional<double> value) const;

    // Copies a scanner channel's settings onto other channels; the report says what landed.
    QCoro::Task<ChannelCopyReport> copyChannelParameters(int source, QList<int> targets);

    // --- Detection and polling --------------------------------------------------------------
    // One poll cycle now (nothing while one runs, while disconnected or with polling off).
    QCoro::Task<void> _pollOnce();
    // First coil and count of the model's built-in coil list.
    static std::optional<std::pair<int, int>> coilBlock(const QString &model);
    QList<CoilDef> coils() const { return coilsFor(_dashboard.model); }
    std::optional<double> storedTemp(std::optional<int> raw) const;
    ProbeReading _probe(std::optional<int> raw) const;
    void applyProbeFailures(int word);
    int missedPolls() const { return _missedPolls; }
    bool pollBusy() const { return _pollBusy; }
    static constexpr int maxTrendSamples = 600;

    static QString readOnlyMessage();

    // --- The queue: the only way anything talks to the bus --------------------------------
    // urgent defaults to true for writes (5, 6, 16): they go ahead of waiting reads.
    // A write frame goes on the wire only for its target device and while writes are enabled,
    // checked just before each attempt; one without a target is refused.
    QCoro::Task<ModbusResponse> _transact(QByteArray frame, int function, int retries = 1,
                                          std::optional<bool> urgent = std::nullopt,
                                          std::optional<DeviceIdentity> target = std::nullopt);

Q_SIGNALS:
    // After every change a page can show.
    void changed();
    // A poll cycle has ended, whatever it found.
    void pollCycleFinished();
    // A write has ended (sent, not merely checked), verified or not, failed or not.
    void written(const keldra::WriteNote &note);

private:
    struct TxJob {
        QByteArray frame;
        int function = 0;
        int retries = 1;
        bool urgent = false;
        std::optional<DeviceIdentity> target;
        bool background = false; // a read of another slave: behind every other waiting job
        std::shared_ptr<ReplySlot<ModbusResponse>> reply;
    };
    QCoro::Task<ModbusResponse> _enqueue(TxJob job);

    static bool isWrite(int function) { return function == 5 || function == 6 || function == 16; }
    void _notify() { Q_EMIT changed(); }
    void _startDrain();
    QCoro::Task<void> _drainQueue();
    QCoro::Task<void> _runJob(TxJob job);
    void _onData(const QByteArray &chunk);
    QCoro::Task<void> _disconnectSteps(bool faulted);
    void _clearCaches();

    QCoro::Task<std::optional<bool>> _writeLanded(DeviceIdentity target, int addr, int value);
    // One verified single-register write (function 06) to the target device.
    QCoro::Task<void> _writeWord(DeviceIdentity target, int addr, int value);
    QCoro::Task<void> _sendCoil(DeviceIdentity target, int coil, bool on, int onValue);
    // The writes once checked: what writeParam and writeCoil send and judge.
    QCoro::Task<WriteResult> _writeChecked(DeviceIdentity target, ParamDef def, ParamDef e, double value);
    QCoro::Task<CoilResult> _switchChecked(DeviceIdentity target, CoilDef def, bool on);
    // The words of a parameter read again for a write's verdict; nothing when they did not come.
    QCoro::Task<std::optional<QList<quint16>>> _readBack(DeviceIdentity target, const ParamDef &def);
    void _checkTarget(const DeviceIdentity &target) const;
    void _forget(const ParamDef &def);
    bool _holds(const ParamDef &e, const QList<quint16> &back, const QList<quint16> &sent) const;
    std::optional<QString> _writeFrameRefusal(const TxJob &job) const;

    QCoro::Task<void> _detectModel();
    void _startPolling();
    void _resetMeterDecoding();
    QCoro::Task<void> _pollController();
    QCoro::Task<void> _pollScanner();
    QCoro::Task<void> _pollCoils();
    void _appendTrend(std::optional<double> coil, std::optional<double> room, const QDateTime &t);
    QString _connectedStatus() const;
    bool _stale(int generation) const { return generation != _linkGeneration; }
    // The link of that generation is closed or replaced, or none is open.
    bool _linkGone(int generation) const { return _stale(generation) || !_link; }

    // Meter decoding.
    QCoro::Task<void> _findMeterInputShift();
    QCoro::Task<void> _findMeterFloatOrder();
    QCoro::Task<void> _pollMeter();
    void _settleMeterFloatOrder(int start, const QList<quint16> &words);
    QCoro::Task<std::optional<QList<quint16>>> _readMeterBlock(int start, int count);
    QCoro::Task<std::optional<QList<quint16>>> _tryReadInputBlock(int start, int count);
    void _storeMeterRunHour(int start, const QList<quint16> &words);

    double _asHeld(const ParamDef &def, double value);
    ParamDef _documented(const ParamDef &def) const;
    bool _mayHoldTenths(const ParamDef &def) const;
    double _resolutionFactorFor(const ParamDef &def) const;
    std::optional<ParamDef> _firstWithCode(const QString &code) const;

    ServiceTimings _timings;
    ControllerRegistry &_registry;
    BleCentral *_ble;
    LinkOpener _openLink;

    PortOwners _portOwners;
    std::unique_ptr<SerialLink> _link;
    PortOwners::Claim _portClaim; // the port of _link
    std::optional<SerialDeviceInfo> _device;
    LinkState _state = LinkState::disconnected;
    QString _status = QStringLiteral("Disconnected");
    std::optional<LinkTransport> _faultTransport;
    std::optional<LinkFailure> _lastFailure;
    std::optional<SerialDeviceInfo> _lastAttempt;
    QString _modelOverride = QStringLiteral("auto");
    bool _readOnly = true;
    int _slaveId = 1;
    int _baud = 9600;
    int _parity = 0;
    int _stopBits = 1;
    int _pollSeconds = 3;
    DashboardData _dashboard;
    QList<TrendSample> _trend;
    quint64 _trendRevision = 0;
    bool _continuousRead = true;
    std::optional<int> _controllerCode;
    std::optional<int> _softwareRevision;
    bool _modelDetected = false;
    QMap<int, bool> _coilStates;
    int _coilOnValue = ModbusRtu::defaultCoilOnValue;

    int _inputShift = 0;
    bool _inputShiftSettled = false;
    FloatOrder _floatOrder = FloatOrder::wordSwapped;
    bool _floatOrderSettled = false;

    QList<TxJob> _queue;
    bool _draining = false;
    std::shared_ptr<Completion> _drainRun; // settled when that run of the drain loop ends
    int _jobsWithoutLink = 0;
    WireCounts _wire;
    std::shared_ptr<ReplySlot<ModbusResponse>> _pending;
    int _expectSlave = 0;
    int _expectFunction = 0;
    QByteArray _rxBuffer;
    int _linkGeneration = 0;
    QTimer _pollTimer;
    bool _pollBusy = false;
    int _missedPolls = 0;
    std::shared_ptr<ReplySlot<bool>> _disconnecting;

    // Parameter value caches, keyed by register key (input registers + 65536).
    QHash<int, double> _paramValues;
    QHash<int, qint64> _rawWords;
    QSet<int> _tenthsKeys;
    bool _rescaling = false;
};

} // namespace keldra
