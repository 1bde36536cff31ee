/*
 * Fetches the live registers of one slave over Modbus and decodes them into the caller's
 * DashboardData, or asks an unknown slave what it is. readOverview picks the meter, scanner or
 * controller reader by model, and each reader changes the data only once its requests are done.
 * The last two plan their reads with blocksFor and fetch them through readInto. Requests go
 * through readBlock, which turns a Modbus failure into refused or silent unless the link itself is
 * gone or replaced. What was learnt about a slave lives in the OverviewBook, which the caller
 * hands in again at the next read.
 */
#include "site/overview_read.h"

#include "bus/live_decoding.h"
#include "bus/live_state.h"
#include "bus/modbus_service.h"
#include "catalogue/controller_registry.h"
#include "catalogue/meter.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace keldra {
namespace {

constexpr int maxSpan = 50;
// One read fetches the far register, the next nine leave it out and the tenth fetches it again.
constexpr int resolutionEvery = 10; // overview reads between two reads of a far resolution register

// Bit 0 is the lowest: a word of 9 (binary 1001) has bits 0 and 3 set.
bool bit(int word, int n) { return (word >> n) & 1; }

// The holding registers the model's list documents, and those the poll cycle reads: a block
// across them only is what a device answers.
std::function<bool(int)> documented(const ModbusService &service, const QString &model, const QList<int> &wanted) {
    // Shared ownership, because the returned test outlives this call. Starting from the wanted
    // addresses keeps them readable even where the model's list lacks them.
    auto known = std::make_shared<QSet<int>>(wanted.cbegin(), wanted.cend());
    for (const ParamDef &def : service.registry().paramsFor(model)) {
        if (def.space != RegSpace::holding)
            continue;
        for (int i = 0; i < def.words(); ++i)
            known->insert(def.addr + i);
    }
    return [known](int addr) { return known->contains(addr); };
}

// A register of a read, or nothing when it was not read.
std::optional<int> valueAt(const QHash<int, int> &values, int addr) {
    if (const auto it = values.constFind(addr); it != values.cend())
        return it.value();
    return std::nullopt;
}

enum class Ask { answered, refused, silent };

// One block; a refusal or silence is an answer of the slave, a lost link is thrown on.
QCoro::Task<Ask> readBlock(ModbusService &service, int slave, const RegisterBlock &block, QList<quint16> &words,
                           OverviewOutcome &outcome) {
    // Noted before the wait: if the link is replaced meanwhile, the failure belongs to the old
    // link and is thrown on, instead of being taken for this slave's silence and counted as a
    // miss.
    const int generation = service.linkGeneration();
    ++outcome.asks;
    try {
        words = co_await service.readWordsOf(slave, block.space, block.start, block.count);
        ++outcome.answers;
        co_return Ask::answered;
    } catch (const ModbusException &e) {
        if (generation != service.linkGeneration() || !service.hasLink())
            throw;
        // A refusal shows that the slave is on the line, so it counts as an answer either way.
        // Only one for which refusedAsAsked() holds leads to smaller reads; any other ends the
        // read like silence.
        if (e.fault() == ModbusFault::refused) {
            ++outcome.answers;
            co_return e.refusedAsAsked() ? Ask::refused : Ask::silent;
        }
    }
    co_return Ask::silent;
}

// Reads the blocks into `values`; a refused block is read register by register from then on.
// False when the slave stayed silent.
QCoro::Task<bool> readInto(ModbusService &service, int slave, const QList<RegisterBlock> &blocks,
                           const QList<int> &wanted, OverviewBook &book, QHash<int, int> &values,
                           OverviewOutcome &outcome) {
    // Drops the gap registers that were only read along: with 100, 101 and 105 wanted, a refused
    // block of 100 to 105 becomes three reads of one register, and 102 to 104 are not asked.
    const auto oneByOne = [&wanted](const RegisterBlock &block) {
        QList<RegisterBlock> parts;
        for (int addr : wanted) {
            if (addr >= block.start && addr < block.start + block.count)
                parts.append({block.space, addr, 1});
        }
        return parts;
    };
    for (const RegisterBlock &block : blocks) {
        QList<RegisterBlock> parts = book.refusedBlocks.contains(block) ? oneByOne(block) : QList<RegisterBlock>{block};
        // Goes by index and copies the part because the list grows inside the loop: a refused
        // block appends its single registers, which later turns read.
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const RegisterBlock part = parts.at(i);
            QList<quint16> words;
            const Ask ask = co_await readBlock(service, slave, part, words, outcome);
            if (ask == Ask::silent)
                co_return false;
            if (ask == Ask::refused) {
                // Asked again one by one, now and from then on: a block skipped would show its
                // alarm words as clear.
                if (part.count > 1) {
                    if (!book.refusedBlocks.contains(part))
                        book.refusedBlocks.append(part);
                    parts += oneByOne(part);
                }
                continue;
            }
            for (int w = 0; w < words.size(); ++w)
                values.insert(part.start + w, words.at(w));
        }
    }
    co_return true;
}

