#pragma once
// The whole site on one bus. The bus service keeps polling the active device (the one the pages
// show) in full; between its cycles this monitor keeps every other slave of the site current with
// a short overview read, one transaction at a time through the service's queue (writes still go
// first). Each slave is detected once, by the same reads as a connection, addressed to it. A slave
// that misses two overview reads in a row is shown as not answering and is then asked at most once
// per back-off period, so that dead slaves cost the bus little. Making another slave active is a
// device change of the service: nothing composed for one slave ever reaches another.

#include "bus/bus_scan.h"
#include "bus/dashboard_data.h"
#include "site/overview_read.h"
#include "site/site_file.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace keldra {

class ModbusService;
class Completion;

// How a slave is shown on the site page and in `watch --slaves`.
enum class SlaveState {
    unknown,  // not asked yet, or not since the link was lost
    idle,     // answering, neither cooling nor defrosting
    cooling,
    defrost,
    alarm,    // any active alarm code (wins over cooling and defrost)
    alarmsUnread, // answering, but a fault or alarm word was refused: no alarm seen, none known clear
    noAnswer, // two overview reads in a row went unanswered
};
QString slaveStateName(SlaveState state); // "cooling", "defrost", "alarm", "no answer", …

struct SlaveOverview {
    int slave = 0;
    QString label;
    QString model;                 // detected (or the service's while active); empty until known
    std::optional<int> controllerCode;
    std::optional<int> revision;
    std::optional<double> mainTemp; // the room (control) temperature; a meter's total kW; a scanner's channel 1
    std::optional<double> setpoint;
    SlaveState state = SlaveState::unknown;
    QStringList alarmCodes;         // as the dashboard names them
    std::optional<QDateTime> lastAnswer;
    int answers = 0;                // overview transactions answered …
    int asks = 0;                   // … of those asked
    int misses = 0;                 // overview reads in a row without an answer
    bool active = false;            // the device the pages show
    DashboardData live;             // the overview values, decoded as the dashboard decodes them

    bool inAlarm() const { return state == SlaveState::alarm; }
    // answers / asks, nothing before the first ask.
    std::optional<double> linkQuality() const;
    // "Cold room 2" or "Slave 5".
    QString title() const;
};

// Time limits of the monitor. The defaults are the program's; tests may shorten them.
struct SiteTimings {
    // A slave shown as not answering is asked again at most this often.
    std::chrono::milliseconds backOff{60000};
    // Misses in a row after which a slave is shown as not answering.
    int missesForNoAnswer = 2;
    // The longest the monitor waits for a running poll cycle of the active device before it asks.
    std::chrono::milliseconds cycleWait{5000};
    // Rest when every slave was asked recently and nothing is due.
    std::chrono::milliseconds idle{200};
    // A round starts at most this often; unset: the service's poll period, so that the others are
    // kept as current as the active device and no more (a short bus of fast slaves would otherwise
    // be asked again and again, each answer a sample in the history).
    std::optional<std::chrono::milliseconds> roundEvery;
};

class SiteMonitor : public QObject {
    Q_OBJECT
public:
    // Follows the service: loads the adapter's site on each connection (`files` may be null: no
    // site is kept on disk), watches while connected with continuous reading on.
    explicit SiteMonitor(ModbusService &service, const SiteFile *files = nullptr, SiteTimings timings = {},
                         QObject *parent = nullptr);
    ~SiteMonitor() override;

    // --- The site ---------------------------------------------------------------------------
    // In slave address order; the active device is among them once the service is connected.
    const QList<SlaveOverview> &slaves() const { return _slaves; }
    // Alarms first, then not answering, then the rest; each group in address order.
    QList<SlaveOverview> slavesAlarmsFirst() const;
    std::optional<SlaveOverview> slave(int address) const;
    int alarmCount() const;
    const ModbusService &service() const { return _service; }
    // The slave the pages show (the service's), or 0 when not connected.
    int activeSlave() const;
    // The key of the adapter whose site this is (empty when none is connected).
    const QString &adapterKey() const { return _adapterKey; }
    // Set when the adapter's site file was damaged or foreign and has been set aside; cleared by
    // the next successful load or save.
    const QString &loadError() const { return _loadError; }
    // The last save that failed, or empty.
    const QString &saveError() const { return _saveError; }
    // Completed overview rounds (every watched slave asked once, or skipped while backing off).
    int rounds() const { return _rounds; }

    // Each throws std::invalid_argument with the message to show, nothing changed, for a bad
    // address or label; saves the site when a file store is given.
    void addSlave(int address, const QString &label = {});
    void setLabel(int address, const QString &label);
    void removeSlave(int address); // the active slave cannot be removed
    // "Add all found": every answering slave of a scan (at the connection's baud rate) not yet on
    // the site; returns how many were added.
    int addFound(const QList<BusScanHit> &hits);
    // The same for a scan of `port`, which need not be the adapter connected (a scan refuses the
    // connected port): the current site when it is that adapter's, else that adapter's site file.
    // Every answering slave is added, whatever its baud rate. Throws FileWriteError when the file
    // cannot be written.
    int addFoundOn(const SerialDeviceInfo &port, const QList<BusScanHit> &hits);

    // Makes another slave the active device: a device change of the service (everything composed
    // for, read from or compared with the old one is dropped). True when the service connected to
    // it and it answered; false when it did not answer, and the service is back on the slave shown
    // before (or wherever a lost link left it).
    QCoro::Task<bool> makeActive(int address);

    // --- Watching -----------------------------------------------------------------------------
    // Whether the overview loop runs while connected (on by default).
    void setWatching(bool on);
    bool watching() const { return _watching; }

Q_SIGNALS:
    // The list, a slave's values or the load error changed.
    void changed();
    // One slave's overview changed.
    void slaveChanged(int address);
    // Every watched slave has been asked once since the last round ended.
    void roundFinished(int round);

private:
    void _onServiceChanged();
    void _onPollFinished();
    void _linkLost();
    void _loadSite();
    void _save();
    void _syncActive();
    SlaveOverview *_find(int address);
    void _sort();
    void _startLoop();
    QCoro::Task<void> _loop(int run);
    QCoro::Task<void> _waitForCycleEnd();
    QCoro::Task<void> _rest(std::chrono::milliseconds duration);
    QCoro::Task<void> _askOne(int address);

    ModbusService &_service;
    const SiteFile *_files;
    SiteTimings _timings;
    QList<SlaveOverview> _slaves;
    QString _adapterKey;
    QString _loadError;
    QString _saveError;
    int _rounds = 0;
    bool _watching = true;
    int _run = 0;              // the loop that may go on; a new connection starts another
    bool _loopRunning = false;
    int _connection = -1;      // link generation the site was loaded for
    std::shared_ptr<Completion> _cycleEnd;
    std::shared_ptr<Completion> _resting;
    std::shared_ptr<Completion> _loopEnd; // settled when the running loop has ended
    std::optional<int> _switching; // the slave makeActive is connecting to
    // Per slave, what its overview reads keep between rounds, and when it was last asked.
    struct Book {
        OverviewBook overview;
        std::optional<QDateTime> lastAsk;
    };
    QHash<int, Book> _books;
    int _cyclesSeen = 0;       // poll cycles finished on this connection
    // Expires with this object: a loop still waiting when it goes ends without touching it.
    std::shared_ptr<int> _life = std::make_shared<int>(0);
};

} // namespace keldra
