#pragma once
// Who writes into the history: one row per recorder that has the database open, so that a period
// (an alarm, a lost link) left open by a program that is gone can be told from one a program still
// running will end. On this machine a writer is its process id and the kernel's start time of that
// process in this boot: exact, whatever reuses the id later. A writer of another machine (a data
// folder shared over the network) can only be judged by when it last committed.

#include <QString>

#include <optional>

namespace keldra {

struct HistoryWriter {
    QString host;
    QString boot;  // the kernel's boot id; empty where there is none to read
    qint64 pid = 0;
    QString started; // the process's start time in this boot, in the kernel's clock ticks
    qint64 beat = 0; // its last commit, ms since the epoch

    // This process.
    static HistoryWriter self();
};

// Whether the writer is certainly gone, judged from this process at `now`: on this machine and
// boot, when no process of that id and start time runs; on this machine in another boot, always;
// elsewhere, when it has not committed for staleMs.
bool historyWriterGone(const HistoryWriter &writer, qint64 now, qint64 staleMs = 10 * 60000);

} // namespace keldra
