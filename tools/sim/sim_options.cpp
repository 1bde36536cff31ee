/*
 * Turns the command line into a checked set of options, or into a message that says what is wrong
 * with it. parseOptions drives the rest: Qt splits the arguments, then small helpers turn text
 * into numbers, models and float orders and hand back nothing when a value is unusable. The first
 * problem found ends the parse with its message. The device list is built before the line options
 * are read, because the meter options and the default link path depend on it. Model names are
 * resolved to the built-in spelling early, so later code can compare them exactly.
 */
#include "sim_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace keldra::sim {
namespace {

// Serves both the check of --baud and the list in its error message, so a rate added here is
// accepted and named at once.
constexpr std::array standardBauds = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
// The orders that floatOrderForName searches. An order missing here cannot be chosen on the
// command line, even if floatOrderName has a name for it.
constexpr std::array allFloatOrders = {FloatOrder::wordSwapped, FloatOrder::bigEndian, FloatOrder::byteSwapped,
                                       FloatOrder::reversed};
// The error message of --speed spells this limit out as text, so the two must be changed together.
constexpr double maxSpeed = 100000;

// Makes spellings comparable by dropping dashes and underscores and lowering the case:
// "word-swapped", "WORD_SWAPPED" and "wordSwapped" all become "wordswapped". Spaces are kept, so
// "word swapped" does not match.
QString normalisedOrderName(const QString &name) {
    QString out;
    for (const QChar c : name) {
        if (c != QLatin1Char('-') && c != QLatin1Char('_'))
            out += c.toLower();
    }
    return out;
}

// Both bounds are inclusive. Empty text, a fraction such as "1.5" and a number too large for int
// all fail the conversion and give nothing, just like a number out of range.
std::optional<int> intIn(const QString &text, int lo, int hi) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < lo || value > hi)
        return std::nullopt;
    return value;
}

std::optional<double> positiveReal(const QString &text, double hi) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0 || value > hi)
        return std::nullopt;
    return value;
}

// Unlike positiveReal this accepts 0, and both ends count: 0 means not at all and 1 means each
// time. NaN is ruled out by the finite test, since the comparisons would let it through.
std::optional<double> probability(const QString &text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > 1)
        return std::nullopt;
    return value;
}

QString modelList() { return builtinModelKeys().join(QStringLiteral(", ")); }

QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

} // namespace

// Lowers letters and digits and turns any run of other characters between them into one dash: "RCX
// 3050" becomes "rcx-3050". Text without a letter or digit gives an empty slug.
QString modelSlug(const QString &model) {
    QString slug;
    bool dash = false;
    for (const QChar c : model) {
        if (c.isLetterOrNumber()) {
            // The dash is held back until the next letter or digit arrives, so separators at the
            // end leave none, and the test for an empty slug drops those at the start.
            if (dash && !slug.isEmpty())
                slug += QLatin1Char('-');
            slug += c.toLower();
            dash = false;
        } else {
            dash = true;
        }
    }
    return slug;
}

// Accepts the key in any letter case, or its slug in any letter case, and returns the key as the
// built-in list spells it. The name itself is not slugged: "RCX-3050" matches the key "RCX 3050",
// while "rcx_3050" does not.
std::optional<QString> modelForName(const QString &name) {
    for (const QString &key : builtinModelKeys()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0 || modelSlug(key) == name.toLower())
            return key;
    }
    return std::nullopt;
}

namespace {

// An XDG_RUNTIME_DIR that is unset, empty or not an existing directory falls back to /tmp, so a
// stale setting does not lead to a path in a folder that is not there.
QString runtimeFolder() {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStringLiteral("/tmp");
    return folder;
}

} // namespace

// The path depends on the model alone: "RCX 3050" gives keldra-sim-rcx-3050 in the runtime folder.
// Two simulators of the same model therefore get the same default, and --link is the way to tell
// them apart.
QString defaultLinkPath(const QString &model) {
    return QDir(runtimeFolder()).filePath(QStringLiteral("keldra-sim-") + modelSlug(model));
}

