/*
 * Turns raw fault words into the ordered alarm codes and names a user sees, driven by one constant
 * table per controller model. activeAlarmCodes takes the table from alarmTable, and alarmRowActive
 * sends a row to the family's source-to-word function and tests one bit of the result. The model
 * string is the key throughout, so a row has to be decoded with the model whose table it came
 * from. Models without a table take a separate path through the channel flags or the summary flag.
 */
#include "catalogue/alarm_tables.h"

namespace keldra {

namespace {

// Keys are compared exactly, including case and spaces. alarmTable and alarmRowActive branch on
// them separately, so a new family needs a branch in both: with only the first, its rows would
// have names but never count as active.
constexpr QStringView keldra4410 = u"Keldra 4410";
constexpr QStringView rcx1800t = u"RCX 1800T";
constexpr QStringView rcx3050 = u"RCX 3050";
constexpr QStringView tiq260 = u"TiQ 260";
constexpr QStringView vm140 = u"VM 140";

// Each table lists its rows in the order the codes are shown, which is not bit order.
// Columns: source word, bit, code, name.

constexpr AlarmRow keldra4410Rows[] = {
    {u"main", 1, u"Ht", u"High Temperature"},
    {u"main", 2, u"Lt", u"Low Temperature"},
    {u"main", 0, u"PP", u"Room Probe Failure"},
    {u"main", 3, u"CPP", u"Coil Probe Failure"},
    {u"main", 4, u"do", u"Door Open"},
    {u"aux", 0, u"CF", u"Auxiliary Fault"},
};

constexpr AlarmRow rcx1800tRows[] = {
    {u"main", 0, u"RP-L", u"Room Probe Temperature Fail Low"},
    {u"main", 1, u"RP-H", u"Room Probe Temperature Fail High"},
    {u"main", 2, u"HT", u"Room Probe Temperature High"},
    {u"main", 3, u"LT", u"Room Probe Temperature Low"},
    {u"main", 4, u"CL-L", u"Coil Probe Temperature Fail Low"},
    {u"main", 5, u"CL-H", u"Coil Probe Temperature Fail High"},
    {u"main", 6, u"DO", u"Door Open Fault"},
    {u"main", 7, u"HF", u"Heater Function Fault"},
    {u"comp", 0, u"C-OL", u"Compressor Overload Fault"},
    {u"comp", 1, u"C-UL", u"Compressor Underload Fault"},
    {u"comp", 4, u"AUX", u"Auxiliary Digital Fault"},
};

// "SPPR" is raised both by the digital input (dig) and by the current monitor (cur).
constexpr AlarmRow rcx3050Rows[] = {
    {u"dig", 0, u"DO", u"Door Open"},
    {u"dig", 1, u"HP", u"HP Fault"},
    {u"dig", 2, u"LP", u"LP Fault"},
    {u"dig", 3, u"AUX1", u"Auxiliary1 Fault"},
    {u"dig", 4, u"AUX2", u"Auxiliary2 Fault"},
    {u"dig", 5, u"SPPR", u"SPPR Fault"},
    {u"dig", 6, u"RP-F", u"R-PH Fault"},
    {u"dig", 7, u"YP-F", u"Y-PH Fault"},
    {u"dig", 8, u"BP-F", u"B-PH Fault"},
    {u"cur", 0, u"SPPR", u"SPPR Fault"},
    {u"cur", 1, u"C-OL", u"Comp Overload"},
    {u"cur", 2, u"C-UL", u"Comp Underload"},
    {u"cur", 5, u"E1OL", u"Evap-1 Over Load"},
    {u"cur", 6, u"E1UL", u"Evap-1 Under Load"},
    {u"cur", 9, u"E2OL", u"Evap-2 Overload"},
    {u"cur", 10, u"E2UL", u"Evap-2 Under Load"},
    {u"an1", 0, u"CP-F", u"Control Probe Fail"},
    {u"an1", 1, u"CP-H", u"Control Probe Fail High"},
    {u"an1", 2, u"CP-L", u"Control Probe Fail Low"},
    {u"an1", 3, u"HT", u"Control Probe High Temperature"},
    {u"an1", 4, u"LT", u"Control Probe Low Temperature"},
    {u"an2", 0, u"RM-F", u"Room Probe Fail"},
    {u"an2", 1, u"RP-H", u"Room Probe Fail High"},
    {u"an2", 2, u"RP-L", u"Room Probe Fail Low"},
    {u"an2", 3, u"AP-F", u"Aux Probe Fail"},
    {u"an2", 4, u"AP-H", u"Aux Probe Fail High"},
    {u"an2", 5, u"AP-L", u"Aux Probe Fail Low"},
    {u"an2", 6, u"E1PF", u"Evap-1 Probe Fail"},
    {u"an2", 7, u"E1PH", u"Evap-1 Probe Fail High"},
    {u"an2", 8, u"E1PL", u"Evap-1 Probe Fail Low"},
    {u"an2", 9, u"E2PF", u"Evap-2 Probe Fail"},
    {u"an2", 10, u"E2PH", u"Evap-2 Probe Fail High"},
    {u"an2", 11, u"E2PL", u"Evap-2 Probe Fail Low"},
    {u"hac", 0, u"HCPF", u"HACCP Probe Fail"},
    {u"hac", 1, u"HFHi", u"HACCP Probe Fail High"},
    {u"hac", 2, u"HFLo", u"HACCP Probe Fail Low"},
    {u"hac", 3, u"HCHt", u"HACCP High Temperature"},
    {u"hac", 4, u"HCLt", u"HACCP Low Temperature"},
    {u"hac", 5, u"HCHF", u"HACCP Power Fail HT"},
};

// The control probe rows lead although their bits are the highest used in c1. With c1 at 0x0401,
// bits 0 and 10 are set and the list reads CPHT, P1FL, not the other way round.
constexpr AlarmRow tiq260Rows[] = {
    {u"c1", 10, u"CPHT", u"Control Probe Temperature High"},
    {u"c1", 11, u"CPLT", u"Control Probe Temperature Low"},
    {u"c1", 9, u"CPFH", u"Control Probe Fail High"},
    {u"c1", 8, u"CPFL", u"Control Probe Fail Low"},
    {u"c1", 0, u"P1FL", u"Probe 1 Temp Fail Low"},
    {u"c1", 1, u"P1FH", u"Probe 1 Temp Fail High"},
    {u"c1", 2, u"APFL", u"AFT Probe Temperature Fail Low"},
    {u"c1", 3, u"APFH", u"AFT Probe Temperature Fail High"},
    {u"c1", 4, u"P3FL", u"Probe 3 Temp Fail Low"},
    {u"c1", 5, u"P3FH", u"Probe 3 Temp Fail High"},
    {u"c1", 6, u"P4FL", u"Probe 4 Temp Fail Low"},
    {u"c1", 7, u"P4FH", u"Probe 4 Temp Fail High"},
    {u"comp", 0, u"HP", u"High Pressure Fault"},
    {u"comp", 3, u"LP", u"Low Pressure Fault"},
    {u"comp", 6, u"C-oL", u"Compressor Overload"},
    {u"pump", 0, u"EWFS", u"Evaporator Water Flow Switch Fault"},
    {u"pump", 2, u"LWL", u"Low Water Level Fault"},
    {u"pump", 6, u"MWL", u"Medium Water Level Fault"},
    {u"pump", 8, u"LLPM", u"Low LPM Flow Fault"},
    {u"pump", 11, u"P-oL", u"Pump Overload"},
    {u"fan", 0, u"CfoL", u"Condenser Fan Overload"},
    {u"fan", 3, u"CWFS", u"Condenser Water Flow Switch Fault"},
    {u"c4", 0, u"AFT", u"Antifreeze (AFT) Fault"},
    {u"c4", 9, u"SPP", u"Single Phase Preventer Fault"},
};

// Not interchangeable with the TiQ 260 table despite the shared codes: MWL is bit 4 of pump here
// and bit 6 there. Compressor overload has two codes, C-oL for the digital input and CoLA for the
// measured current, so both can be listed at once.
constexpr AlarmRow vm140Rows[] = {
    {u"c1", 8, u"CPFL", u"Control Probe Fail Low"},
    {u"c1", 9, u"CPFH", u"Control Probe Fail High"},
    {u"c1", 10, u"CPHT", u"Control Probe Temperature High"},
    {u"c1", 11, u"CPLT", u"Control Probe Temperature Low"},
    {u"c1", 0, u"P1FL", u"Probe 1 (Liquid) Fail Low"},
    {u"c1", 1, u"P1FH", u"Probe 1 (Liquid) Fail High"},
    {u"c1", 2, u"APFL", u"Antifreeze Probe Fail Low"},
    {u"c1", 3, u"APFH", u"Antifreeze Probe Fail High"},
    {u"c1", 4, u"P3FL", u"Probe 3 (Reference) Fail Low"},
    {u"c1", 5, u"P3FH", u"Probe 3 (Reference) Fail High"},
    {u"p3", 0, u"P3F1", u"Probe 3 Fault 1 (indication)"},
    {u"p3", 1, u"P3A1", u"Probe 3 Fault 1 (alarm relay)"},
    {u"p3", 2, u"P3L1", u"Probe 3 Low Temperature Fault 1"},
    {u"p3", 3, u"P3H1", u"Probe 3 High Temperature Fault 1"},
    {u"p3", 8, u"P3F2", u"Probe 3 Fault 2 (indication)"},
    {u"p3", 9, u"P3A2", u"Probe 3 Fault 2 (alarm relay)"},
    {u"p3", 10, u"P3L2", u"Probe 3 Low Temperature Fault 2"},
    {u"p3", 11, u"P3H2", u"Probe 3 High Temperature Fault 2"},
    {u"c4", 0, u"AFT", u"Antifreeze (AFT) Fault"},
    {u"c4", 3, u"RMT", u"Remote Input Unhealthy"},
    {u"c4", 6, u"AUX", u"Auxiliary Digital Input Fault"},
    {u"c4", 9, u"SPP", u"Single Phase Preventer Fault"},
    {u"pump", 0, u"EWFS", u"Evaporator Water Flow Switch Fault"},
    {u"pump", 2, u"LWL", u"Low Water Level Fault"},
    {u"pump", 4, u"MWL", u"Medium Water Level Fault"},
    {u"pump", 8, u"LLPM", u"Low LPM Flow Fault"},
    {u"pump", 11, u"P-oL", u"Pump Overload"},
    {u"fan", 0, u"CfoL", u"Condenser Fan Overload"},
    {u"fan", 3, u"CWFS", u"Condenser Water Flow Switch Fault"},
    {u"comp", 0, u"HP", u"High Pressure Fault"},
    {u"comp", 3, u"LP", u"Low Pressure Fault"},
    {u"comp", 6, u"C-oL", u"Compressor Overload (digital input)"},
    {u"comp", 11, u"LTS", u"Low Temperature Fault (indication)"},
    {u"comp", 12, u"LTSA", u"Low Temperature Fault (alarm relay)"},
    {u"comp", 13, u"LTSO", u"Low Temperature Fault (compressor off)"},
    {u"ai", 0, u"CoLA", u"Compressor Overload (measured current)"},
    {u"ai", 2, u"CuLA", u"Compressor Underload (measured current)"},
};

// The two small families keep their second word in faultWord2 under a family-specific name.
int keldra4410FaultReg(const FaultWords &words, QStringView source) {
    return source == u"aux" ? words.faultWord2 : words.faultWord1;
}

int rcx1800tFaultReg(const FaultWords &words, QStringView source) {
    return source == u"comp" ? words.faultWord2 : words.faultWord1;
}

// The range test has to come before the shift, since shifting by a negative count is undefined. A
// word of -32768 becomes 0x8000 after the cast, so bit 15 is set and bits 0 to 14 are clear.
bool bitSet(int word, int bit) {
    // Words may arrive sign-extended from a signed 16-bit read; only the low 16 bits count.
    return bit >= 0 && bit < 16 && ((static_cast<quint16>(word) >> bit) & 1u) != 0;
}

} // namespace

// The search before the append keeps codes unique, so name() can stop at its first match. For RCX
// 3050 the second SPPR row finds the entry of the first, and 39 rows give 38 entries.
void AlarmNameMap::insert(const QString &code, const QString &name) {
    for (Entry &entry : _entries) {
        if (entry.code == code) {
            entry.name = name;
            return;
        }
    }
    _entries.append({code, name});
}

std::optional<QString> AlarmNameMap::name(QStringView code) const {
    for (const Entry &entry : _entries) {
        if (entry.code == code)
            return entry.name;
    }
    return std::nullopt;
}

// The span refers to a constant array and owns nothing, so it stays valid for the whole run. An
// empty one sends activeAlarmCodes to its scanner and summary paths.
std::span<const AlarmRow> alarmTable(QStringView model) {
    if (model == keldra4410)
        return keldra4410Rows;
    if (model == rcx1800t)
        return rcx1800tRows;
    if (model == rcx3050)
        return rcx3050Rows;
    if (model == tiq260)
        return tiq260Rows;
    if (model == vm140)
        return vm140Rows;
    return {};
}

// dig has no branch and ends at faultWord1. Words 2 to 5 are not read for this family, so bits set
// there raise no alarm for it.
int rcxFaultReg(const FaultWords &words, QStringView source) {
    if (source == u"cur")
        return words.faultWord6;
    if (source == u"an1")
        return words.faultWord7;
    if (source == u"an2")
        return words.faultWord8;
    if (source == u"hac")
        return words.faultWord9;
    return words.faultWord1;
}

// The same word means different things per family: faultWord8 is p3 here but an2 for RCX 3050, and
// faultWord6 is ai here but cur there.
int vm140FaultReg(const FaultWords &words, QStringView source) {
    if (source == u"p3")
        return words.faultWord8;
    if (source == u"c4")
        return words.faultWord5;
    if (source == u"pump")
        return words.faultWord3;
    if (source == u"fan")
        return words.faultWord4;
    if (source == u"comp")
        return words.faultWord2;
    if (source == u"ai")
        return words.faultWord6;
    return words.faultWord1;
}

// Agrees with vm140FaultReg on comp, pump, fan and c4, but p3 and ai would end at faultWord1 here,
// so it cannot stand in for that function.
int tiqFaultReg(const FaultWords &words, QStringView source) {
    if (source == u"comp")
        return words.faultWord2;
    if (source == u"pump")
        return words.faultWord3;
    if (source == u"fan")
        return words.faultWord4;
    if (source == u"c4")
        return words.faultWord5;
    return words.faultWord1;
}

// The source name alone does not pick a word, so the model chooses the function first. For the
// P3A2 row of VM 140, p3 selects faultWord8 and bit 9 is tested, so 0x0200 makes it active. An
// unknown model gives false whatever the words hold.
bool alarmRowActive(QStringView model, const FaultWords &words, const AlarmRow &row) {
    int word = 0;
    if (model == keldra4410)
        word = keldra4410FaultReg(words, row.source);
    else if (model == rcx1800t)
        word = rcx1800tFaultReg(words, row.source);
    else if (model == rcx3050)
        word = rcxFaultReg(words, row.source);
    else if (model == tiq260)
        word = tiqFaultReg(words, row.source);
    else if (model == vm140)
        word = vm140FaultReg(words, row.source);
    else
        return false;
    return bitSet(word, row.bit);
}

// The paths are tried in order: table, scanner channels, summary flag. A model with a table
// ignores the other inputs, so its list can be empty while alarmActive is set.
QStringList activeAlarmCodes(QStringView model, const FaultWords &words, bool isScanner,
                             const QList<ChannelAlarmFlags> &channelAlarms) {
    QStringList codes;
    const std::span<const AlarmRow> rows = alarmTable(model);
    if (!rows.empty()) {
        // Only "RCX 3050" repeats a code ("SPPR"). It is active when any of its bits is set and
        // is listed once, at its first row, so the order does not depend on which bit raised it.
        QList<QStringView> active;
        for (const AlarmRow &row : rows) {
            if (alarmRowActive(model, words, row))
                active.append(row.code);
        }
        // Walking the rows again, not the collected codes, fixes the position. With faultWord1 at
        // 0x0040 and faultWord6 at 0x0001, the first pass collects RP-F, SPPR, but the result is
        // SPPR, RP-F because the dig row of SPPR comes before RP-F.
        for (const AlarmRow &row : rows) {
            if (active.contains(row.code) && !codes.contains(row.code))
                codes.append(row.code.toString());
        }
        return codes;
    }
    if (isScanner) {
        // Both flags of a channel may be set, which gives two entries with A1 first: channel 3
        // yields CH3 A1, CH3 A2.
        for (const ChannelAlarmFlags &channel : channelAlarms) {
            const QString prefix = QStringLiteral("CH") + QString::number(channel.number);
            if (channel.alarm1)
                codes.append(prefix + QStringLiteral(" A1"));
            if (channel.alarm2)
                codes.append(prefix + QStringLiteral(" A2"));
        }
        // Returning even when nothing was added keeps the summary flag out: a scanner with
        // alarmActive set but no channel flag lists nothing.
        return codes;
    }
    // Meter and pack models have no table: only the summary flag can be shown.
    if (words.alarmActive)
        codes.append(QStringLiteral("ALARM"));
    return codes;
}

// Holds the names of all codes in the table, active or not. ALARM and texts such as CH3 A1 from
// activeAlarmCodes are not table codes, so looking them up here finds nothing.
AlarmNameMap alarmRowsForModel(QStringView model) {
    AlarmNameMap names;
    for (const AlarmRow &row : alarmTable(model))
        names.insert(row.code.toString(), row.name.toString());
    return names;
}

} // namespace keldra
