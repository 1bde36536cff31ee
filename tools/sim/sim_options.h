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

struct Options {
    QString model; // a built-in model key
    int slave = 1;
    QString linkPath;
    int baud = 9600;
    bool pace = false;
    bool strictBaud = false; // requests at another line speed are not heard
    FloatOrder floatOrder = FloatOrder::wordSwapped;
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

std::optional<FloatOrder> floatOrderForName(const QString &name);
QString floatOrderName(FloatOrder order);

} // namespace keldra::sim