QString defaultSiteLinkPath() { return QDir(runtimeFolder()).filePath(QStringLiteral("keldra-sim-site")); }

// "run.log" and slave 3 give "run.log@3". The names stay distinct within one link because
// parseOptions refuses two devices at the same address.
QString siteHistoryPath(const QString &path, int slave) { return path + QLatin1Char('@') + QString::number(slave); }

// Splits MODEL@SLAVE and checks both halves. The error pointer must be valid; it is written on
// failure and left untouched on success. Spaces around either half are dropped, so "rcx-3050 @ 2"
// gives the model "RCX 3050" at slave 2.
std::optional<DeviceSpec> deviceSpecFor(const QString &text, QString *error) {
    // The last '@': a model name never holds one, and "x@y@3" is then reported as an unknown model.
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    if (at < 0) {
        *error = QStringLiteral("--device takes MODEL@SLAVE (as \"RCX 3050@1\"), not ") + quoted(text) +
                 QStringLiteral(".");
        return std::nullopt;
    }
    const QString name = text.left(at).trimmed();
    const QString address = text.mid(at + 1).trimmed();
    // Reached by text such as "@3", where the separator is the first character. Without this case
    // the message would complain of an unknown model with an empty name.
    if (name.isEmpty()) {
        *error = QStringLiteral("--device ") + quoted(text) + QStringLiteral(" names no model; one of: ") + modelList() +
                 QStringLiteral(".");
        return std::nullopt;
    }
    const auto key = modelForName(name);
    if (!key) {
        *error = QStringLiteral("Unknown model ") + quoted(name) + QStringLiteral(" in --device ") + quoted(text) +
                 QStringLiteral("; one of: ") + modelList() + QStringLiteral(".");
        return std::nullopt;
    }
    // Modbus gives single slaves the addresses 1 to 247; 0 is the broadcast address, which no
    // slave answers. An empty address, as in "RCX 3050@", fails here too.
    const auto slave = intIn(address, 1, 247);
    if (!slave) {
        *error = QStringLiteral("The slave address in --device ") + quoted(text) +
                 QStringLiteral(" must be a whole number from 1 to 247, not ") + quoted(address) + QStringLiteral(".");
        return std::nullopt;
    }
    // Stores the built-in key instead of the typed name, which lets parseOptions find the meter
    // with a plain comparison.
    return DeviceSpec{*key, *slave};
}

// Normalises both sides and compares them, so the accepted names follow from floatOrderName and
// need no second table. A name that matches none gives nothing.
std::optional<FloatOrder> floatOrderForName(const QString &name) {
    const QString wanted = normalisedOrderName(name);
    for (const FloatOrder order : allFloatOrders) {
        if (normalisedOrderName(floatOrderName(order)) == wanted)
            return order;
    }
    return std::nullopt;
}

// These spellings are also what floatOrderForName matches against, so renaming one changes what
// --float-order accepts. The usage text and the option's error message repeat them by hand.
QString floatOrderName(FloatOrder order) {
    switch (order) {
    case FloatOrder::wordSwapped:
        return QStringLiteral("wordSwapped");
    case FloatOrder::bigEndian:
        return QStringLiteral("bigEndian");
    case FloatOrder::byteSwapped:
        return QStringLiteral("byteSwapped");
    case FloatOrder::reversed:
        return QStringLiteral("reversed");
    }
    // Reached only by a value outside the cases above. The switch has no default, which lets a
    // compiler warn when a new order is left without a name.
    return {};
}

