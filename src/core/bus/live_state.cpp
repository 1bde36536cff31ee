/*
 * Turns raw register values into the part of the dashboard that depends on the model.
 * modelStateAddresses tells the poll cycle what to fetch, and decodeModelState asks for the same
 * addresses through the lookup, so the two branch chains must change together: an address decoded
 * but not listed arrives as missing. Fault words are stored for display, then masked into one
 * alarm flag. On two models fault word 1 is also rewritten in place, so it must hold the word as
 * read when decoding starts.
 */
#include "bus/live_state.h"

#include "bus/live_decoding.h"

namespace keldra {
namespace {

// Matched by exact text against the dashboard's model; any other name takes the final else
// branches below.
constexpr QStringView rcx3050 = u"RCX 3050";
constexpr QStringView rcx1800t = u"RCX 1800T";
constexpr QStringView tiq260 = u"TiQ 260";
constexpr QStringView vm140 = u"VM 140";

bool bit(int word, int n) { return (word >> n) & 1; }

// Both fields are overwritten together, so neither an old temperature nor an old status outlives
// its reading.
void setProbe(std::optional<double> &temp, std::optional<QString> &status, const ProbeReading &reading) {
    temp = reading.temp;
    status = reading.status;
}

// A probe that is switched off (raw 1003) raises no fail alarm: probe n's two bits start at 2(n-1).
int withoutDisabledProbes(int word, std::initializer_list<std::optional<int>> probes) {
    int shift = 0;
    for (const auto &raw : probes) {
        // With the second probe at 1003, shift is 2 and the mask 0xC, so 0x00F becomes 0x003. A
        // probe that was not read does not equal 1003 and keeps its bits.
        if (raw == 1003)
            word &= ~(0x3 << shift);
        // Advances for enabled probes too: the position in the list alone decides which bits
        // belong to a probe.
        shift += 2;
    }
    return word;
}

void append(QList<int> &list, std::optional<int> addr) {
    if (addr)
        list.append(*addr);
}

} // namespace

QList<int> modelStateAddresses(const QString &model, const HardwareProfile &p) {
    QList<int> list;
    if (model == rcx3050) {
        for (const auto addr : {p.stateReg, p.fault6Reg, p.fault7Reg, p.fault8Reg, p.fault9Reg})
            append(list, addr);
    } else if (model == rcx1800t) {
        append(list, p.stateReg);
        append(list, p.fault2Reg);
    } else if (model == tiq260) {
        list = {5, 6, 7, 8, 9, 10};
        append(list, p.fault2Reg);
        list << 25 << 26 << 24;
    } else if (model == vm140) {
        list = {5, 6, 7, 8, 9, 10};
        append(list, p.fault2Reg);
        list << 22 << 23 << 24 << 25 << 27;
    } else {
        append(list, p.fault2Reg);
    }
    return list;
}

void decodeModelState(DashboardData &d, std::optional<int> room, std::optional<int> coil, const RegisterLookup &reg,
                      const std::optional<QList<quint16>> &faultLog) {
    const HardwareProfile &p = hardwareProfileFor(d.model);
    // A register the profile lacks and one that did not answer both give 0, which sets no alarm
    // bit.
    const auto or0 = [&](std::optional<int> addr) { return addr ? reg(*addr).value_or(0) : 0; };
    const auto probe = [&](int addr) { return probeReading(reg(addr), d.tempScale); };
    if (d.model == rcx3050) {
        const int s = or0(p.stateReg);
        d.faultWord6 = or0(p.fault6Reg);
        d.faultWord7 = or0(p.fault7Reg);
        d.faultWord8 = or0(p.fault8Reg);
        d.faultWord9 = or0(p.fault9Reg);
        d.cooling = bit(d.relayBits, 0);
        d.defrosting = bit(d.relayBits, 5);
        // The masks choose which bits raise the alarm; the others stay in the stored words only.
        // Bit 3 of fault word 6 (0x008) is outside 0x667, for example, and raises nothing.
        d.alarmActive = bit(s, 8) || bit(d.relayBits, 7) || (d.faultWord1 & 0x1FF) || (d.faultWord6 & 0x667) ||
                        (d.faultWord7 & 0x1F) || (d.faultWord8 & 0xFFF) || (d.faultWord9 & 0x3F);
    } else if (d.model == rcx1800t) {
        d.stateWord = or0(p.stateReg);
        d.faultWord2 = or0(p.fault2Reg);
        // Compared as raw words, because at a scale of 0.1 they would pass as 50.1 and 50.2,
        // inside the range liveTemp accepts.
        if (room == 501 || room == 502)
            d.roomTemp.reset();
        if (coil == 501 || coil == 502)
            d.coilTemp.reset();
        d.cooling = bit(d.relayBits, 2);
        d.defrosting = rcx1800tDefrosting(d.stateWord);
        d.alarmActive = bit(d.relayBits, 4) || (d.faultWord1 & 0xFF) || (d.faultWord2 & 0x13);
    } else if (d.model == tiq260) {
        // Without an answer the previous control probe stays, unlike the probe readings below,
        // which are replaced.
        if (const auto cp = reg(5))
            d.controlProbe = *cp;
        const auto p1 = reg(7), p2 = reg(8), p3 = reg(9), p4 = reg(10);
        setProbe(d.roomTemp, d.roomStatus, probe(6));
        setProbe(d.probe1Temp, d.probe1Status, probe(7));
        setProbe(d.probe2Temp, d.probe2Status, probe(8));
        setProbe(d.probe3Temp, d.probe3Status, probe(9));
        setProbe(d.probe4Temp, d.probe4Status, probe(10));
        d.faultWord2 = or0(p.fault2Reg);
        // Needs the raw words, since 1003 is what marks a probe as off. The four pairs cover bits
        // 0 to 7; bits 8 to 11 pass through, and whatever remains raises the alarm.
        d.faultWord1 = withoutDisabledProbes(d.faultWord1 & 0xFFF, {p1, p2, p3, p4});
        d.faultWord3 = reg(25).value_or(0);
        d.faultWord4 = reg(26).value_or(0);
        d.faultWord5 = reg(24).value_or(0);
        d.coilTemp = d.probe1Temp;
        d.cooling = bit(d.relayBits, 2);
        d.defrosting = false;
        d.alarmActive = bit(d.relayBits, 4) || d.faultWord1 != 0 || (d.faultWord2 & 0x49) ||
                        (d.faultWord3 & 0x945) || (d.faultWord4 & 0x9) || (d.faultWord5 & 0x201);
    } else if (d.model == vm140) {
        if (const auto cp = reg(5))
            d.controlProbe = *cp;
        const auto p1 = reg(7), p2 = reg(8), p3 = reg(9), i = reg(10);
        setProbe(d.roomTemp, d.roomStatus, probe(6));
        setProbe(d.probe1Temp, d.probe1Status, probe(7));
        setProbe(d.probe2Temp, d.probe2Status, probe(8));
        setProbe(d.probe3Temp, d.probe3Status, probe(9));
        // These codes, like a missing word, leave no current; otherwise the word counts tenths, so
        // 23 gives 2.3.
        if (!i || *i == 1003 || *i == 1004 || *i == 1005 || *i == 1007)
            d.compressorCurrent.reset();
        else
            d.compressorCurrent = signedWord(*i) * 0.1;
        // Register 10 is a current here, so only three probes are passed, and 0xF3F drops bits 6
        // and 7, where a fourth pair would be.
        d.faultWord1 = withoutDisabledProbes(d.faultWord1 & 0xF3F, {p1, p2, p3});
        d.faultWord2 = or0(p.fault2Reg);
        // Field numbers do not follow register order, and they differ by model: register 24 fills
        // fault word 3 here but fault word 5 on the TiQ 260. The alarm masks therefore cannot be
        // shared.
        d.faultWord8 = reg(22).value_or(0);
        d.faultWord5 = reg(23).value_or(0);
        d.faultWord3 = reg(24).value_or(0);
        d.faultWord4 = reg(25).value_or(0);
        d.faultWord6 = reg(27).value_or(0);
        // An unread log keeps the earlier codes, while a log of zeros empties them. Order is kept:
        // 12, 0, 7 gives 12, 7.
        if (faultLog) {
            d.faultCodes.clear();
            for (quint16 code : *faultLog) {
                if (code != 0)
                    d.faultCodes.append(code);
            }
        }
        d.coilTemp = d.probe1Temp;
        d.cooling = bit(d.relayBits, 2);
        d.defrosting = false;
        d.alarmActive = bit(d.relayBits, 4) || d.faultWord1 != 0 || (d.faultWord2 & 0x3849) ||
                        (d.faultWord8 & 0xF0F) || (d.faultWord5 & 0x3D9) || (d.faultWord3 & 0xD15) ||
                        (d.faultWord4 & 0x39) || (d.faultWord6 & 0x5);
    } else {
        d.faultWord2 = or0(p.fault2Reg);
        d.cooling = bit(d.relayBits, 1);
        d.defrosting = bit(d.relayBits, 2);
        d.alarmActive = d.faultWord1 > 0 || d.faultWord2 > 0;
    }
}

} // namespace keldra
