// Built-in parameter lists of the two 8-channel scanners and of the energy meter. The scanners'
// fifteen channel blocks and the meter's measured values are generated from their tables below;
// every other definition is one line in the notation of param_notation.h.

#include "catalogue/builtin_tables.h"

#include "catalogue/param_notation.h"

#include <cmath>

namespace keldra::builtin {
namespace {

// ---- Scanners ("KD-SCU-08", "KD-SCV-08") ----
// No unit and fixed 1.0 scale: a channel's real unit and decimals follow its input type and
// resolution and are applied when values are shown.

constexpr char16_t scannerOptionSets[] = uR"lines(
S1: 0 "RTD 0.1 C", 1 "RTD 1 C", 2 "TC J", 3 "TC K", 4 "TC R", 5 "TC S", 6 "TC N", 7 "TC B", 8 "TC T", 9 "TC E", 10 "0-20 mA", 11 "0-10 V", 256 "RTD 0.1 F", 257 "RTD 1 F", 258 "TC J °F", 259 "TC K °F", 260 "TC R °F", 261 "TC S °F", 262 "TC N °F", 263 "TC B °F", 264 "TC T °F", 265 "TC E °F"
S2: 0 "No Saturation", 1 "CH Skip", 2 "Lo Saturation", 3 "HI Saturation", 4 "Lo + Hi Saturation"
S3: 10 "0-20 mA", 11 "0-10 V", 12 "NTC (Thermistor)", 268 "NTC (Thermistor) °F"
)lines";

// Registers 0 to 4, directly below the first channel block at 5. Baud value 0 means 9600 here but
// 2400 in the meter's table, so the two option lists are not interchangeable.
constexpr char16_t scannerHead[] = uR"lines(
0 FwV "Firmware V.No": 0…65535, read-only
1 Id "Device ID": 1…255
2 Code "Controller Code": 0…65535, read-only
3 BD "Device Baud Rate": 0…3, {0 "9600", 1 "19200", 2 "38400", 3 "57600"}
4 prt "Device Parity": 0…2, {0 "None", 1 "Even", 2 "Odd"}
)lines";

// Registers 125 and 126 follow straight after the last channel block, which covers 117 to 124.
constexpr char16_t scannerTail[] = uR"lines(
125 A1St "Alarm-1 Status (all channels)": 0…255, read-only
126 A2St "Alarm-2 Status (all channels)": 0…255, read-only
198 FS "Factory Reset": 0…1, {0 "No", 1 "Yes"}
)lines";

// Eight registers per block, channel n at base + n − 1, coded prefix + n and named name + "CH" + n.
struct ChannelBlock {
    // Register of channel 1. Bases lie eight apart, so the PV block at 69 ends with channel 8 at
    // 76 and the next block starts at 77.
    int base;
    // The channel digit is appended directly, so AL1 becomes AL13 for channel 3: alarm 1, channel
    // 3, not alarm 13.
    const char16_t *code;
    // Ends in a space because "CH" is joined on without one, giving "Process Value CH3".
    const char16_t *name;
    // Everything that follows the colon of a definition line: range, flags and options, the same
    // for all eight channels.
    const char16_t *marks;
};

// The flag changes two things: the input types on offer and the wording of the resolution name. In
// both type sets a °F variant is its Celsius value plus 256, as in TC J 2 and 258 or NTC 12 and
// 268. The ranges therefore span values without a label, such as 12 to 255 in S1.
QList<ChannelBlock> channelBlocks(bool universal) {
    // Blocks stand in register order, which becomes the order of the list. These are ordinary
    // literals, so the quotes around option labels need escaping, unlike in the raw tables.
    return {
        {5, u"InP", u"Input Type Selection ", universal ? u"0…265, S1" : u"10…268, S3"},
        {13, u"CLH", u"Low and High Clip Status ", u"0…4, S2"},
        {21, u"rS", universal ? u"Resolution " : u"Resolution for Sensor Input ",
         u"0…3, {0 \"1\", 1 \"0.1\", 2 \"0.01\", 3 \"0.001\"}"},
        {29, u"oFS", u"Display Input Offset ", u"−200…200"},
        {37, u"LL", u"Display Low Limit ", u"−999…9999"},
        {45, u"HL", u"Display High Limit ", u"−999…9999"},
        {53, u"DCL", u"DC Signal Low ", u"−999…9999"},
        {61, u"DCH", u"DC Signal High ", u"−999…9999"},
        {69, u"PV", u"Process Value ", u"−999…9999, read-only"},
        {77, u"A1S", u"Alarm-1 Set Point ", u"−999…9999"},
        {85, u"A2S", u"Alarm-2 Set Point ", u"−999…9999"},
        {93, u"A1H", u"Alarm-1 Hysteresis ", u"−100…100"},
        {101, u"A2H", u"Alarm-2 Hysteresis ", u"−100…100"},
        {109, u"AL1", u"Alarm-1 Type ", u"0…2, {0 \"No Alarm\", 1 \"Low Alarm\", 2 \"High Alarm\"}"},
        {117, u"AL2", u"Alarm-2 Type ", u"0…2, {0 \"No Alarm\", 1 \"Low Alarm\", 2 \"High Alarm\"}"},
    };
}