QCoro::Task<bool> readController(ModbusService &service, int slave, DashboardData &d, OverviewBook &book,
                                 OverviewOutcome &outcome) {
    const HardwareProfile &p = hardwareProfileFor(d.model);
    QList<int> wanted{p.roomReg, p.coilReg, p.setpointReg, p.relayReg, p.fault1Reg};
    wanted += modelStateAddresses(d.model, p);
    if (d.model == u"VM 140") {
        for (int i = 0; i < vm140FaultLogCount; ++i)
            wanted.append(vm140FaultLogStart + i);
    }
    // The resolution changes only when someone sets it: read with the rest when it lies close,
    // else now and then.
    const int low = *std::min_element(wanted.cbegin(), wanted.cend());
    const int high = *std::max_element(wanted.cbegin(), wanted.cend());
    // Near means less than 25 registers from either end of the wanted range. With 100 to 120
    // wanted, a resolution register at 130 is 10 from the top and is read each time; one at 200 is
    // 80 away and waits for the counter.
    const bool near = std::abs(p.resolutionReg - low) < maxSpan / 2 || std::abs(p.resolutionReg - high) < maxSpan / 2;
    if (near || !book.resolutionKnown || ++book.asksSinceResolution >= resolutionEvery) {
        wanted.append(p.resolutionReg);
        book.asksSinceResolution = 0;
    }
    QHash<int, int> values;
    const auto blocks = blocksFor(RegSpace::holding, wanted, maxSpan, documented(service, d.model, wanted));
    if (!co_await readInto(service, slave, blocks, wanted, book, values, outcome))
        co_return false;
    const auto reg = [&values](int addr) { return valueAt(values, addr); };
    if (const auto r = reg(p.resolutionReg)) {
        d.tempScale = *r == 1 ? 1.0 : 0.1;
        book.resolutionKnown = true;
    }
    const auto room = reg(p.roomReg);
    const auto coil = reg(p.coilReg);
    const bool probeFamily = d.model == u"TiQ 260" || d.model == u"VM 140";
    if (!probeFamily) {
        d.roomTemp = liveTemp(room, d.tempScale);
        d.coilTemp = liveTemp(coil, d.tempScale);
    }
    d.setpoint = liveTemp(reg(p.setpointReg), d.tempScale);
    d.relayBits = reg(p.relayReg).value_or(0);
    d.faultWord1 = reg(p.fault1Reg).value_or(0);
    // A word not read decodes as clear below: that it was not read is kept beside it.
    QList<int> alarmWords{p.fault1Reg};
    for (const auto &addr : {p.fault2Reg, p.fault6Reg, p.fault7Reg, p.fault8Reg, p.fault9Reg}) {
        // Counts a fault register only when it was asked for; one this model's read leaves out
        // would otherwise be missing each time and mark the alarms as unread for good.
        if (addr && wanted.contains(*addr))
            alarmWords.append(*addr);
    }
    if (d.model == u"VM 140")
        alarmWords.append(vm140FaultLogStart);
    d.alarmsUnread = std::any_of(alarmWords.cbegin(), alarmWords.cend(), [&values](int a) { return !values.contains(a); });
    if (d.model == u"Keldra 4410") {
        // Failed probes read as a number that is not a temperature (as on the dashboard).
        if (bit(d.faultWord1, 0))
            d.roomTemp.reset();
        if (bit(d.faultWord1, 3))
            d.coilTemp.reset();
    }
    std::optional<QList<quint16>> faultLog;
    // Without its first word the log is not passed on at all, so an unread log is not taken for
    // one full of zeros.
    if (d.model == u"VM 140" && values.contains(vm140FaultLogStart)) {
        QList<quint16> log;
        for (int i = 0; i < vm140FaultLogCount; ++i)
            log.append(quint16(values.value(vm140FaultLogStart + i)));
        faultLog = log;
    }
    decodeModelState(d, room, coil, reg, faultLog);
    co_return true;
}

QCoro::Task<bool> readScanner(ModbusService &service, int slave, DashboardData &d, OverviewBook &book,
                              OverviewOutcome &outcome) {
    QList<int> wanted;
    // Each run has one register per channel: the channel at index 2 has its input type in 7 and
    // its process value in 71. A block starting at 5 cannot reach 69 (64 away), nor one at 69
    // reach 125 (56 away), so a scanner takes at least three reads.
    for (int start : {5, 13, 21, 69}) {
        for (int i = 0; i < scannerChannelCount; ++i)
            wanted.append(start + i);
    }
    wanted << 125 << 126;
    QHash<int, int> values;
    const auto blocks = blocksFor(RegSpace::holding, wanted, maxSpan, documented(service, d.model, wanted));
    if (!co_await readInto(service, slave, blocks, wanted, book, values, outcome))
        co_return false;
    const auto reg = [&values](int addr) { return valueAt(values, addr); };
    // A register not read is missing from this read, never the value of an earlier one.
    d.alarmsUnread = !reg(125) || !reg(126);
    d.alarm1Status = reg(125).value_or(0);
    d.alarm2Status = reg(126).value_or(0);
    // Bit i of a status word belongs to the channel at index i: an alarm1Status of 5 sets alarm1
    // on channels 0 and 2.
    for (int i = 0; i < scannerChannelCount && i < d.channels.size(); ++i) {
        ScannerChannel &channel = d.channels[i];
        channel.processValue = reg(69 + i);
        channel.inputType = reg(5 + i);
        channel.clipStatus = reg(13 + i);
        channel.resolution = reg(21 + i);
        channel.alarm1 = bit(d.alarm1Status, i);
        channel.alarm2 = bit(d.alarm2Status, i);
    }
    d.alarmActive = std::any_of(d.channels.cbegin(), d.channels.cend(),
                                [](const ScannerChannel &c) { return c.alarm1 || c.alarm2; });
    co_return true;
}

