#pragma once
// What the history keeps: the samples of every polled slave and the events around them (alarms,
// lost links, writes, captures and applies). Plain values: the loop makes them and hands copies to
// the recorder's thread; the queries hand them back.

#include <QList>
#include <QString>
#include <QStringList>

#include <cmath>
#include <limits>
#include <optional>

namespace keldra {

// A value is kept at its channel's resolution (decimals: 1 keeps tenths); a word (relays, alarm
// bits) is kept exactly and folds into the bits seen set during the minute.
struct HistoryChannel {
    enum class Kind { value, word };
    QString name;
    int decimals = 1;
    Kind kind = Kind::value;
    friend bool operator==(const HistoryChannel &, const HistoryChannel &) = default;
};

// Whose samples these are: the site (or, without one, the adapter's stable path), the slave, the
// model and the channels a sample carries, in order. Another model or another set of channels on the
// same slave is another series.
struct HistoryKey {
    QString site;
    int slave = 0;
    QString model;
    QList<HistoryChannel> channels;
    friend bool operator==(const HistoryKey &, const HistoryKey &) = default;
};

// The channels of a key as one text ("air:1,evaporator:1,relays:w") and back; nullopt for a text
// that is not one.
QString layoutText(const QList<HistoryChannel> &channels);
std::optional<QList<HistoryChannel>> layoutFromText(const QString &text);

inline double missingValue() { return std::numeric_limits<double>::quiet_NaN(); }
inline bool isMissing(double value) { return std::isnan(value); }

// One poll of one slave: its time (milliseconds since the epoch) and a value per channel of its
// key, missingValue() for one that did not answer.
struct HistorySample {
    HistoryKey key;
    qint64 time = 0;
    QList<double> values;
};

// Something that happened to a slave. An alarm or a lost link is one period: its start is recorded
// when it begins and its end when it is over (the event of the same kind, site, slave and code that
// is still open).
struct HistoryEvent {
    enum class Kind { alarm = 1, linkLost = 2, write = 3, capture = 4, apply = 5 };
    Kind kind = Kind::alarm;
    QString site;
    int slave = 0;
    qint64 time = 0;
    std::optional<qint64> end; // alarms and lost links: when it was over
    QString code;              // an alarm's code, a written parameter's name
    QString text;              // an alarm's name, what a capture or apply was
    QString oldValue;          // writes: what the device held before and what was sent
    QString newValue;
    std::optional<bool> verified; // writes: the read-back matched
    QString origin;               // "window", "cli", "gateway"
    // The end is where sight of the period was lost (recording stopped, the link was closed, the
    // program that recorded it is gone), not a reading of it being over.
    bool endUnseen = false;
};

// What the recorder does now: the window and the command line show anything but `recording`.
struct HistoryStatus {
    enum class State { recording, diskFull, locked, unreadable, newerVersion, stopped };
    State state = State::recording;
    QString message; // empty while recording
    friend bool operator==(const HistoryStatus &, const HistoryStatus &) = default;
};

// How long each tier is kept.
struct HistoryRetention {
    int rawDays = 30;
    int foldDays = 365;
};

} // namespace keldra
