/*
 * Turns one line of text into one action on the simulated link and one line of reply. runCommand()
 * splits the line into words, run() takes off an optional @SLAVE and finds its device, and the
 * verb is then offered first to runOnLine() and next to runOnDevice(); nullopt from either means
 * the verb is not theirs. The small helpers check a word each and throw CommandError, which
 * runCommand() turns into the error reply, so a handler can give up at any depth. Arguments are
 * parsed before the first change, so a mistyped number or address leaves the simulator as it was.
 * Nothing is remembered here between commands: all state is behind LinkTarget.
 */
#include "control_commands.h"

#include <QStringList>

#include <stdexcept>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace keldra::sim {
namespace {

// A reply is one line, so the entries are joined with semicolons and the text must hold no line
// break. It starts with "ok" itself because runOnLine() returns it unchanged. A new verb has to be
// added here by hand.
const QString helpText = QStringLiteral(
    "ok commands: get holding|input ADDR; get coil N; set holding|input ADDR VALUE; set coil N 0|1; "
    "release holding|input ADDR; release all; keep holding ADDR; keep coil N; keep none; mute-reads ADDR|none; temp room|coil|ambient C; defrost on|off; raise ADDR BIT; clear ADDR BIT; "
    "coil-on 0xff00|0x0001; history FILE|off; offline; online; "
    "drop [N]; corrupt [N]; noise [N]; delay MS; rate drop|corrupt|noise|delay|deaf P; delay-max MS; seed N; faults; "
    "log FILE|off; speed X; stats; devices; help. "
    "With several devices on the link a device's command names its slave first: @SLAVE COMMAND (as @2 get holding 2); "
    "drop, corrupt, noise, delay and stats take @SLAVE too or act on the whole line; "
    "rate, delay-max, seed, faults, log and speed are of the whole line");

// Thrown out of a command with the text of its "error:" reply.
struct CommandError {
    // Without the "error: " prefix, which errorLine() adds once in runCommand().
    QString message;
};

QString errorLine(const QString &message) { return QStringLiteral("error: ") + message; }

// Both limits are inclusive. "31" and "0x1F" both give 31; an empty word, trailing letters or a
// number too long for long long clear ok and end in the same error as a value out of range.
long long integer(const QString &text, long long lo, long long hi, const QString &what) {
    bool ok = false;
    long long value = 0;
    // The base is given outright, so a leading zero has no meaning: "010" is ten, not octal eight.
    if (text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toLongLong(&ok, 16);
    else
        value = text.toLongLong(&ok, 10);
    // ok has to be tested too: a failed conversion leaves value at 0, which lies inside most of
    // the ranges asked for here.
    if (!ok || value < lo || value > hi)
        throw CommandError{what + QStringLiteral(" must be a whole number from ") + QString::number(lo) +
                           QStringLiteral(" to ") + QString::number(hi) + QStringLiteral(", not '") + text +
                           QStringLiteral("'")};
    return value;
}

// A register value: unsigned, negative (two's complement) or hexadecimal.
quint16 registerValue(const QString &text) {
    // The mask folds negatives into their two's complement word: -1 becomes 65535 and -32768
    // becomes 32768, while 40000 stays as it is.
    return static_cast<quint16>(integer(text, -32768, 65535, QStringLiteral("the value")) & 0xFFFF);
}

// The count includes the verb itself, so "get holding 2" is three words.
void needArgs(const QStringList &words, int count, const QString &usage) {
    if (words.size() != count)
        throw CommandError{QStringLiteral("usage: ") + usage};
}

// True for "input", false for "holding".
bool isInputSpace(const QString &word) {
    if (word == QStringLiteral("holding"))
        return false;
    if (word == QStringLiteral("input"))
        return true;
    // Anything else throws, "coil" included, so callers that also accept a coil must test for that
    // word before calling this.
    throw CommandError{QStringLiteral("unknown register space '") + word + QStringLiteral("' (holding or input)")};
}

int holdingAddress(const RegisterBank &bank, const QString &text) {
    const int address = static_cast<int>(integer(text, 0, 65535, QStringLiteral("the address")));
    // The range check only proves that the number is a possible address. This one keeps callers
    // from reading or writing a register the model does not have.
    if (!bank.holdingExists(address))
        throw CommandError{QStringLiteral("holding register ") + QString::number(address) +
                           QStringLiteral(" is not in this model's map")};
    return address;
}

int inputAddress(const RegisterBank &bank, const QString &text) {
    const int address = static_cast<int>(integer(text, 0, 65535, QStringLiteral("the address")));
    if (!bank.inputAddresses().contains(address))
        throw CommandError{QStringLiteral("input register ") + QString::number(address) +
                           QStringLiteral(" is not in this model's map")};
    return address;
}

int coilNumber(const RegisterBank &bank, const QString &text) {
    const int coil = static_cast<int>(integer(text, 0, 65535, QStringLiteral("the coil")));
    if (!bank.coilExists(coil))
        throw CommandError{QStringLiteral("coil ") + QString::number(coil) + QStringLiteral(" is not in this model's map")};
    return coil;
}

// Serves coil values and the defrost switch alike. The match is exact, so "ON" is refused.
bool onOff(const QString &text) {
    if (text == QStringLiteral("1") || text == QStringLiteral("on"))
        return true;
    if (text == QStringLiteral("0") || text == QStringLiteral("off"))
        return false;
    throw CommandError{QStringLiteral("a coil is 0, 1, on or off, not '") + text + QStringLiteral("'")};
}

// "drop" gives 1, "drop 3" gives 3, and a third word is a usage error. Zero is out of range, so a
// count is at least one.
int optionalCount(const QStringList &words, const QString &usage) {
    if (words.size() > 2)
        throw CommandError{QStringLiteral("usage: ") + usage};
    return words.size() == 2 ? static_cast<int>(integer(words[1], 1, 1000000, QStringLiteral("the count"))) : 1;
}

// A command for one device; nothing when the verb is not one.
std::optional<QString> runOnDevice(const QStringList &words, DeviceTarget &t, FrameRelay &relay) {
    // words must not be empty here or in runOnLine(); runCommand() and run() both check before
    // handing it on.
    const QString &verb = words[0];
    if (verb == QStringLiteral("get")) {
        needArgs(words, 3, QStringLiteral("get holding|input ADDR, get coil N"));
        if (words[1] == QStringLiteral("coil"))
            return QStringLiteral("ok ") + (t.bank.coil(coilNumber(t.bank, words[2])) ? QStringLiteral("1") : QStringLiteral("0"));
        // The reply is the raw unsigned word, not degrees: a register holding -35 steps reads "ok
        // 65501".
        const quint16 value = isInputSpace(words[1]) ? t.bank.input(inputAddress(t.bank, words[2]))
                                                      : t.bank.holding(holdingAddress(t.bank, words[2]));
        return QStringLiteral("ok ") + QString::number(value);
    }
    if (verb == QStringLiteral("set")) {
        needArgs(words, 4, QStringLiteral("set holding|input ADDR VALUE, set coil N 0|1"));
        if (words[1] == QStringLiteral("coil")) {
            const int coil = coilNumber(t.bank, words[2]);
            // Parsed before the coil is touched, so a bad value changes nothing.
            const bool on = onOff(words[3]);
            // The bank comes first because the model may overrule the new value. ControllerModel
            // switches a log reset coil straight back off, and setting the bank afterwards would
            // undo that.
            t.bank.setCoil(coil, on);
            t.model.coilWritten(coil, on);
            return QStringLiteral("ok");
        }
        if (isInputSpace(words[1])) {
            const int address = inputAddress(t.bank, words[2]);
            t.bank.setInput(address, registerValue(words[3]));
            t.bank.pinInput(address);
            return QStringLiteral("ok");
        }
        const int address = holdingAddress(t.bank, words[2]);
        t.bank.setHolding(address, registerValue(words[3]));
        // Pinned before the model is told, because holdingWritten() in ControllerModel rewrites
        // the live registers at once and this one may be among them.
        t.bank.pinHolding(address);
        t.model.holdingWritten(address);
        return QStringLiteral("ok");
    }
    if (verb == QStringLiteral("release")) {
        // Must be tested ahead of needArgs(), which wants three words for the other forms of the
        // verb.
        if (words.size() == 2 && words[1] == QStringLiteral("all")) {
            t.bank.releaseAll();
            return QStringLiteral("ok");
        }
        needArgs(words, 3, QStringLiteral("release holding|input ADDR, release all"));
        if (isInputSpace(words[1]))
            t.bank.releaseInput(inputAddress(t.bank, words[2]));
        else
            t.bank.releaseHolding(holdingAddress(t.bank, words[2]));
        return QStringLiteral("ok");
    }
    if (verb == QStringLiteral("keep")) {
        if (words.size() == 2 && words[1] == QStringLiteral("none")) {
            t.bank.keepNothing();
            return QStringLiteral("ok");
        }
        needArgs(words, 3, QStringLiteral("keep holding ADDR, keep coil N, keep none"));
        // isInputSpace() is not used here: input registers cannot be kept, so "keep input 3" has
        // to be refused rather than accepted as a known space.
        if (words[1] == QStringLiteral("coil"))
            t.bank.keepCoil(coilNumber(t.bank, words[2]));
        else if (words[1] == QStringLiteral("holding"))
            t.bank.keepHolding(holdingAddress(t.bank, words[2]));
        else
            throw CommandError{QStringLiteral("keep holding ADDR, keep coil N or keep none")};
        return QStringLiteral("ok");
    }
    if (verb == QStringLiteral("mute-reads")) {
        needArgs(words, 2, QStringLiteral("mute-reads ADDR, mute-reads none"));
        if (words[1] == QStringLiteral("none"))
            t.bank.unmuteReads();
        else
            t.bank.muteReads(holdingAddress(t.bank, words[1]));
        return QStringLiteral("ok");
    }
    if (verb == QStringLiteral("temp")) {
        needArgs(words, 3, QStringLiteral("temp room|coil|ambient CELSIUS"));
        bool ok = false;
        const double value = words[2].toDouble(&ok);
        if (!ok)
            throw CommandError{QStringLiteral("the temperature must be a number, not '") + words[2] + QStringLiteral("'")};
        // The optional holds the reason for a refusal, so an empty one means success.
        if (const auto refusal = t.model.setTemperature(words[1], value))
            throw CommandError{*refusal};
        return QStringLiteral("ok");
    }
    if (verb == QStringLiteral("defrost")) {
        needArgs(words, 2, QStringLiteral("defrost on|off"));
        if (const auto refusal = t.model.setDefrost(onOff(words[1])))
            throw CommandError{*refusal};
        return QStringLiteral("ok");
    }
    if (verb == QStringLiteral("raise") || verb == QStringLiteral("clear")) {
        needArgs(words, 3, verb + QStringLiteral(" ADDR BIT"));
        const int address = holdingAddress(t.bank, words[1]);
        // Registers are 16 bits wide, so the highest bit is 15; bit 3 stands for the value 8.
        const int bit = static_cast<int>(integer(words[2], 0, 15, QStringLiteral("the bit")));
        if (verb == QStringLiteral("raise"))
            t.bank.latchBit(address, bit);
        else
            t.bank.clearBit(address, bit);
        // Lets the model recompute at once, so that in ControllerModel an alarm relay that depends
        // on the fault word follows without waiting for simulated time to pass.
        t.model.holdingWritten(address);
        return QStringLiteral("ok");
    }
    if (verb == QStringLiteral("coil-on")) {
        needArgs(words, 2, QStringLiteral("coil-on 0xff00|0x0001"));
        // Lower case lets 0xFF00 match. The spellings are listed instead of going through
        // integer() because only two values are allowed, and "ff00" without a prefix is accepted
        // as well; 65280 is the same value in decimal.
        const QString wanted = words[1].toLower();
        quint16 value = 0;
        if (wanted == QStringLiteral("0xff00") || wanted == QStringLiteral("ff00") || wanted == QStringLiteral("65280"))
            value = 0xFF00;
        else if (wanted == QStringLiteral("0x0001") || wanted == QStringLiteral("0x1") || wanted == QStringLiteral("1"))
            value = 0x0001;
        else
            throw CommandError{QStringLiteral("the coil-on value is 0xff00 or 0x0001, not '") + words[1] + QStringLiteral("'")};
        t.server.setCoilOnValue(value);
        return QStringLiteral("ok");
    }
    if (verb == QStringLiteral("history")) {
        needArgs(words, 2, QStringLiteral("history FILE|off"));
        if (words[1] == QStringLiteral("off")) {
            t.history.close();
            return QStringLiteral("ok");
        }
        QString error;
        if (!t.history.open(words[1], t.bank, &error))
            throw CommandError{error};
        return QStringLiteral("ok");
    }
    if (verb == QStringLiteral("offline") || verb == QStringLiteral("online")) {
        needArgs(words, 1, verb);
        // The relay holds this state by slave number, so the device's model and bank are not
        // involved and its plant is not told.
        relay.setOnline(t.slave, verb == QStringLiteral("online"));
        return QStringLiteral("ok");
    }
    // Tells run() that the verb is unknown, as distinct from a known verb with bad arguments,
    // which throws.
    return std::nullopt;
}

QString statsText(const RelayStats &s) {
    return QStringLiteral("ok requests=%1 replies=%2 dropped=%3").arg(s.requests).arg(s.replies).arg(s.dropped);
}

QString slaveList(const LinkTarget &t) {
    QStringList slaves;
    for (const DeviceTarget &d : t.devices)
        slaves.append(QString::number(d.slave));
    return slaves.join(QStringLiteral(", "));
}

// A command of the line, for one device's replies where slave is given and the verb allows it;
// nothing when the verb is not one.
std::optional<QString> runOnLine(const QStringList &words, LinkTarget &t, std::optional<int> slave) {
    const QString &verb = words[0];
    // Verbs whose effect follows the replies of one device when one is named.
    static const QStringList perReply = {QStringLiteral("drop"), QStringLiteral("corrupt"), QStringLiteral("noise"),
                                         QStringLiteral("delay"), QStringLiteral("stats")};
    static const QStringList lineOnly = {QStringLiteral("rate"), QStringLiteral("delay-max"), QStringLiteral("seed"),
                                         QStringLiteral("faults"), QStringLiteral("log"), QStringLiteral("speed"),
                                         QStringLiteral("devices"), QStringLiteral("help")};
    // A verb must be in one of the two lists to get past this line; a branch added below without a
    // list entry would never be reached.
    if (!perReply.contains(verb) && !lineOnly.contains(verb))
        return std::nullopt;
    // Refused instead of ignoring the prefix: "@2 speed 5" would otherwise change the speed for
    // every device while looking like a change to one.
    if (slave && lineOnly.contains(verb))
        throw CommandError{verb + QStringLiteral(" is of the whole line: give it without @SLAVE")};
    // The one verb here that ignores extra words.
    if (verb == QStringLiteral("help"))
        return helpText;
    if (verb == QStringLiteral("devices")) {
        needArgs(words, 1, QStringLiteral("devices"));
        QStringList devices;
        // With slaves 1 and 2, the second offline, the reply has the form "ok @1 KEY; @2 KEY
        // offline".
        for (const DeviceTarget &d : t.devices)
            devices.append(QLatin1Char('@') + QString::number(d.slave) + QLatin1Char(' ') + d.key +
                           (t.relay.isOnline(d.slave) ? QString() : QStringLiteral(" offline")));
        return QStringLiteral("ok ") + devices.join(QStringLiteral("; "));
    }
    if (verb == QStringLiteral("stats")) {
        needArgs(words, 1, QStringLiteral("stats"));
        return statsText(slave ? t.relay.stats(*slave) : t.relay.stats());
    }
    if (verb == QStringLiteral("drop")) {
        // slave is passed on as it is: empty means the replies of the whole line, a number those
        // of one device.
        t.relay.dropReplies(optionalCount(words, QStringLiteral("drop [N]")), slave);
        return QStringLiteral("ok");
    }
    if (verb == QStringLiteral("corrupt")) {
        t.relay.corruptReplies(optionalCount(words, QStringLiteral("corrupt [N]")), slave);
        return QStringLiteral("ok");
    }
    if (verb == QStringLiteral("noise")) {
        if (words.size() > 2)
            throw CommandError{QStringLiteral("usage: noise [BYTES]")};
        // optionalCount() does not fit here: without a number the noise is 2 bytes, not 1, and the
        // upper limit is 64.
        t.relay.addNoise(words.size() == 2 ? static_cast<int>(integer(words[1], 1, 64, QStringLiteral("the byte count"))) : 2,
                     slave);
        return QStringLiteral("ok");
    }
    if (verb == QStringLiteral("delay")) {
        needArgs(words, 2, QStringLiteral("delay MS"));
        t.relay.delayNextReply(static_cast<int>(integer(words[1], 0, 60000, QStringLiteral("the delay"))), slave);
        return QStringLiteral("ok");
    }
    if (verb == QStringLiteral("rate")) {
        needArgs(words, 3, QStringLiteral("rate drop|corrupt|noise|delay|deaf P"));
        bool ok = false;
        const double p = words[2].toDouble(&ok);
        // isfinite() is needed because NaN compares false with everything and would slip past both
        // p < 0 and p > 1.
        if (!ok || !std::isfinite(p) || p < 0 || p > 1)
            throw CommandError{QStringLiteral("the rate must be a probability from 0 to 1, not '") + words[2] +
                               QStringLiteral("'")};
        // Works on a copy, so the other rates and the longest delay keep their values, and an
        // unknown fault name throws before anything is set.
        FaultRates rates = t.relay.rates();
        if (words[1] == QStringLiteral("drop"))
            rates.drop = p;
        else if (words[1] == QStringLiteral("corrupt"))
            rates.corrupt = p;
        else if (words[1] == QStringLiteral("noise"))
            rates.noise = p;
        else if (words[1] == QStringLiteral("delay"))
            rates.delay = p;
        else if (words[1] == QStringLiteral("deaf"))
            rates.deaf = p;
        else
            throw CommandError{QStringLiteral("unknown fault '") + words[1] +
                               QStringLiteral("' (drop, corrupt, noise, delay or deaf)")};
        t.relay.setRates(rates);
        return QStringLiteral("ok");
    }
    if (verb == QStringLiteral("delay-max")) {
        needArgs(words, 2, QStringLiteral("delay-max MS"));
        FaultRates rates = t.relay.rates();
        rates.delayMaxMs = static_cast<int>(integer(words[1], 0, 60000, QStringLiteral("the delay")));
        t.relay.setRates(rates);
        return QStringLiteral("ok");
    }
    if (verb == QStringLiteral("seed")) {
        needArgs(words, 2, QStringLiteral("seed N"));
        // The range starts at 0 and ends at the largest long long, so the cast to unsigned cannot
        // change the number.
        t.relay.reseed(static_cast<std::uint64_t>(integer(words[1], 0, std::numeric_limits<long long>::max(),
                                                           QStringLiteral("the seed"))));
        return QStringLiteral("ok");
    }
    if (verb == QStringLiteral("faults")) {
        needArgs(words, 1, QStringLiteral("faults"));
        const DiceStats s = t.relay.diceStats();
        // The arg() calls bind to the literal alone, before the joining with +, so nothing in the
        // text from ratesText() can be taken for a placeholder.
        return QStringLiteral("ok ") + ratesText(t.relay.rates()) +
               QStringLiteral(" unheard=%1 dropped=%2 corrupted=%3 noisy=%4 delayed=%5")
                   .arg(s.unheard)
                   .arg(s.dropped)
                   .arg(s.corrupted)
                   .arg(s.noisy)
                   .arg(s.delayed);
    }
    if (verb == QStringLiteral("log")) {
        needArgs(words, 2, QStringLiteral("log FILE|off"));
        // "off" is a reserved word here and in history; a file of that name can still be given
        // with a path, as ./off.
        if (words[1] == QStringLiteral("off")) {
            t.relay.closeLog();
            return QStringLiteral("ok");
        }
        QString error;
        if (!t.relay.openLog(words[1], &error))
            throw CommandError{error};
        return QStringLiteral("ok");
    }
    if (verb == QStringLiteral("speed")) {
        needArgs(words, 2, QStringLiteral("speed X"));
        bool ok = false;
        const double value = words[1].toDouble(&ok);
        // NaN and infinity are refused along with zero and negatives. The upper limit also bounds
        // the work, since ControllerModel::advance() takes at least one step for each simulated
        // second.
        if (!ok || !std::isfinite(value) || value <= 0 || value > 100000)
            throw CommandError{QStringLiteral("the speed must be a number above 0 and at most 100000")};
        // speed is a reference, so this changes the caller's own variable.
        t.speed = value;
        return QStringLiteral("ok");
    }

    // A verb that is listed above but has no branch ends here and is reported as unknown.
    return std::nullopt;
}

// Takes the words by value because it removes the @SLAVE prefix from them.
QString run(QStringList words, LinkTarget &t) {
    std::optional<int> slave;
    if (words[0].startsWith(QLatin1Char('@'))) {
        // 1 to 247 are the unit addresses Modbus gives to single devices. "@2" leaves "2" to
        // parse; a lone "@" leaves an empty word, which fails.
        slave = static_cast<int>(integer(words[0].mid(1), 1, 247, QStringLiteral("the slave")));
        words.removeFirst();
        if (words.isEmpty())
            throw CommandError{QStringLiteral("usage: @SLAVE COMMAND")};
    }
    // Points into t.devices, so the vector must not grow or shrink while a command runs.
    DeviceTarget *device = nullptr;
    if (slave) {
        for (DeviceTarget &d : t.devices) {
            if (d.slave == *slave)
                device = &d;
        }
        // Checked before the verb is looked at, so "@9 drop" is an error too and does not arm a
        // fault for a slave that is not there.
        if (!device)
            throw CommandError{QStringLiteral("no device at slave ") + QString::number(*slave) +
                               QStringLiteral(" on this link (slaves ") + slaveList(t) + QLatin1Char(')')};
    }
    // Comes before the single device is filled in below, and gets slave rather than device: a
    // plain "drop" acts on the whole line even when only one device is on it.
    if (const auto reply = runOnLine(words, t, slave))
        return *reply;
    if (!device && t.devices.size() == 1)
        device = &t.devices.front();
    if (!device) {
        // Refused rather than guessed: a value set on the wrong device is a test that lies.
        static const QStringList known = {QStringLiteral("get"), QStringLiteral("set"), QStringLiteral("release"),
                                          QStringLiteral("keep"), QStringLiteral("mute-reads"), QStringLiteral("temp"),
                                          QStringLiteral("defrost"),
                                          QStringLiteral("raise"), QStringLiteral("clear"), QStringLiteral("coil-on"),
                                          QStringLiteral("history"), QStringLiteral("offline"), QStringLiteral("online")};
        // The list only picks the better message and has to follow the verbs of runOnDevice(). On
        // a link with slaves 1 and 2, "get holding 2" is answered with the suggestion "@1 get
        // holding 2"; a verb missing from the list would be called unknown.
        if (known.contains(words[0]))
            throw CommandError{words[0] + QStringLiteral(" is for one device: name it first, as @") +
                               QString::number(t.devices.front().slave) + QLatin1Char(' ') + words.join(QLatin1Char(' ')) +
                               QStringLiteral(" (slaves ") + slaveList(t) + QLatin1Char(')')};
    } else if (const auto reply = runOnDevice(words, *device, t.relay)) {
        return *reply;
    }
    // Reached by an unknown verb both with a device chosen and without one.
    throw CommandError{QStringLiteral("unknown command '") + words[0] + QStringLiteral("' (try help)")};
}

} // namespace

QString runCommand(const QString &line, LinkTarget &target) {
    // Repeated spaces count as one. There is no quoting, so a file name with a space in it becomes
    // two words and fails the argument count.
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Guards each later use of words[0]; a line of spaces only ends here as well.
    if (words.isEmpty())
        return errorLine(QStringLiteral("empty command"));
    try {
        return run(words, target);
    } catch (const CommandError &error) {
        // CommandError does not derive from std::exception, so it needs a handler of its own.
        return errorLine(error.message);
    } catch (const std::exception &error) {
        // A command must never end the simulator, whatever it names.
        return errorLine(QString::fromLocal8Bit(error.what()));
    }
}

} // namespace keldra::sim