// ---- Energy meter ("EMT-610") ----

constexpr char16_t meterHolding[] = uR"lines(
0 Key "PVR Key": 0…65535, read-only
1 vEr "Software Revision": 0…65535, read-only
2 Code "Controller Code": 0…65535, read-only
3 did "Device ID": 0…255, read-only
4 rSv1 "Reserved (40005)": 0…65535, read-only
5 PAS "Password": 0…9998
6 nEt "N/W Selection": 0…2, {0 "3P-4W", 1 "3P-3W", 2 "1P-2W"}
7 CTS "CT Secondary (A)": A, 5…5
8 CTP "CT Primary (A)": A, 5…10000
9 PTS "PT Secondary (V)": V, 100…375
10 PTP "PT Primary (V)": V, 100…500000, holding uint32
12 rHS "Run Hour Selection": 0…10
13 Id "Slave ID": 1…255
14 bd "Baud Rate": 0…3, {0 "2400", 1 "4800", 2 "9600", 3 "19200"}
15 prt "Parity": 0…2, {0 "None", 1 "Even", 2 "Odd"}
16 rSv2 "Reserved (40017)": 0…65535
17 FS "Factory Default": 0…1, {0 "No", 1 "Set to factory setting range"}
18 rkWh "Reset kWh": 0…1, {0 "No", 1 "Reset Total Active Energy"}
19 rkVAh "Reset kVAh": 0…1, {0 "No", 1 "Reset Total Apparent Energy"}
20 rkVArh "Reset kVArh": 0…1, {0 "No", 1 "Reset Total Reactive Energy"}
21 rMAX "Reset MAX": 0…1, {0 "No", 1 "Reset MAX"}
22 rrH "Reset Run Hour": 0…1, {0 "No", 1 "Reset Run Hour"}
)lines";

// Measured values: input registers, read-only, fixed 1.0 scale. Floats span two registers, energy
// counters four.
struct MeterInput {
    // First register of the value. The next entry starts two higher after a float and four higher
    // after a counter: 84, 86, 90.
    int addr;
    const char16_t *code;
    const char16_t *name;
    // Copied into the definition as it stands; entries without a unit hold the text "None".
    const char16_t *unit;
    // Also decides the float flag and the limits in meterParams().
    RegEncoding encoding;
};

constexpr RegEncoding flt = RegEncoding::floatInverse;
constexpr RegEncoding counter = RegEncoding::int64;

// The reserved entries at 58 to 66 keep the table free of gaps, so it covers registers 0 to 115.
constexpr MeterInput meterInputs[] = {
    {0, u"V1N", u"Voltage V1N", u"V", flt},
    {2, u"V2N", u"Voltage V2N", u"V", flt},
    {4, u"V3N", u"Voltage V3N", u"V", flt},
    {6, u"VLNa", u"Average Voltage LN", u"V", flt},
    {8, u"V12", u"Voltage V12", u"V", flt},
    {10, u"V23", u"Voltage V23", u"V", flt},
    {12, u"V31", u"Voltage V31", u"V", flt},
    {14, u"VLLa", u"Average Voltage LL", u"V", flt},
    {16, u"I1", u"Current I1", u"A", flt},
    {18, u"I2", u"Current I2", u"A", flt},
    {20, u"I3", u"Current I3", u"A", flt},
    {22, u"Ia", u"Average Current", u"A", flt},
    {24, u"kW1", u"kW1", u"kW", flt},
    {26, u"kW2", u"kW2", u"kW", flt},
    {28, u"kW3", u"kW3", u"kW", flt},
    {30, u"kVAr1", u"kVAr1", u"kVAr", flt},
    {32, u"kVAr2", u"kVAr2", u"kVAr", flt},
    {34, u"kVAr3", u"kVAr3", u"kVAr", flt},
    {36, u"kVA1", u"kVA1", u"kVA", flt},
    {38, u"kVA2", u"kVA2", u"kVA", flt},
    {40, u"kVA3", u"kVA3", u"kVA", flt},
    {42, u"PF1", u"PF1", u"None", flt},
    {44, u"PF2", u"PF2", u"None", flt},
    {46, u"PF3", u"PF3", u"None", flt},
    {48, u"PFa", u"Average PF", u"None", flt},
    {50, u"Frq", u"Frequency", u"Hz", flt},
    {52, u"TkW", u"Total KW", u"kW", flt},
    {54, u"TkVAr", u"Total KVAR", u"kVAr", flt},
    {56, u"TkVA", u"Total KVA", u"kVA", flt},
    {58, u"rSvI1", u"Reserved (30058)", u"None", flt},
    {60, u"rSvI2", u"Reserved (30060)", u"None", flt},
    {62, u"rSvI3", u"Reserved (30062)", u"None", flt},
    {64, u"rSvI4", u"Reserved (30064)", u"None", flt},
    {66, u"rSvI5", u"Reserved (30066)", u"None", flt},
    {68, u"MxV1N", u"MAX V1N", u"V", flt},
    {70, u"MxV2N", u"MAX V2N", u"V", flt},
    {72, u"MxV3N", u"MAX V3N", u"V", flt},
    {74, u"MxV12", u"MAX V12", u"V", flt},
    {76, u"MxV23", u"MAX V23", u"V", flt},
    {78, u"MxV31", u"MAX V31", u"V", flt},
    {80, u"MxI1", u"MAX I1", u"A", flt},
    {82, u"MxI2", u"MAX I2", u"A", flt},
    {84, u"MxI3", u"MAX I3", u"A", flt},
    {86, u"IkWh", u"IM kWh", u"kWh", counter},
    {90, u"EkWh", u"Ex kWh", u"kWh", counter},
    {94, u"TkWh", u"Total kWh", u"kWh", counter},
    {98, u"IkVArh", u"IM kVArh", u"kVArh", counter},
    {102, u"EkVArh", u"Ex kVArh", u"kVArh", counter},
    {106, u"TkVArh", u"Total kVArh", u"kVArh", counter},
    {110, u"TkVAh", u"Total kVAh", u"kVAh", counter},
    {114, u"rH", u"Run Hour", u"HH:MM", flt},
};

