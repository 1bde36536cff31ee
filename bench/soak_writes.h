#pragma once
// Judges every write the scripted user made against the simulator's history and the frame log.
//
// A write reported done must have left the device holding exactly the raw words the value is
// written as (worked out by the yardstick, not by the program). A write reported failed or refused
// must have left nothing, or, for a multi-word value, only some of its words ("partly written",
// which the program says). A write the program reported as not known (no answer to it nor to its
// read-back) may have landed or not, but only with the words asked for. A failure although every
// word landed, a done that the device does not hold, and any word that is not the value asked for
// are violations.

#include "soak_findings.h"
#include "soak_frames.h"
#include "soak_history.h"
#include "soak_product.h"
#include "soak_yardstick.h"

#include <QList>
#include <QString>

#include <functional>
#include <vector>

namespace keldra::soak {

struct WriteAttempt {
    QString what;       // "PTP = 120000 (holding 10-11)", for the report
    QList<Cell> cells;  // the register words, first first, or the one coil
    QList<int> before;  // what the device held just before, read from the simulator
    // The word lists the value may be written as, given the stretch of the write.
    std::function<QList<QList<int>>(qint64 from, qint64 to)> expected;
    qint64 start = 0;
    qint64 end = 0;
    WriteReport report;
};

struct WriteFigures {
    qint64 done = 0;          // reported done, and the device holds the words
    qint64 refused = 0;       // refused by the device, nothing written
    qint64 notWritten = 0;    // reported failed, nothing written
    qint64 uncertain = 0;     // reported not known: landed or not, no answer told the program
    qint64 partlyWritten = 0; // reported failed, some words of a multi-word value written
    qint64 wrong = 0;         // violations
    qint64 multiWord = 0;     // of all the above, writes of more than one register
    qint64 total() const { return done + refused + notWritten + uncertain + partlyWritten + wrong; }
};

class WriteJudge {
public:
    WriteJudge(QString device, const DeviceHistory &history, const FrameLog &frames, Findings &findings)
        : _device(std::move(device)), _history(history), _frames(frames), _findings(findings) {}

    void add(WriteAttempt attempt) { _open.push_back(std::move(attempt)); }
    // Judges the writes whose aftermath the history and the frame log now hold (up to `upTo`).
    void settle(qint64 upTo);
    // The earliest moment an open write may still ask about.
    std::optional<qint64> oldestOpen() const;
    const WriteFigures &figures() const { return _figures; }
    // The first few writes not known and partly written, with what the wire said, for the report.
    const QStringList &notable() const { return _notable; }

private:
    // The exchanges of the write's cells in that stretch, as "06 10=1 answered, 03 10 lost".
    QString _wireText(const WriteAttempt &a, qint64 from, qint64 to) const;
    void _note(const WriteAttempt &a, const QString &outcome, qint64 after);
    void _judge(const WriteAttempt &a);
    // Whether an answer the write got said that the cell holds the word: the echo of a write of
    // it, or a read of that one register (its read-back) that returned it.
    bool _confirmed(const Cell &cell, int word, qint64 from, qint64 to) const;
    void _violation(const WriteAttempt &a, const QString &text);

    QString _device;
    const DeviceHistory &_history;
    const FrameLog &_frames;
    Findings &_findings;
    std::vector<WriteAttempt> _open;
    WriteFigures _figures;
    QStringList _notable;
};

// A write's words may land a moment after the caller gave up on them (a late reply): this long
// after the end of the write is looked at for what landed.
constexpr qint64 landingSlackMicros = 1000000;

} // namespace keldra::soak