// The model list is put in at run time, but defaults and ranges are plain text here: changing one
// in the code means changing it here as well.
QString usageText() {
    return QStringLiteral(
               "Usage: keldra-sim --model KEY [--slave N] [options]\n"
               "       keldra-sim --device MODEL@SLAVE [--device MODEL@SLAVE ...] [options]\n"
               "\n"
               "Simulates devices on a pseudo-terminal and answers as Modbus RTU slaves: one\n"
               "device, or with --device several on one line, each answering its own address.\n"
               "\n"
               "Options:\n"
               "  --model KEY          model to simulate: ") +
           modelList() +
           QStringLiteral(
               "\n"
               "                       (also accepted in any letter case or as rcx-3050)\n"
               "  --slave N            slave address, 1-247 (default 1)\n"
               "  --device MODEL@SLAVE one device of several on the link, as \"RCX 3050@1\" or\n"
               "                       kd-scu-08@2; repeat it for each device, every one at its\n"
               "                       own address. Not with --model or --slave.\n"
               "  --link PATH          symlink to create (default $XDG_RUNTIME_DIR or /tmp,\n"
               "                       keldra-sim-<model>, or keldra-sim-site with --device);\n"
               "                       an existing symlink is replaced\n"
               "  --baud B             baud rate for pacing and the inner port (default 9600)\n"
               "  --pace               hold every frame for its wire time at the baud rate, and\n"
               "                       a request also for the 3.5 characters of silence that end it\n"
               "  --strict-baud        ignore requests while the master's line is set to another\n"
               "                       baud rate, as a device at --baud hears only noise\n"
               "  --float-order ORDER  meter float order: wordSwapped (default), bigEndian,\n"
               "                       byteSwapped, reversed; of every meter on the link\n"
               "  --input-shift 0|1    meter: answer every input register one address higher;\n"
               "                       every meter on the link\n"
               "  --speed X            simulated seconds per real second (default 1)\n"
               "  --seconds N          stop after N seconds (default: run until SIGTERM/SIGINT)\n"
               "  --frame-log FILE     log every request and reply with a monotonic time in us\n"
               "  --history FILE       log every value of every register and coil as it changes;\n"
               "                       with --device one file per device, FILE@SLAVE\n"
               "  --drop-rate P        withhold each reply with probability P (0-1)\n"
               "  --corrupt-rate P     flip one bit of each reply with probability P\n"
               "  --noise-rate P       put 1-16 random bytes ahead of or after each reply with\n"
               "                       probability P\n"
               "  --delay-rate P       hold each reply back with probability P, for a random time\n"
               "                       up to --delay-max\n"
               "  --delay-max MS       longest such delay (default 700)\n"
               "  --deaf-rate P        let each request go unheard with probability P: no reply,\n"
               "                       nothing read or written\n"
               "  --seed N             seed of the fault dice (default 1)\n"
               "  --help               show this text\n"
               "\n"
               "Line options (--baud, --pace, --strict-baud, the rates, --seed, --frame-log,\n"
               "--speed, --seconds) are of the one link that every device shares: with --pace\n"
               "frames of different devices follow each other on the line, never overlapping.\n"
               "\n"
               "Prints \"CONTROL <path>\" (the control socket) and \"READY <path>\" (the link) on\n"
               "stdout once a master can open the link; with --device, first a line\n"
               "\"DEVICE <slave> <model>\" for each device.\n"
               "\n"
               "Control commands of a link with several devices name their slave first, as\n"
               "\"@2 set holding 5 40\"; the line's faults (drop, corrupt, noise, delay) may name\n"
               "one or act on the next replies of any device. Send \"help\" for the list.\n");
}