// Limits of a float: the largest single-precision magnitude; of a counter: ±2^63.
constexpr double floatLimit = 3.4028235e38;
// 2^63 is exact in a double, while the largest int64, 2^63 − 1, is not and would round to this
// same value. std::ldexp is not constexpr before C++23, hence plain const.
const double counterLimit = std::ldexp(1.0, 63);

} // namespace

// Builds 128 definitions in register order: 5 from the head, 15 blocks of 8 channels, and 3 from
// the tail.
QList<ParamDef> scannerParams(bool universal) {
    // These labels belong to the scanners alone: S1 lists input types here, whatever it means in
    // other tables.
    const OptionSets sets = parseOptionSets(scannerOptionSets);
    QList<ParamDef> params = parseParamLines(scannerHead, sets);
    for (const ChannelBlock &block : channelBlocks(universal)) {
        // The count must match the spacing of the bases: a ninth PV channel would land on 77, the
        // register of A1S1.
        for (int n = 1; n <= 8; ++n) {
            const QString channel = QString::number(n);
            // Writes the definition as text so that channels go through the same parser as the
            // fixed lines. For PV and n = 3 it gives: 71 PV3 "Process Value CH3": −999…9999,
            // read-only.
            const QString line = QString::number(block.base + n - 1) + QLatin1Char(' ') +
                                 QString::fromUtf16(block.code) + channel + QStringLiteral(" \"") +
                                 QString::fromUtf16(block.name) + QStringLiteral("CH") + channel +
                                 QStringLiteral("\": ") + QString::fromUtf16(block.marks);
            params.append(parseParamLine(line, sets));
        }
    }
    params.append(parseParamLines(scannerTail, sets));
    return params;
}

// Returns the holding registers first, then the measured values. The addresses of the two groups
// overlap, so an entry is identified by its register space and address together.
QList<ParamDef> meterParams() {
    // No option sets are passed because each line spells out its own options. PTP takes registers
    // 10 and 11 as a uint32, since its limit of 500000 does not fit in one 16-bit word.
    QList<ParamDef> params = parseParamLines(meterHolding);
    for (const MeterInput &input : meterInputs) {
        ParamDef def;
        def.addr = input.addr;
        def.code = QString::fromUtf16(input.code);
        def.name = QString::fromUtf16(input.name);
        def.unit = QString::fromUtf16(input.unit);
        def.scale = ScaleRule::fixed10;
        def.isFloat = input.encoding == flt;
        // The float limit is rounded slightly up from the largest finite float, so no finite
        // reading falls outside the range.
        const double limit = input.encoding == flt ? floatLimit : counterLimit;
        def.min = -limit;
        def.max = limit;
        def.writable = false;
        // Keeps V1N at input register 0 apart from Key at holding register 0.
        def.space = RegSpace::input;
        def.encoding = input.encoding;
        params.append(def);
    }
    return params;
}

} // namespace keldra::builtin