QCoro::Task<bool> readMeter(ModbusService &service, int slave, DashboardData &d, OverviewBook &book,
                            OverviewOutcome &outcome) {
    // The float block (voltages, currents, power, frequency); the counters are the dashboard's.
    const RegisterBlock block{RegSpace::input, book.inputShift, 58};
    QList<quint16> words;
    Ask ask = co_await readBlock(service, slave, block, words, outcome);
    if (ask == Ask::refused && book.inputShift == 0) {
        // Some meters count their input registers from one.
        book.inputShift = 1;
        ask = co_await readBlock(service, slave, {RegSpace::input, 1, 58}, words, outcome);
    }
    if (ask == Ask::silent)
        co_return false;
    if (ask == Ask::refused)
        co_return true;
    // Once decided, the order is kept in the book. Until then word-swapped serves for this read
    // without being stored, so a later read can still settle it.
    if (!book.floatOrder && words.size() > 51)
        book.floatOrder = meterFloatOrderFor(words.at(50), words.at(51));
    const FloatOrder order = book.floatOrder.value_or(FloatOrder::wordSwapped);
    for (const ParamDef &def : service.registry().paramsFor(d.model)) {
        if (def.space != RegSpace::input || def.addr < 0 || def.addr + def.words() > words.size())
            continue;
        if (const auto value = def.decodeWords(words.mid(def.addr, def.words()), order, 1.0))
            d.meter.values[def.addr] = *value;
    }
    co_return true;
}

} // namespace

// Grows the last block while the next address fits, else starts a new one. For 100, 101 and 105
// with a span of 50 that is one block of 6 if 102 to 104 are readable, otherwise a block of 2 from
// 100 and one of 1 from 105.
QList<RegisterBlock> blocksFor(RegSpace space, QList<int> addrs, int span, const std::function<bool(int addr)> &readable) {
    std::sort(addrs.begin(), addrs.end());
    addrs.erase(std::unique(addrs.begin(), addrs.end()), addrs.end());
    QList<RegisterBlock> blocks;
    const auto gapReadable = [&readable](int from, int to) {
        for (int a = from; readable && a < to; ++a) {
            if (!readable(a))
                return false;
        }
        return true;
    };
    for (int addr : addrs) {
        // Strictly less keeps the count within the span: from 100 with a span of 50, 149 still
        // joins (count 50) and 150 begins a new block.
        if (!blocks.isEmpty() && addr - blocks.last().start < span &&
            gapReadable(blocks.last().start + blocks.last().count, addr))
            blocks.last().count = addr - blocks.last().start + 1;
        else
            blocks.append({space, addr, 1});
    }
    return blocks;
}

QCoro::Task<OverviewOutcome> readOverview(ModbusService &service, int slave, DashboardData &d, OverviewBook &book) {
    OverviewOutcome outcome;
    bool answered = false;
    if (d.isMeter())
        answered = co_await readMeter(service, slave, d, book, outcome);
    else if (d.isScanner())
        answered = co_await readScanner(service, slave, d, book, outcome);
    else
        answered = co_await readController(service, slave, d, book, outcome);
    // An incomplete read keeps the earlier time, in step with the values, which it has not changed
    // either.
    if (answered)
        d.lastUpdate = QDateTime::currentDateTime();
    outcome.complete = answered;
    co_return outcome;
}

// The code in register 2 leads to a model, and the model decides where the revision is read:
// register 0 for a scanner, 1 otherwise. Silence at the code returns at once with an empty model;
// a refusal or an unknown code goes on with the default model. Silence at the revision only leaves
// the revision empty.
QCoro::Task<SlaveDetection> detectSlave(ModbusService &service, int slave) {
    SlaveDetection found;
    QList<quint16> words;
    const Ask codeAsk = co_await readBlock(service, slave, {RegSpace::holding, 2, 1}, words, found.outcome);
    if (codeAsk == Ask::silent)
        co_return found;
    if (codeAsk == Ask::answered)
        found.code = words.first();
    std::optional<QString> claimed;
    if (found.code)
        claimed = service.registry().modelForCode(*found.code);
    found.model = claimed.value_or(defaultModel.toString());
    const int revisionAddr = isScannerModel(found.model) ? 0 : 1;
    if (co_await readBlock(service, slave, {RegSpace::holding, revisionAddr, 1}, words, found.outcome) == Ask::answered)
        found.revision = words.first();
    co_return found;
}

} // namespace keldra