// Expects the arguments without the program name. The result carries one of three things: the help
// flag, an error text or the finished options. Nothing is opened or created here, so a file that
// cannot be written is not noticed at this stage.
ParsedOptions parseOptions(const QStringList &arguments) {
    QCommandLineParser parser;
    // Makes "-baud 9600" mean the same as "--baud 9600". Qt's default would read it as the short
    // options b, a, u and d.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Descriptions stay empty because usageText writes the help. The third argument is what makes
    // an option take a value; those declared without it, such as --pace, are plain switches.
    const QCommandLineOption model(QStringLiteral("model"), QString(), QStringLiteral("KEY"));
    const QCommandLineOption slave(QStringLiteral("slave"), QString(), QStringLiteral("N"));
    const QCommandLineOption device(QStringLiteral("device"), QString(), QStringLiteral("MODEL@SLAVE"));
    const QCommandLineOption link(QStringLiteral("link"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption baud(QStringLiteral("baud"), QString(), QStringLiteral("B"));
    const QCommandLineOption pace(QStringLiteral("pace"));
    const QCommandLineOption strictBaud(QStringLiteral("strict-baud"));
    const QCommandLineOption floatOrder(QStringLiteral("float-order"), QString(), QStringLiteral("ORDER"));
    const QCommandLineOption inputShift(QStringLiteral("input-shift"), QString(), QStringLiteral("N"));
    const QCommandLineOption speed(QStringLiteral("speed"), QString(), QStringLiteral("X"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QString(), QStringLiteral("N"));
    const QCommandLineOption frameLog(QStringLiteral("frame-log"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption history(QStringLiteral("history"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption dropRate(QStringLiteral("drop-rate"), QString(), QStringLiteral("P"));
    const QCommandLineOption corruptRate(QStringLiteral("corrupt-rate"), QString(), QStringLiteral("P"));
    const QCommandLineOption noiseRate(QStringLiteral("noise-rate"), QString(), QStringLiteral("P"));
    const QCommandLineOption delayRate(QStringLiteral("delay-rate"), QString(), QStringLiteral("P"));
    const QCommandLineOption delayMax(QStringLiteral("delay-max"), QString(), QStringLiteral("MS"));
    const QCommandLineOption deafRate(QStringLiteral("deaf-rate"), QString(), QStringLiteral("P"));
    const QCommandLineOption seed(QStringLiteral("seed"), QString(), QStringLiteral("N"));
    const QCommandLineOption help(QStringLiteral("help"));
    parser.addOptions({model, slave, device, link, baud, pace, strictBaud, floatOrder, inputShift, speed, seconds, frameLog, history,
                       dropRate, corruptRate, noiseRate, delayRate, delayMax, deafRate, seed, help});

    ParsedOptions result;
    // parse() reports failure to the caller, where process() would print and end the program. It
    // skips the first entry as the program name, so one is put in front; without it the first real
    // argument would be lost.
    if (!parser.parse(QStringList{QStringLiteral("keldra-sim")} + arguments)) {
        result.error = parser.errorText();
        return result;
    }
    // Comes before the checks for missing or repeated options, so --help works without a model. An
    // unknown option next to it still wins, because parsing has failed by then.
    if (parser.isSet(help)) {
        result.help = true;
        return result;
    }
    // Catches a model name left unquoted in the shell: --device RCX 3050@1 arrives as the value
    // "RCX" and a stray "3050@1", and the stray part is reported here.
    if (!parser.positionalArguments().isEmpty()) {
        result.error = QStringLiteral("Unexpected argument ") + quoted(parser.positionalArguments().first()) +
                       QStringLiteral(".");
        return result;
    }
    // An option given twice is a mistake worth reporting, not a silent "last one wins".
    for (const QString &name : parser.optionNames()) {
        // optionNames() lists an option once for each time it was given, so a count above 1 is a
        // repeat. --device is exempt because repeating it is how several devices are put on the
        // link.
        if (name != device.names().first() && parser.optionNames().count(name) > 1) {
            result.error = QStringLiteral("Option --") + name + QStringLiteral(" is given more than once.");
            return result;
        }
    }

    // Filled in locally and handed to the result at the very end, so an error never comes with
    // half-read options.
    Options options;
    if (parser.isSet(device)) {
        if (parser.isSet(model) || parser.isSet(slave)) {
            result.error = QStringLiteral("--device cannot be combined with --model or --slave; give every device as "
                                          "--device MODEL@SLAVE.");
            return result;
        }
        for (const QString &text : parser.values(device)) {
            // The message goes straight into the result, which is why the failure branch below
            // only has to return.
            const auto spec = deviceSpecFor(text, &result.error);
            if (!spec)
                return result;
            // One address, one device: two answering the same frame would collide on the line.
            for (const DeviceSpec &earlier : options.devices) {
                // Only the address has to differ; the same model may appear twice, as in "RCX
                // 3050@1" and "RCX 3050@2".
                if (earlier.slave == spec->slave) {
                    // The number fills %1 first, then the two models fill %2 and %3 in a single
                    // call, so a percent sign in one name could not be taken for the other's
                    // placeholder.
                    result.error = QStringLiteral("Slave %1 is given to two devices (%2 and %3); each device on the "
                                                  "link needs its own address.")
                                       .arg(spec->slave)
                                       .arg(earlier.model, spec->model);
                    return result;
                }
            }
            options.devices.append(*spec);
        }
        // Set by the use of --device, not by the number of devices: a single --device also gets
        // the site's link name.
        options.site = true;
    } else {
        // --slave on its own ends up here as well, since an address without a model describes no
        // device.
        if (!parser.isSet(model)) {
            result.error = QStringLiteral("Missing --model (or --device MODEL@SLAVE); one of: ") + modelList() +
                           QStringLiteral(".");
            return result;
        }
        const auto key = modelForName(parser.value(model));
        if (!key) {
            result.error = QStringLiteral("Unknown model ") + quoted(parser.value(model)) + QStringLiteral("; one of: ") +
                           modelList() + QStringLiteral(".");
            return result;
        }
        // Slave 1 is the default address; the usage text states the same number.
        DeviceSpec only{*key, 1};
        if (parser.isSet(slave)) {
            const auto value = intIn(parser.value(slave), 1, 247);
            if (!value) {
                result.error = QStringLiteral("--slave must be a whole number from 1 to 247, not ") +
                               quoted(parser.value(slave)) + QStringLiteral(".");
                return result;
            }
            only.slave = *value;
        }
        options.devices.append(only);
    }
    // True as soon as one device on the link is a meter. On a mixed link the meter options are
    // therefore accepted, and they are refused only when there is no meter at all.
    const bool isMeter = std::any_of(options.devices.begin(), options.devices.end(),
                                     [](const DeviceSpec &d) { return d.model == QStringLiteral("EMT-610"); });

    if (parser.isSet(baud)) {
        const auto value = intIn(parser.value(baud), 1, 1000000);
        // The range passed to intIn is only a coarse filter; the list decides. 9601 passes the
        // first test and is refused by the second.
        if (!value || std::find(standardBauds.begin(), standardBauds.end(), *value) == standardBauds.end()) {
            QStringList names;
            for (const int b : standardBauds)
                names.append(QString::number(b));
            result.error = QStringLiteral("--baud must be one of ") + names.join(QStringLiteral(", ")) +
                           QStringLiteral(", not ") + quoted(parser.value(baud)) + QStringLiteral(".");
            return result;
        }
        options.baud = *value;
    }
    options.pace = parser.isSet(pace);
    options.strictBaud = parser.isSet(strictBaud);
    if (parser.isSet(floatOrder)) {
        const auto order = floatOrderForName(parser.value(floatOrder));
        if (!order) {
            result.error = QStringLiteral("--float-order must be wordSwapped, bigEndian, byteSwapped or reversed, not ") +
                           quoted(parser.value(floatOrder)) + QStringLiteral(".");
            return result;
        }
        // Checked after the value, so a misspelt order is reported as such even when there is no
        // meter on the link.
        if (!isMeter) {
            result.error = QStringLiteral("--float-order applies to the meter (EMT-610) only.");
            return result;
        }
        options.floatOrder = *order;
    }
    if (parser.isSet(inputShift)) {
        const auto value = intIn(parser.value(inputShift), 0, 1);
        if (!value) {
            result.error = QStringLiteral("--input-shift must be 0 or 1, not ") + quoted(parser.value(inputShift)) +
                           QStringLiteral(".");
            return result;
        }
        if (!isMeter) {
            result.error = QStringLiteral("--input-shift applies to the meter (EMT-610) only.");
            return result;
        }
        options.inputShift = *value;
    }
    if (parser.isSet(speed)) {
        const auto value = positiveReal(parser.value(speed), maxSpeed);
        if (!value) {
            result.error = QStringLiteral("--speed must be a number above 0 and at most 100000, not ") +
                           quoted(parser.value(speed)) + QStringLiteral(".");
            return result;
        }
        options.speed = *value;
    }
    if (parser.isSet(seconds)) {
        const auto value = positiveReal(parser.value(seconds), 1e7);
        if (!value) {
            result.error =
                QStringLiteral("--seconds must be a number above 0, not ") + quoted(parser.value(seconds)) +
                QStringLiteral(".");
            return result;
        }
        // The optional is stored as it is. Without --seconds the field keeps its initial state,
        // which the usage text describes as running until a signal.
        options.seconds = value;
    }
    if (parser.isSet(link)) {
        if (parser.value(link).isEmpty()) {
            result.error = QStringLiteral("--link needs a path.");
            return result;
        }
        // Made absolute against the current folder, so the link's path stays the same if the
        // working directory changes later. The file log names below are kept as typed.
        options.linkPath = QFileInfo(parser.value(link)).absoluteFilePath();
    } else {
        // Both branches above leave at least one device in the list or return, so first() has an
        // element to read.
        options.linkPath = options.site ? defaultSiteLinkPath() : defaultLinkPath(options.devices.first().model);
    }
    if (parser.isSet(frameLog)) {
        if (parser.value(frameLog).isEmpty()) {
            result.error = QStringLiteral("--frame-log needs a file name.");
            return result;
        }
        options.frameLog = parser.value(frameLog);
    }
    if (parser.isSet(history)) {
        if (parser.value(history).isEmpty()) {
            result.error = QStringLiteral("--history needs a file name.");
            return result;
        }
        // With --device this is only the stem of the names; siteHistoryPath adds the slave to it
        // for each device.
        options.history = parser.value(history);
    }
    // Pairs each rate option with the field it fills, so all five share one check and one message.
    // The pairs hold pointers: writing through the second one changes options.faults itself, not a
    // copy. A new rate needs its pair here besides its declaration above.
    for (const auto &[option, rate] : {std::pair{&dropRate, &options.faults.drop},
                                       std::pair{&corruptRate, &options.faults.corrupt},
                                       std::pair{&noiseRate, &options.faults.noise},
                                       std::pair{&delayRate, &options.faults.delay},
                                       std::pair{&deafRate, &options.faults.deaf}}) {
        // An option that was not given leaves its rate at the value the fault settings start with.
        if (!parser.isSet(*option))
            continue;
        const auto value = probability(parser.value(*option));
        if (!value) {
            result.error = QStringLiteral("--") + option->names().first() +
                           QStringLiteral(" must be a probability from 0 to 1, not ") +
                           quoted(parser.value(*option)) + QStringLiteral(".");
            return result;
        }
        *rate = *value;
    }
    if (parser.isSet(delayMax)) {
        // Zero is allowed, and so is giving this without --delay-rate; the two options are not
        // checked against each other.
        const auto value = intIn(parser.value(delayMax), 0, 60000);
        if (!value) {
            result.error = QStringLiteral("--delay-max must be a whole number of milliseconds from 0 to 60000, not ") +
                           quoted(parser.value(delayMax)) + QStringLiteral(".");
            return result;
        }
        options.faults.delayMaxMs = *value;
    }
    if (parser.isSet(seed)) {
        bool ok = false;
        // Read as an unsigned 64-bit number, which intIn could not hold. Negative numbers,
        // fractions and values above 18446744073709551615 fail the conversion.
        const qulonglong value = parser.value(seed).toULongLong(&ok);
        if (!ok) {
            result.error = QStringLiteral("--seed must be a whole number from 0, not ") + quoted(parser.value(seed)) +
                           QStringLiteral(".");
            return result;
        }
        options.seed = value;
    }
    // The only place where the result receives options, reached once every given option has passed
    // its check.
    result.options = options;
    return result;
}

} // namespace keldra::sim
