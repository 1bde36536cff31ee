#pragma once
// The wire between the user's master and the devices' libmodbus servers: one pseudo-terminal pair
// for the master and one per device, joined in-process.
// Requests from the master are cut into frames and handed to libmodbus; its replies are cut into
// frames too, and that is where faults are injected (dropped, corrupted, noisy or late replies),
// where --pace holds every frame for its time on a real line (and a request for the silence that
// ends it), and where the frame log is written.

#include "fault_dice.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <vector>

namespace keldra::sim {

using Clock = std::chrono::steady_clock;

struct RelayStats {
    long requests = 0; // frames from the master addressed to the device (or to any, for the link)
    long replies = 0;  // replies written to the master
    long dropped = 0;  // replies withheld by a fault
};

class FrameRelay {
public:
    struct Config {
        int baud = 9600;
        bool pace = false;
        bool strictBaud = false;
    };

    // masterFd: our side of the pair the user's master opens; heldSlaveFd: that pair's slave side,
    // kept open by us.
    FrameRelay(Config config, int masterFd, int heldSlaveFd);
    ~FrameRelay();
    FrameRelay(const FrameRelay &) = delete;
    FrameRelay &operator=(const FrameRelay &) = delete;

    // A device on the line: frames for slave go to deviceFd, our side of the pair its libmodbus
    // server listens on. Every device has its own address.
    void addDevice(int slave, int deviceFd);

    void readFromMaster();
    void readFromDevice(int slave);
    // Writes the frames that are due and closes frames cut short by a silence.
    void service();
    std::optional<Clock::time_point> nextDeadline() const;

    // Faults, each for the next replies in order: of one device when a slave is named, else of
    // whichever device answers next. A device's own count is taken before the line's.
    void dropReplies(int count, std::optional<int> slave = std::nullopt) { counted(slave).drop += count; }
    void corruptReplies(int count, std::optional<int> slave = std::nullopt) { counted(slave).corrupt += count; }
    void addNoise(int bytes, std::optional<int> slave = std::nullopt) { counted(slave).noise += bytes; }
    void delayNextReply(int milliseconds, std::optional<int> slave = std::nullopt) {
        counted(slave).delay = std::chrono::milliseconds(milliseconds);
    }
    // A device taken off the line hears nothing and answers nothing, as one switched off or with
    // its cable cut; it comes back as it was.
    void setOnline(int slave, bool online) { port(slave).online = online; }
    bool isOnline(int slave) const;
    // Faults by chance, for every reply that no counted fault above has taken (and every request,
    // which may go unheard).
    void setRates(const FaultRates &rates) { _rates = rates; }
    const FaultRates &rates() const { return _rates; }
    void reseed(std::uint64_t seed) { _dice.reseed(seed); }
    DiceStats diceStats() const { return _diceStats; }

    // Starts (or moves) the frame log; false with the reason when the file cannot be written.
    bool openLog(const QString &path, QString *error);
    void closeLog();
    // Of the whole link, or of one device.
    RelayStats stats() const;
    RelayStats stats(int slave) const;

    // The time a frame of that many bytes takes on the line: start, 8 data and stop bit per byte.
    std::chrono::microseconds wireTime(qsizetype bytes) const;
    // The silence after a frame by which a device knows that it has ended: with --pace a request
    // reaches the device this long after its last byte.
    std::chrono::microseconds frameGap() const;

private:
    struct Counted {
        int drop = 0;
        int corrupt = 0;
        int noise = 0;
        std::optional<Clock::duration> delay;
    };
    struct Port {
        int slave = 1;
        int fd = -1;
        QByteArray buffer; // bytes of a reply not yet complete
        Clock::time_point lastByte{};
        Counted counted;
        RelayStats stats;
        bool online = true;
    };
    struct Pending {
        QByteArray bytes;
        Clock::time_point due;
        int fd;
    };
    // One direction of the line: every device's frames share it, one after the other.
    struct Lane {
        std::deque<Pending> queue;    // frames waiting for their time
        Clock::time_point wireFree{}; // when the line in this direction is free again (pacing)
    };

    Port *portFor(int slave);
    Port &port(int slave);
    Counted &counted(std::optional<int> slave) { return slave ? port(*slave).counted : _lineCounted; }
    void takeRequests(bool silence);
    void takeReplies(Port &port, bool silence);
    void onRequest(const QByteArray &frame);
    void onReply(Port &port, QByteArray frame);
    void schedule(Lane &lane, const QByteArray &bytes, Clock::duration extraDelay, int fd);
    void flushDue(Lane &lane, bool toMaster);
    void log(const char *tag, const QByteArray &bytes);
    Clock::duration silenceLimit() const;

    Config _config;
    int _masterFd;
    int _heldSlaveFd;
    std::vector<Port> _ports;
    QByteArray _fromMaster; // bytes of a request not yet complete
    Clock::time_point _masterLastByte{};
    Lane _toDevice;
    Lane _toMaster;
    Counted _lineCounted;
    FaultRates _rates;
    FaultDice _dice;
    DiceStats _diceStats;
    std::FILE *_log = nullptr;
};

} // namespace keldra::sim
