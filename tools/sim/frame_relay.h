#pragma once
// The wire between the user's master and libmodbus: two pseudo-terminal pairs joined in-process.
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

namespace keldra::sim {

using Clock = std::chrono::steady_clock;

struct RelayStats {
    long requests = 0; // frames from the master addressed to this slave
    long replies = 0;  // replies written to the master
    long dropped = 0;  // replies withheld by a fault
};

class FrameRelay {
public:
    struct Config {
        int slave = 1;
        int baud = 9600;
        bool pace = false;
        bool strictBaud = false;
    };

    // masterFd: our side of the pair the user's master opens; heldSlaveFd: that pair's slave side,
    // kept open by us; deviceFd: our side of the pair libmodbus listens on.
    FrameRelay(Config config, int masterFd, int heldSlaveFd, int deviceFd);
    ~FrameRelay();
    FrameRelay(const FrameRelay &) = delete;
    FrameRelay &operator=(const FrameRelay &) = delete;

    void readFromMaster();
    void readFromDevice();
    // Writes the frames that are due and closes frames cut short by a silence.
    void service();
    std::optional<Clock::time_point> nextDeadline() const;

    // Faults, each for the next replies in order.
    void dropReplies(int count) { _dropCount += count; }
    void corruptReplies(int count) { _corruptCount += count; }
    void addNoise(int bytes) { _noiseBytes += bytes; }
    void delayNextReply(int milliseconds) { _delay = std::chrono::milliseconds(milliseconds); }
    // Faults by chance, for every reply that no counted fault above has taken (and every request,
    // which may go unheard).
    void setRates(const FaultRates &rates) { _rates = rates; }
    const FaultRates &rates() const { return _rates; }
    void reseed(std::uint64_t seed) { _dice.reseed(seed); }
    DiceStats diceStats() const { return _diceStats; }

    // Starts (or moves) the frame log; false with the reason when the file cannot be written.
    bool openLog(const QString &path, QString *error);
    void closeLog();
    RelayStats stats() const { return _stats; }

    // The time a frame of that many bytes takes on the line: start, 8 data and stop bit per byte.
    std::chrono::microseconds wireTime(qsizetype bytes) const;
    // The silence after a frame by which a device knows that it has ended: with --pace a request
    // reaches the device this long after its last byte.
    std::chrono::microseconds frameGap() const;

private:
    struct Pending {
        QByteArray bytes;
        Clock::time_point due;
    };
    struct Lane {
        QByteArray buffer;           // bytes of a frame not yet complete
        Clock::time_point lastByte{};
        std::deque<Pending> queue;   // frames waiting for their time
        Clock::time_point wireFree{}; // when the line in this direction is free again (pacing)
    };

    void takeRequests(bool silence);
    void takeReplies(bool silence);
    void onRequest(const QByteArray &frame);
    void onReply(QByteArray frame);
    void schedule(Lane &lane, const QByteArray &bytes, Clock::duration extraDelay);
    void flushDue(Lane &lane, int fd, bool toMaster);
    void log(const char *tag, const QByteArray &bytes);
    Clock::duration silenceLimit() const;

    Config _config;
    int _masterFd;
    int _heldSlaveFd;
    int _deviceFd;
    Lane _toDevice;
    Lane _toMaster;
    int _dropCount = 0;
    int _corruptCount = 0;
    int _noiseBytes = 0;
    std::optional<Clock::duration> _delay;
    FaultRates _rates;
    FaultDice _dice;
    DiceStats _diceStats;
    std::FILE *_log = nullptr;
    RelayStats _stats;
};

} // namespace keldra::sim
