#pragma once
// `keldra watch --slaves LIST`: the whole site on one bus — the first slave polled in full, every
// other one kept current by the site monitor — printed one line (or JSON or CSV row) per slave
// per round.

#include "csv_log.h"
#include "device_session.h"

#include <QList>

#include <optional>

namespace keldra {
class HistoryRecorder;
}

namespace keldra::cli {

struct SiteWatchOptions {
    QList<int> slaves;         // in the order given; the first is the active device
    std::optional<int> rounds; // stop after this many rounds
    bool json = false;
    bool reconnect = false;    // a lost link is waited out: its rounds are printed as such
};

// recorder: where the site is recorded, or null.
int runSiteWatch(DeviceCommand &device, SiteWatchOptions options, std::optional<CsvLog> &log,
                 HistoryRecorder *recorder);

} // namespace keldra::cli
