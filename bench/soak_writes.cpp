/*
 * Compares what the program reported for each write with what the register history shows the
 * device held, once the write's aftermath is in. settle hands every due attempt to _judge, which
 * puts it in exactly one outcome figure, so total() stays the number of judged writes; multiWord
 * is counted beside them. The history alone decides the verdict. The frame log only supplies
 * wording, through _wireText and _confirmed, so both must be filled up to the moment passed to
 * settle.
 */
#include "soak_writes.h"

#include <algorithm>

namespace keldra::soak {

namespace {

// First word first: the two words of 120000 show as "1/54464".
QString wordsText(const QList<int> &words) {
    QStringList texts;
    for (const int w : words)
        texts.append(QString::number(w));
    return texts.join(QLatin1Char('/'));
}

QString listsText(const QList<QList<int>> &lists) {
    QStringList texts;
    for (const QList<int> &words : lists)
        texts.append(wordsText(words));
    return texts.join(QStringLiteral(" or "));
}

QString outcomeName(Exchange::Outcome outcome) {
    switch (outcome) {
    case Exchange::Outcome::waiting:
        return QStringLiteral("no reply");
    case Exchange::Outcome::answered:
        return QStringLiteral("answered");
    case Exchange::Outcome::refused:
        return QStringLiteral("refused");
    case Exchange::Outcome::lost:
        return QStringLiteral("lost");
    }
    return {};
}

// Later cases are still counted in the figures, only their text is dropped.
constexpr int keptNotable = 10;

} // namespace

QString WriteJudge::_wireText(const WriteAttempt &a, qint64 from, qint64 to) const {
    QStringList parts;
    _frames.forEachWithin(from, to, [&](const Exchange &e) {
        const bool mine = std::any_of(a.cells.cbegin(), a.cells.cend(),
                                      [&](const Cell &cell) { return e.covers(cell, _frames.inputShift()); });
        // One covered cell is enough, so a block read that includes it is listed with all its
        // words.
        if (!mine)
            return;
        QString text = QStringLiteral("%1 %2").arg(e.function, 2, 10, QLatin1Char('0')).arg(e.address);
        if (e.isWrite())
            text += QLatin1Char('=') + QString::number(e.value);
        text += QLatin1Char(' ') + outcomeName(e.outcome);
        if (!e.words.isEmpty())
            text += QStringLiteral(" (") + wordsText(QList<int>(e.words.cbegin(), e.words.cend())) + QLatin1Char(')');
        parts.append(text);
    });
    return parts.join(QStringLiteral(", "));
}

void WriteJudge::_note(const WriteAttempt &a, const QString &outcome, qint64 after) {
    if (_notable.size() < keptNotable)
        _notable.append(QStringLiteral("%1 %2: reported %3 (\"%4\"); on the wire: %5")
                            .arg(outcome, a.what, kindName(a.report.kind), a.report.message,
                                 _wireText(a, a.start, after)));
}

void WriteJudge::settle(qint64 upTo) {
    // A write that ended at 5000000 is due from upTo = 6000000 on. Judging and erasing share this
    // test, so no attempt is judged twice or dropped unjudged.
    const auto due = [upTo](const WriteAttempt &a) { return a.end + landingSlackMicros <= upTo; };
    for (const WriteAttempt &a : _open) {
        if (due(a))
            _judge(a);
    }
    std::erase_if(_open, due);
}

std::optional<qint64> WriteJudge::oldestOpen() const {
    std::optional<qint64> oldest;
    // The start counts, not the end, because _judge looks at the history from there. With nothing
    // open the result stays empty.
    for (const WriteAttempt &a : _open)
        oldest = std::min(oldest.value_or(a.start), a.start);
    return oldest;
}

// Each call adds one to wrong, so _judge must end an attempt after a single call.
void WriteJudge::_violation(const WriteAttempt &a, const QString &text) {
    ++_figures.wrong;
    _findings.add(Check::writes, _device, a.what + QStringLiteral(": ") + text);
}

bool WriteJudge::_confirmed(const Cell &cell, int word, qint64 from, qint64 to) const {
    bool said = false;
    _frames.forEachWithin(from, to, [&](const Exchange &e) {
        // Once one answer has confirmed the word, a later contrary one does not undo it.
        if (said || e.outcome != Exchange::Outcome::answered || !e.covers(cell, _frames.inputShift()))
            return;
        // Compared as on or off, because Modbus function 5 sends "on" as 0xFF00 and not as 1.
        if (cell.space == Space::coil)
            said = e.function == 5 && (e.value != 0) == (word != 0);
        else if (e.function == 6)
            said = e.value == word;
        else if (e.function == 3 && e.count == 1)
            said = e.words.value(0, -1) == word; // a read-back; a poll's block read is no answer to the write
    });
    return said;
}

void WriteJudge::_judge(const WriteAttempt &a) {
    if (a.cells.size() > 1)
        ++_figures.multiWord;
    const qint64 after = a.end + landingSlackMicros;
    // May hold several lists: by Yardstick::wordsFor, 2.5 becomes 25 in steps of 0.1 but 3 in
    // steps of 1.0, and either is right if both scales applied.
    const QList<QList<int>> expected = a.expected(a.start, a.end);
    if (expected.isEmpty()) {
        _violation(a, QStringLiteral("the soak could not work out the raw words of the value"));
        return;
    }
    // A cell without a known value gives -1, which no 16-bit register word equals, so it cannot
    // pass as written.
    const auto heldAt = [this, &a](qint64 moment) {
        QList<int> held;
        for (const Cell &cell : a.cells)
            held.append(_history.valueAt(cell, moment).value_or(-1));
        return held;
    };

    if (a.report.kind == WriteReport::Kind::done) {
        // Taken at the end of the write, without the slack: words that land after the program said
        // done do not count. The whole list must match, so a mix of two candidates fails.
        const QList<int> held = heldAt(a.end);
        if (expected.contains(held))
            ++_figures.done;
        else
            _violation(a, QStringLiteral("reported done, but the device held %1 then (the value is written as %2; "
                                         "before the write it held %3)")
                              .arg(wordsText(held), listsText(expected), wordsText(a.before)));
        return;
    }

    // Reported refused or failed: what did each word take on from the start of the write until
    // a moment after its end?
    bool anyTaken = false;
    bool strayWord = false;
    QList<int> took;
    for (qsizetype i = 0; i < a.cells.size(); ++i) {
        for (const int v : _history.valuesWithin(a.cells[i], a.start, after)) {
            // Rewriting the value already held leaves no trace here, so such a write counts as
            // nothing taken.
            if (v == a.before.value(i, -1))
                continue;
            anyTaken = true;
            took.append(v);
            // Checked word by word against the same position in any candidate list; whether the
            // words fit together is left to the whole-list comparison below.
            const bool asked = std::any_of(expected.cbegin(), expected.cend(),
                                           [&](const QList<int> &words) { return words.value(i) == v; });
            strayWord = strayWord || !asked;
        }
    }
    const QString reported = kindName(a.report.kind) + QStringLiteral(" (\"") + a.report.message + QStringLiteral("\")");
    if (a.report.kind == WriteReport::Kind::unconfirmed) {
        // Not answered, or acknowledged but not read back: the program claims neither outcome,
        // only that it may have landed. A word it was not asked to write is still wrong.
        if (strayWord) {
            _violation(a, QStringLiteral("reported %1, and the device took %2, which is not the value asked for (%3)")
                              .arg(reported, wordsText(took), listsText(expected)));
        } else {
            ++_figures.uncertain;
            _note(a, anyTaken ? QStringLiteral("unconfirmed, landed") : QStringLiteral("unconfirmed, not landed"), after);
        }
        return;
    }
    if (!anyTaken) {
        ++(a.report.kind == WriteReport::Kind::refused ? _figures.refused : _figures.notWritten);
        return;
    }
    if (strayWord) {
        _violation(a, QStringLiteral("reported %1, and the device took %2, which is not the value asked for (%3)")
                          .arg(reported, wordsText(took), listsText(expected)));
        return;
    }
    // Example: 120000 is written as 1/54464 over 0/500. If only the first word lands, the device
    // holds 1/500, which is no candidate, so the write is partly written.
    const QList<int> final = heldAt(after);
    if (!expected.contains(final)) {
        // Some words of a multi-word value landed, the others not: the program said it failed.
        ++_figures.partlyWritten;
        _note(a, QStringLiteral("partly written"), after);
        return;
    }
    // Every word landed, and the program said it failed. When nothing answered, it could only have
    // said that it does not know; when the device answered so, it should have known.
    bool everyWordConfirmed = true;
    // Unchanged words need no confirmation. Answers count only up to a.end, since one arriving
    // during the slack came too late for the report. The result changes the wording, not the
    // verdict.
    for (qsizetype i = 0; i < a.cells.size(); ++i) {
        if (final[i] != a.before.value(i, -1) && !_confirmed(a.cells[i], final[i], a.start, a.end))
            everyWordConfirmed = false;
    }
    _violation(a, QStringLiteral("reported %1, although the device took %2%3; on the wire: %4")
                      .arg(reported, wordsText(final),
                           everyWordConfirmed ? QStringLiteral(" and answered so")
                                              : QStringLiteral(" (no answer said so: the outcome was not known)"),
                           _wireText(a, a.start, after)));
}

} // namespace keldra::soak
