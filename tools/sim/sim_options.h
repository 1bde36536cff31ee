#pragma once
// The command line of keldra-sim: what to simulate, where to put the link and how to behave on the
// wire. Parsing does no I/O; main() prints the message and exits.

#include "fault_dice.h"

#include "catalogue/register_metadata.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace keldra::sim {

// One simulated device on the link.
struct DeviceSpec {
    QString model; // a built-in model key
    int slave = 1;
};

struct Options {
    // One for --model/--slave, one per --device; never empty, no slave address twice.
    QList<DeviceSpec> devices;
    bool site = false; // given with --device: control commands name their slave
    QString linkPath;
    int baud = 9600;
    bool pace = false;
    bool strictBaud = false; // requests at another line speed are not heard
    FloatOrder floatOrder = FloatOrder::wordSwapped; // of every meter on the link
    int inputShift = 0;
    std::optional<double> seconds; // run time limit in wall-clock seconds
    double speed = 1.0;            // simulated seconds per real second
    QString frameLog;              // empty: no frame log
    FaultRates faults;             // faults by chance, none by default
    std::uint64_t seed = 1;        // of the fault dice
    QString history;               // empty: no register history
};

struct ParsedOptions {
    std::optional<Options> options; // set when the command line is good and help was not asked for
    bool help = false;
    QString error; // usage error, shown on stderr with exit code 2
};

// arguments without the program name.
ParsedOptions parseOptions(const QStringList &arguments);
QString usageText();

// The model key for an exact key, a key in other letter case or its link-name form ("rcx-3050").
std::optional<QString> modelForName(const QString &name);
// "RCX 3050" -> "rcx-3050": lower case, runs of other characters become one dash.
QString modelSlug(const QString &model);
// In $XDG_RUNTIME_DIR when it is a folder, else /tmp: keldra-sim-<slug>.
QString defaultLinkPath(const QString &model);
// "RCX 3050@1", "kd-scu-08@2": the model in any form modelForName takes, '@', the slave address.
// Nothing with the reason in error.
std::optional<DeviceSpec> deviceSpecFor(const QString &text, QString *error);
// The link of a run with --device: keldra-sim-site in the same folder.
QString defaultSiteLinkPath();
// Where --history FILE puts the history of one device of a run with --device: FILE@SLAVE.
QString siteHistoryPath(const QString &path, int slave);

std::optional<FloatOrder> floatOrderForName(const QString &name);
QString floatOrderName(FloatOrder order);

} // namespace keldra::sim
