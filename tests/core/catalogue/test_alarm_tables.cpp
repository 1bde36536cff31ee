// The alarm tables and the decoding of fault words into active alarm codes. The tables and the word
// each source reads are written out here once more, from the controllers' documentation and not
// from the code, so that a row on the wrong bit, or a source read from the wrong word, shows up as
// a wrong code.
#include "catalogue/alarm_tables.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>

// GoogleTest finds this overload through the namespace of the argument. QString is in the global
// namespace, so the function has to stand outside the unnamed one below. With it, a failed
// comparison shows the text in quotes.
void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

using namespace keldra;

namespace {

using WordField = int FaultWords::*;

// Ties a model and one of its source names to a pointer to a member of FaultWords. Through that
// pointer a test can set exactly the word that a row should read, without calling the functions
// under test to find it.
struct SourceWord {
    QStringView model;
    QStringView source;
    WordField word;
};

// Which fault word each source of each family reads.
const SourceWord sourceWords[] = {
    {u"Keldra 4410", u"main", &FaultWords::faultWord1},
    {u"Keldra 4410", u"aux", &FaultWords::faultWord2},
    {u"RCX 1800T", u"main", &FaultWords::faultWord1},
    {u"RCX 1800T", u"comp", &FaultWords::faultWord2},
    {u"RCX 3050", u"dig", &FaultWords::faultWord1},
    {u"RCX 3050", u"cur", &FaultWords::faultWord6},
    {u"RCX 3050", u"an1", &FaultWords::faultWord7},
    {u"RCX 3050", u"an2", &FaultWords::faultWord8},
    {u"RCX 3050", u"hac", &FaultWords::faultWord9},
    {u"TiQ 260", u"c1", &FaultWords::faultWord1},
    {u"TiQ 260", u"comp", &FaultWords::faultWord2},
    {u"TiQ 260", u"pump", &FaultWords::faultWord3},
    {u"TiQ 260", u"fan", &FaultWords::faultWord4},
    {u"TiQ 260", u"c4", &FaultWords::faultWord5},
    {u"VM 140", u"c1", &FaultWords::faultWord1},
    {u"VM 140", u"comp", &FaultWords::faultWord2},
    {u"VM 140", u"pump", &FaultWords::faultWord3},
    {u"VM 140", u"fan", &FaultWords::faultWord4},
    {u"VM 140", u"c4", &FaultWords::faultWord5},
    {u"VM 140", u"ai", &FaultWords::faultWord6},
    {u"VM 140", u"p3", &FaultWords::faultWord8},
};

// The order matters: entry i is fault word i + 1, and the FaultReg test fills the words by this
// index.
const WordField allWords[] = {&FaultWords::faultWord1, &FaultWords::faultWord2, &FaultWords::faultWord3,
                              &FaultWords::faultWord4, &FaultWords::faultWord5, &FaultWords::faultWord6,
                              &FaultWords::faultWord7, &FaultWords::faultWord8, &FaultWords::faultWord9};

// The loops over families run through this list. A family added to the code is covered only once
// it is here, with its rows in documentedRows, its sources in sourceWords and its count in the
// first test.
const QStringView tableModels[] = {u"Keldra 4410", u"RCX 1800T", u"RCX 3050", u"TiQ 260", u"VM 140"};

// Every row of every family, in listing order: model, source word, bit, code, name.
struct DocumentedRow {
    // The views refer to string literals, which exist for the whole run, so rows can be copied
    // freely.
    QStringView model;
    QStringView source;
    // Counted from 0 at the lowest bit, since the tests build the word as 1 << bit.
    int bit;
    // Unique within a family with one exception: RCX 3050 lists SPPR twice, once in dig and once
    // in cur.
    QStringView code;
    QStringView name;
};

// The order within a family is part of what is tested, because rows are compared by position. It
// does not follow the bit numbers: Keldra 4410 goes 1, 2, 0, 3, 4 in its main word. TiQ 260 puts
// CPFH on bit 9 before CPFL on bit 8, while VM 140 has them the other way round.
const DocumentedRow documentedRows[] = {
    {u"Keldra 4410", u"main", 1, u"Ht", u"High Temperature"},
    {u"Keldra 4410", u"main", 2, u"Lt", u"Low Temperature"},
    {u"Keldra 4410", u"main", 0, u"PP", u"Room Probe Failure"},
    {u"Keldra 4410", u"main", 3, u"CPP", u"Coil Probe Failure"},
    {u"Keldra 4410", u"main", 4, u"do", u"Door Open"},
    {u"Keldra 4410", u"aux", 0, u"CF", u"Auxiliary Fault"},

    {u"RCX 1800T", u"main", 0, u"RP-L", u"Room Probe Temperature Fail Low"},
    {u"RCX 1800T", u"main", 1, u"RP-H", u"Room Probe Temperature Fail High"},
    {u"RCX 1800T", u"main", 2, u"HT", u"Room Probe Temperature High"},
    {u"RCX 1800T", u"main", 3, u"LT", u"Room Probe Temperature Low"},
    {u"RCX 1800T", u"main", 4, u"CL-L", u"Coil Probe Temperature Fail Low"},
    {u"RCX 1800T", u"main", 5, u"CL-H", u"Coil Probe Temperature Fail High"},
    {u"RCX 1800T", u"main", 6, u"DO", u"Door Open Fault"},
    {u"RCX 1800T", u"main", 7, u"HF", u"Heater Function Fault"},
    {u"RCX 1800T", u"comp", 0, u"C-OL", u"Compressor Overload Fault"},
    {u"RCX 1800T", u"comp", 1, u"C-UL", u"Compressor Underload Fault"},
    {u"RCX 1800T", u"comp", 4, u"AUX", u"Auxiliary Digital Fault"},

    {u"RCX 3050", u"dig", 0, u"DO", u"Door Open"},
    {u"RCX 3050", u"dig", 1, u"HP", u"HP Fault"},
    {u"RCX 3050", u"dig", 2, u"LP", u"LP Fault"},
    {u"RCX 3050", u"dig", 3, u"AUX1", u"Auxiliary1 Fault"},
    {u"RCX 3050", u"dig", 4, u"AUX2", u"Auxiliary2 Fault"},
    {u"RCX 3050", u"dig", 5, u"SPPR", u"SPPR Fault"},
    {u"RCX 3050", u"dig", 6, u"RP-F", u"R-PH Fault"},
    {u"RCX 3050", u"dig", 7, u"YP-F", u"Y-PH Fault"},
    {u"RCX 3050", u"dig", 8, u"BP-F", u"B-PH Fault"},
    {u"RCX 3050", u"cur", 0, u"SPPR", u"SPPR Fault"},
    {u"RCX 3050", u"cur", 1, u"C-OL", u"Comp Overload"},
    {u"RCX 3050", u"cur", 2, u"C-UL", u"Comp Underload"},
    {u"RCX 3050", u"cur", 5, u"E1OL", u"Evap-1 Over Load"},
    {u"RCX 3050", u"cur", 6, u"E1UL", u"Evap-1 Under Load"},
    {u"RCX 3050", u"cur", 9, u"E2OL", u"Evap-2 Overload"},
    {u"RCX 3050", u"cur", 10, u"E2UL", u"Evap-2 Under Load"},
    {u"RCX 3050", u"an1", 0, u"CP-F", u"Control Probe Fail"},
    {u"RCX 3050", u"an1", 1, u"CP-H", u"Control Probe Fail High"},
    {u"RCX 3050", u"an1", 2, u"CP-L", u"Control Probe Fail Low"},
    {u"RCX 3050", u"an1", 3, u"HT", u"Control Probe High Temperature"},
    {u"RCX 3050", u"an1", 4, u"LT", u"Control Probe Low Temperature"},
    {u"RCX 3050", u"an2", 0, u"RM-F", u"Room Probe Fail"},
    {u"RCX 3050", u"an2", 1, u"RP-H", u"Room Probe Fail High"},
    {u"RCX 3050", u"an2", 2, u"RP-L", u"Room Probe Fail Low"},
    {u"RCX 3050", u"an2", 3, u"AP-F", u"Aux Probe Fail"},
    {u"RCX 3050", u"an2", 4, u"AP-H", u"Aux Probe Fail High"},
    {u"RCX 3050", u"an2", 5, u"AP-L", u"Aux Probe Fail Low"},
    {u"RCX 3050", u"an2", 6, u"E1PF", u"Evap-1 Probe Fail"},
    {u"RCX 3050", u"an2", 7, u"E1PH", u"Evap-1 Probe Fail High"},
    {u"RCX 3050", u"an2", 8, u"E1PL", u"Evap-1 Probe Fail Low"},
    {u"RCX 3050", u"an2", 9, u"E2PF", u"Evap-2 Probe Fail"},
    {u"RCX 3050", u"an2", 10, u"E2PH", u"Evap-2 Probe Fail High"},
    {u"RCX 3050", u"an2", 11, u"E2PL", u"Evap-2 Probe Fail Low"},
    {u"RCX 3050", u"hac", 0, u"HCPF", u"HACCP Probe Fail"},
    {u"RCX 3050", u"hac", 1, u"HFHi", u"HACCP Probe Fail High"},
    {u"RCX 3050", u"hac", 2, u"HFLo", u"HACCP Probe Fail Low"},
    {u"RCX 3050", u"hac", 3, u"HCHt", u"HACCP High Temperature"},
    {u"RCX 3050", u"hac", 4, u"HCLt", u"HACCP Low Temperature"},
    {u"RCX 3050", u"hac", 5, u"HCHF", u"HACCP Power Fail HT"},

    {u"TiQ 260", u"c1", 10, u"CPHT", u"Control Probe Temperature High"},
    {u"TiQ 260", u"c1", 11, u"CPLT", u"Control Probe Temperature Low"},
    {u"TiQ 260", u"c1", 9, u"CPFH", u"Control Probe Fail High"},
    {u"TiQ 260", u"c1", 8, u"CPFL", u"Control Probe Fail Low"},
    {u"TiQ 260", u"c1", 0, u"P1FL", u"Probe 1 Temp Fail Low"},
    {u"TiQ 260", u"c1", 1, u"P1FH", u"Probe 1 Temp Fail High"},
    {u"TiQ 260", u"c1", 2, u"APFL", u"AFT Probe Temperature Fail Low"},
    {u"TiQ 260", u"c1", 3, u"APFH", u"AFT Probe Temperature Fail High"},
    {u"TiQ 260", u"c1", 4, u"P3FL", u"Probe 3 Temp Fail Low"},
    {u"TiQ 260", u"c1", 5, u"P3FH", u"Probe 3 Temp Fail High"},
    {u"TiQ 260", u"c1", 6, u"P4FL", u"Probe 4 Temp Fail Low"},
    {u"TiQ 260", u"c1", 7, u"P4FH", u"Probe 4 Temp Fail High"},
    {u"TiQ 260", u"comp", 0, u"HP", u"High Pressure Fault"},
    {u"TiQ 260", u"comp", 3, u"LP", u"Low Pressure Fault"},
    {u"TiQ 260", u"comp", 6, u"C-oL", u"Compressor Overload"},
    {u"TiQ 260", u"pump", 0, u"EWFS", u"Evaporator Water Flow Switch Fault"},
    {u"TiQ 260", u"pump", 2, u"LWL", u"Low Water Level Fault"},
    {u"TiQ 260", u"pump", 6, u"MWL", u"Medium Water Level Fault"},
    {u"TiQ 260", u"pump", 8, u"LLPM", u"Low LPM Flow Fault"},
    {u"TiQ 260", u"pump", 11, u"P-oL", u"Pump Overload"},
    {u"TiQ 260", u"fan", 0, u"CfoL", u"Condenser Fan Overload"},
    {u"TiQ 260", u"fan", 3, u"CWFS", u"Condenser Water Flow Switch Fault"},
    {u"TiQ 260", u"c4", 0, u"AFT", u"Antifreeze (AFT) Fault"},
    {u"TiQ 260", u"c4", 9, u"SPP", u"Single Phase Preventer Fault"},

    {u"VM 140", u"c1", 8, u"CPFL", u"Control Probe Fail Low"},
    {u"VM 140", u"c1", 9, u"CPFH", u"Control Probe Fail High"},
    {u"VM 140", u"c1", 10, u"CPHT", u"Control Probe Temperature High"},
    {u"VM 140", u"c1", 11, u"CPLT", u"Control Probe Temperature Low"},
    {u"VM 140", u"c1", 0, u"P1FL", u"Probe 1 (Liquid) Fail Low"},
    {u"VM 140", u"c1", 1, u"P1FH", u"Probe 1 (Liquid) Fail High"},
    {u"VM 140", u"c1", 2, u"APFL", u"Antifreeze Probe Fail Low"},
    {u"VM 140", u"c1", 3, u"APFH", u"Antifreeze Probe Fail High"},
    {u"VM 140", u"c1", 4, u"P3FL", u"Probe 3 (Reference) Fail Low"},
    {u"VM 140", u"c1", 5, u"P3FH", u"Probe 3 (Reference) Fail High"},
    {u"VM 140", u"p3", 0, u"P3F1", u"Probe 3 Fault 1 (indication)"},
    {u"VM 140", u"p3", 1, u"P3A1", u"Probe 3 Fault 1 (alarm relay)"},
    {u"VM 140", u"p3", 2, u"P3L1", u"Probe 3 Low Temperature Fault 1"},
    {u"VM 140", u"p3", 3, u"P3H1", u"Probe 3 High Temperature Fault 1"},
    {u"VM 140", u"p3", 8, u"P3F2", u"Probe 3 Fault 2 (indication)"},
    {u"VM 140", u"p3", 9, u"P3A2", u"Probe 3 Fault 2 (alarm relay)"},
    {u"VM 140", u"p3", 10, u"P3L2", u"Probe 3 Low Temperature Fault 2"},
    {u"VM 140", u"p3", 11, u"P3H2", u"Probe 3 High Temperature Fault 2"},
    {u"VM 140", u"c4", 0, u"AFT", u"Antifreeze (AFT) Fault"},
    {u"VM 140", u"c4", 3, u"RMT", u"Remote Input Unhealthy"},
    {u"VM 140", u"c4", 6, u"AUX", u"Auxiliary Digital Input Fault"},
    {u"VM 140", u"c4", 9, u"SPP", u"Single Phase Preventer Fault"},
    {u"VM 140", u"pump", 0, u"EWFS", u"Evaporator Water Flow Switch Fault"},
    {u"VM 140", u"pump", 2, u"LWL", u"Low Water Level Fault"},
    {u"VM 140", u"pump", 4, u"MWL", u"Medium Water Level Fault"},
    {u"VM 140", u"pump", 8, u"LLPM", u"Low LPM Flow Fault"},
    {u"VM 140", u"pump", 11, u"P-oL", u"Pump Overload"},
    {u"VM 140", u"fan", 0, u"CfoL", u"Condenser Fan Overload"},
    {u"VM 140", u"fan", 3, u"CWFS", u"Condenser Water Flow Switch Fault"},
    {u"VM 140", u"comp", 0, u"HP", u"High Pressure Fault"},
    {u"VM 140", u"comp", 3, u"LP", u"Low Pressure Fault"},
    {u"VM 140", u"comp", 6, u"C-oL", u"Compressor Overload (digital input)"},
    {u"VM 140", u"comp", 11, u"LTS", u"Low Temperature Fault (indication)"},
    {u"VM 140", u"comp", 12, u"LTSA", u"Low Temperature Fault (alarm relay)"},
    {u"VM 140", u"comp", 13, u"LTSO", u"Low Temperature Fault (compressor off)"},
    {u"VM 140", u"ai", 0, u"CoLA", u"Compressor Overload (measured current)"},
    {u"VM 140", u"ai", 2, u"CuLA", u"Compressor Underload (measured current)"},
};

// Keeps the listing order of the rows it picks, which the comparison by position depends on. A
// model without rows gives an empty list.
QList<DocumentedRow> documentedRowsOf(QStringView model) {
    QList<DocumentedRow> rows;
    for (const DocumentedRow &row : documentedRows) {
        if (row.model == model)
            rows.append(row);
    }
    return rows;
}

// Both model and source must match, because source names such as comp occur in several families.
// The result points into the static array and is null for an unknown pair, so callers check it
// before using the word.
const SourceWord *findSource(QStringView model, QStringView source) {
    for (const SourceWord &entry : sourceWords) {
        if (entry.model == model && entry.source == source)
            return &entry;
    }
    return nullptr;
}

// For families with a table: no scanner and no channels, so the fault words alone decide the
// result.
QStringList codesOf(QStringView model, const FaultWords &words) {
    return activeAlarmCodes(model, words, false, {});
}

// Lets the expected codes be written as u"" literals in braces. QString::fromUtf16 reads each one
// up to its terminating zero.
QStringList list(std::initializer_list<const char16_t *> codes) {
    QStringList result;
    for (const char16_t *code : codes)
        result.append(QString::fromUtf16(code));
    return result;
}

// The counts are stated separately and applied to both the program's table and the list above. A
// row forgotten in both places would otherwise leave them equal and go unnoticed.
TEST(AlarmTables, rowCountsPerFamily) {
    // These are rows, not distinct codes: the 39 of RCX 3050 include both SPPR rows, which is why
    // its name map further down has 38 entries.
    const std::pair<QStringView, std::size_t> counts[] = {
        {u"Keldra 4410", 6}, {u"RCX 1800T", 11}, {u"RCX 3050", 39}, {u"TiQ 260", 24}, {u"VM 140", 37}};
    for (const auto &[model, count] : counts) {
        EXPECT_EQ(alarmTable(model).size(), count) << model.toString().toStdString();
        EXPECT_EQ(std::size_t(documentedRowsOf(model).size()), count) << model.toString().toStdString();
    }
}

// Row by row in listing order: the word, the bit, the code and the name as documented.
TEST(AlarmTables, everyRowIsAsDocumented) {
    for (QStringView model : tableModels) {
        const std::span<const AlarmRow> table = alarmTable(model);
        const QList<DocumentedRow> documented = documentedRowsOf(model);
        // Has to be fatal: the loop takes its index from the table and uses it on the documented
        // list, so with a shorter list it would read past the end.
        ASSERT_EQ(std::size_t(documented.size()), table.size()) << model.toString().toStdString();
        for (std::size_t i = 0; i < table.size(); ++i) {
            const AlarmRow &row = table[i];
            const DocumentedRow &want = documented[qsizetype(i)];
            // Names the model, the position and the expected code, since the checks below report
            // only the two differing values.
            SCOPED_TRACE(model.toString().toStdString() + " row " + std::to_string(i) + " " +
                         want.code.toString().toStdString());
            // The views are turned into QString so that a failure is printed as text through
            // PrintTo.
            EXPECT_EQ(row.source.toString(), want.source.toString());
            EXPECT_EQ(row.bit, want.bit);
            EXPECT_EQ(row.code.toString(), want.code.toString());
            EXPECT_EQ(row.name.toString(), want.name.toString());
        }
    }
}

TEST(AlarmTables, modelsWithoutATableHaveNoRows) {
    // Covers scanners, a meter, a pack model and the empty name. The last entry shows that the
    // lookup is case-sensitive: "keldra 4410" is not the Keldra 4410.
    for (QStringView model : {u"KD-SCU-08", u"KD-SCV-08", u"EMT-610", u"Frost 9", u"", u"keldra 4410"})
        EXPECT_TRUE(alarmTable(model).empty()) << model.toString().toStdString();
}

// A bit outside the word, an unknown source or two rows on one bit would each leave an alarm
// that can never be shown, or show the wrong one.
TEST(AlarmTables, everyRowIsADistinctBitOfAWordItsFamilyReads) {
    for (QStringView model : tableModels) {
        // Started anew for each family, since different families may use the same source name and
        // bit. The key is the pair of source and bit, so one code on two different words, such as
        // SPPR, is allowed.
        std::set<std::pair<QString, int>> seen;
        for (const AlarmRow &row : alarmTable(model)) {
            SCOPED_TRACE(model.toString().toStdString() + " " + row.code.toString().toStdString());
            EXPECT_GE(row.bit, 0);
            // A fault word is a 16-bit register, so 15 is its highest bit.
            EXPECT_LE(row.bit, 15);
            EXPECT_NE(findSource(model, row.source), nullptr) << row.source.toString().toStdString();
            // insert() returns false as the second member when the pair was already there, which
            // means two rows share one bit.
            EXPECT_TRUE(seen.insert({row.source.toString(), row.bit}).second);
            EXPECT_FALSE(row.code.isEmpty());
            EXPECT_FALSE(row.name.isEmpty());
        }
    }
}

// The documented bit of each alarm, set alone in its documented word, raises that code and no other.
TEST(AlarmTables, eachDocumentedBitAloneRaisesExactlyItsCode) {
    for (const DocumentedRow &row : documentedRows) {
        SCOPED_TRACE(row.model.toString().toStdString() + " " + row.code.toString().toStdString());
        const SourceWord *source = findSource(row.model, row.source);
        // Fatal because the pointer is used two lines further down.
        ASSERT_NE(source, nullptr);
        // A new object for each row, so no bit from the row before is still set.
        FaultWords words;
        // For example CuLA of VM 140 is bit 2 of source ai, which reads fault word 6, so that word
        // becomes 0x0004 and the others stay 0.
        words.*(source->word) = 1 << row.bit;
        // The whole list is compared, so a second code raised by the same bit fails as well as a
        // missing one.
        EXPECT_EQ(codesOf(row.model, words), QStringList{row.code.toString()});
    }
    // The first loop starts from the documented rows and goes through the complete list of codes.
    // This one starts from the program's own rows and checks each of them singly, both set and
    // clear.
    for (QStringView model : tableModels) {
        for (const AlarmRow &row : alarmTable(model)) {
            const SourceWord *source = findSource(model, row.source);
            ASSERT_NE(source, nullptr);
            FaultWords words;
            words.*(source->word) = 1 << row.bit;
            EXPECT_TRUE(alarmRowActive(model, words, row)) << row.code.toString().toStdString();
            // The opposite picture: every bit of the word is set except the one for this row,
            // which is 0xFFFE for bit 0. The mask keeps the value within 16 bits, as inverting an
            // int would set the upper bits too. The row must not react to its neighbours.
            words.*(source->word) = ~(1 << row.bit) & 0xFFFF;
            EXPECT_FALSE(alarmRowActive(model, words, row)) << row.code.toString().toStdString();
        }
    }
}

// Each family must ignore the words it does not poll: they hold another family's data or nothing.
TEST(AlarmTables, wordsAFamilyDoesNotReadRaiseNothing) {
    for (QStringView model : tableModels) {
        SCOPED_TRACE(model.toString().toStdString());
        // Starts with all words clear, so the words that the family does read stay at 0 and cannot
        // raise anything themselves.
        FaultWords words;
        for (WordField field : allWords) {
            // A word counts as used if any source of this family reads it. RCX 3050 reads words 1,
            // 6, 7, 8 and 9, so its words 2 to 5 are filled with ones; for VM 140 that leaves
            // words 7 and 9.
            bool used = false;
            for (const SourceWord &entry : sourceWords)
                used = used || (entry.model == model && entry.word == field);
            if (!used)
                words.*field = 0xFFFF;
        }
        EXPECT_TRUE(codesOf(model, words).isEmpty()) << codesOf(model, words).join(u", ").toStdString();
    }
}

// Each family's function maps a source name to a word, with fault word 1 as the answer to a name
// it does not know. Giving every word its own value makes the returned number show which word was
// picked: 0x106 can only be word 6.
TEST(FaultReg, sourcesPickTheirWordAndAnyOtherTheMainWord) {
    FaultWords words;
    for (int i = 0; i < 9; ++i)
        words.*allWords[i] = 0x100 + i + 1; // word n holds 0x10n
    using Pick = int (*)(const FaultWords &, QStringView);
    struct Case {
        Pick pick;
        const char *family;
        QStringView source;
        int expected;
    };
    // Besides the known names, each function gets names it must not recognise: those of another
    // family (ai and p3 for TiQ 260), one in capitals (CUR) or an empty one. All of these have to
    // give 0x101.
    const Case cases[] = {
        {rcxFaultReg, "RCX 3050", u"dig", 0x101},   {rcxFaultReg, "RCX 3050", u"cur", 0x106},
        {rcxFaultReg, "RCX 3050", u"an1", 0x107},   {rcxFaultReg, "RCX 3050", u"an2", 0x108},
        {rcxFaultReg, "RCX 3050", u"hac", 0x109},   {rcxFaultReg, "RCX 3050", u"pump", 0x101},
        {rcxFaultReg, "RCX 3050", u"CUR", 0x101},   {rcxFaultReg, "RCX 3050", u"", 0x101},
        {tiqFaultReg, "TiQ 260", u"c1", 0x101},     {tiqFaultReg, "TiQ 260", u"comp", 0x102},
        {tiqFaultReg, "TiQ 260", u"pump", 0x103},   {tiqFaultReg, "TiQ 260", u"fan", 0x104},
        {tiqFaultReg, "TiQ 260", u"c4", 0x105},     {tiqFaultReg, "TiQ 260", u"ai", 0x101},
        {tiqFaultReg, "TiQ 260", u"p3", 0x101},     {tiqFaultReg, "TiQ 260", u"xyz", 0x101},
        {vm140FaultReg, "VM 140", u"c1", 0x101},    {vm140FaultReg, "VM 140", u"comp", 0x102},
        {vm140FaultReg, "VM 140", u"pump", 0x103},  {vm140FaultReg, "VM 140", u"fan", 0x104},
        {vm140FaultReg, "VM 140", u"c4", 0x105},    {vm140FaultReg, "VM 140", u"ai", 0x106},
        {vm140FaultReg, "VM 140", u"p3", 0x108},    {vm140FaultReg, "VM 140", u"hac", 0x101},
        {vm140FaultReg, "VM 140", u"", 0x101},
    };
    // The function is called through the pointer stored in the case, so one loop serves all three;
    // the family name is there only for the failure message.
    for (const Case &c : cases) {
        EXPECT_EQ(c.pick(words, c.source), c.expected)
            << c.family << " source \"" << c.source.toString().toStdString() << '"';
    }
}

// One call of activeAlarmCodes with its four arguments and the expected list. Which arguments
// count depends on the model: the words for families with a table, the channels for a scanner, and
// the summary flag for the rest.
struct CodesCase {
    const char *what;
    QStringView model;
    FaultWords words;
    bool isScanner;
    QList<ChannelAlarmFlags> channels;
    QStringList expected;
};

// Words not named stay at their default, so a case shows just the bits it is about. alarmActive is
// the device's own summary flag and is set independently of the words.
FaultWords wordsWith(std::initializer_list<std::pair<WordField, int>> values, bool alarmActive = false) {
    FaultWords words;
    for (const auto &[field, value] : values)
        words.*field = value;
    words.alarmActive = alarmActive;
    return words;
}

// Builds the full set of channels 1 to 8 without alarms and then overwrites those given. The
// number is used as index number - 1, so it has to be from 1 to 8. The result is in channel order,
// whatever order the raised ones were listed in.
QList<ChannelAlarmFlags> eightChannels(std::initializer_list<ChannelAlarmFlags> raised) {
    QList<ChannelAlarmFlags> channels;
    for (int n = 1; n <= 8; ++n)
        channels.append({n, false, false});
    for (const ChannelAlarmFlags &flags : raised)
        channels[flags.number - 1] = flags;
    return channels;
}

// The order of the codes is that of the table, not of the words or bits. TiQ 260 with 0x0300 has
// bits 8 and 9 set and still gives CPFH, bit 9, first. For VM 140 the p3 code from word 8 comes
// before the ai code from word 6.
TEST(ActiveAlarmCodes, listsCodesInTableOrder) {
    using F = FaultWords;
    // In the first case 0x0012 is bits 1 and 4, giving Ht and do. SPPR raised by cur alone still
    // appears at its dig row, before RP-F. As 16 bits, -32767 is 0x8001: bit 0 gives RM-F and bit
    // 15 has no row. Models without a table give ALARM from the flag alone, so 0x00FF without it
    // gives nothing.
    const CodesCase cases[] = {
        {"Keldra main and aux words", u"Keldra 4410", wordsWith({{&F::faultWord1, 0x0012}, {&F::faultWord2, 0x0001}}),
         false, {}, list({u"Ht", u"do", u"CF"})},
        {"TiQ lists fail high before fail low", u"TiQ 260", wordsWith({{&F::faultWord1, 0x0300}}), false, {},
         list({u"CPFH", u"CPFL"})},
        {"VM 140 across its c1, p3 and ai words", u"VM 140",
         wordsWith({{&F::faultWord1, 0x0100}, {&F::faultWord6, 0x0004}, {&F::faultWord8, 0x0001}}), false, {},
         list({u"CPFL", u"P3F1", u"CuLA"})},
        {"RCX 1800T main and comp bit 0", u"RCX 1800T", wordsWith({{&F::faultWord1, 0x0001}, {&F::faultWord2, 0x0011}}),
         false, {}, list({u"RP-L", u"C-OL", u"AUX"})},
        {"RCX 3050 SPPR from both words is listed once, at the dig row", u"RCX 3050",
         wordsWith({{&F::faultWord1, 0x0070}, {&F::faultWord6, 0x0001}}), false, {},
         list({u"AUX2", u"SPPR", u"RP-F"})},
        {"RCX 3050 SPPR from the current word alone keeps the dig row's place", u"RCX 3050",
         wordsWith({{&F::faultWord1, 0x0040}, {&F::faultWord6, 0x0003}}), false, {},
         list({u"SPPR", u"RP-F", u"C-OL"})},
        {"RCX 3050 word read as a negative signed number", u"RCX 3050",
         wordsWith({{&F::faultWord8, -32767}}), false, {}, list({u"RM-F"})},
        {"table models ignore the summary flag", u"Keldra 4410", wordsWith({}, true), false, {}, {}},
        {"scanner channels in channel order", u"KD-SCU-08", wordsWith({}, true), true,
         eightChannels({{5, true, false}, {2, false, true}}), list({u"CH2 A2", u"CH5 A1"})},
        {"scanner channel with both alarms", u"KD-SCV-08", wordsWith({}, true), true,
         eightChannels({{3, true, true}}), list({u"CH3 A1", u"CH3 A2"})},
        {"scanner ignores the fault words", u"KD-SCU-08", wordsWith({{&F::faultWord1, 0xFFFF}}, true), true,
         eightChannels({}), {}},
        {"pack model with its alarm flag", u"Frost 9", wordsWith({}, true), false, {}, list({u"ALARM"})},
        {"pack model without its alarm flag", u"Frost 9", wordsWith({{&F::faultWord1, 0x00FF}}), false, {}, {}},
        {"meter with its alarm flag", u"EMT-610", wordsWith({}, true), false, {}, list({u"ALARM"})},
    };
    // The case's description is added to the message, as the two lists alone would not tell which
    // case failed.
    for (const CodesCase &c : cases)
        EXPECT_EQ(activeAlarmCodes(c.model, c.words, c.isScanner, c.channels), c.expected) << c.what;
}

// FaultWords without values stands for the time before any data has arrived. It must not look like
// a fault, neither for the families with a table nor for a scanner whose eight channels are quiet.
TEST(ActiveAlarmCodes, nothingIsActiveBeforeTheFirstPoll) {
    for (QStringView model : tableModels)
        EXPECT_TRUE(codesOf(model, FaultWords{}).isEmpty()) << model.toString().toStdString();
    EXPECT_TRUE(activeAlarmCodes(u"KD-SCU-08", FaultWords{}, true, eightChannels({})).isEmpty());
}

// The name map is built from the same rows but holds each code once, in the place of its first
// row. The positions checked here therefore follow the listing order and not the bits.
TEST(AlarmRowsForModel, codesInFirstRowOrderWithTheirNames) {
    const AlarmNameMap keldra = alarmRowsForModel(u"Keldra 4410");
    ASSERT_EQ(keldra.size(), 6);
    // Ht is on bit 1, yet it comes first because its row does.
    EXPECT_EQ(keldra.entries().first().code, QStringLiteral("Ht"));
    EXPECT_EQ(keldra.name(u"CF"), QStringLiteral("Auxiliary Fault"));

    const AlarmNameMap tiq = alarmRowsForModel(u"TiQ 260");
    ASSERT_EQ(tiq.size(), 24);
    // Positions 2 and 3 are the third and fourth TiQ 260 rows, where the high failure is listed
    // before the low one.
    EXPECT_EQ(tiq.entries().at(2).code, QStringLiteral("CPFH"));
    EXPECT_EQ(tiq.entries().at(3).code, QStringLiteral("CPFL"));
    EXPECT_EQ(tiq.name(u"APFL"), QStringLiteral("AFT Probe Temperature Fail Low"));

    // The same code means different alarms in different families.
    EXPECT_EQ(alarmRowsForModel(u"VM 140").name(u"APFL"), QStringLiteral("Antifreeze Probe Fail Low"));
    // As many entries as rows: no code repeats within VM 140, and the same holds for the 11 of RCX
    // 1800T.
    EXPECT_EQ(alarmRowsForModel(u"VM 140").size(), 37);
    EXPECT_EQ(alarmRowsForModel(u"RCX 1800T").name(u"HT"), QStringLiteral("Room Probe Temperature High"));
    EXPECT_EQ(alarmRowsForModel(u"RCX 3050").name(u"HT"), QStringLiteral("Control Probe High Temperature"));
    EXPECT_EQ(alarmRowsForModel(u"RCX 1800T").size(), 11);

    // "SPPR" has two rows but one entry, at its first row.
    const AlarmNameMap rcx = alarmRowsForModel(u"RCX 3050");
    // Fatal because the positions checked next would lie outside a shorter list.
    ASSERT_EQ(rcx.size(), 38);
    EXPECT_EQ(rcx.entries().at(5).code, QStringLiteral("SPPR"));
    // The dig source fills places 0 to 8. The first cur row is SPPR again and adds no entry, so
    // C-OL from the second cur row moves up to place 9.
    EXPECT_EQ(rcx.entries().at(9).code, QStringLiteral("C-OL"));
    EXPECT_EQ(rcx.name(u"SPPR"), QStringLiteral("SPPR Fault"));
}

// A lookup that finds nothing gives an empty optional and not an empty text, so a caller can tell
// that there is no name and show the code.
TEST(AlarmRowsForModel, otherModelsHaveNoNamesSoTheCodeStandsForItself) {
    for (QStringView model : {u"KD-SCU-08", u"EMT-610", u"Frost 9"}) {
        const AlarmNameMap names = alarmRowsForModel(model);
        EXPECT_TRUE(names.isEmpty()) << model.toString().toStdString();
        EXPECT_EQ(names.name(u"ALARM"), std::nullopt);
    }
    // A channel code such as CH2 A2 is put together from the channel and the alarm number and is
    // in no table, so it has no name here either.
    EXPECT_EQ(alarmRowsForModel(u"Keldra 4410").name(u"CH2 A2"), std::nullopt);
}

// Uses the map directly, because the one repeated code in the tables, SPPR, has the same name in
// both rows and cannot show which of the two is kept.
TEST(AlarmNameMap, aRepeatedCodeTakesTheLaterNameAtItsFirstPlace) {
    AlarmNameMap names;
    names.insert(QStringLiteral("A"), QStringLiteral("first"));
    names.insert(QStringLiteral("B"), QStringLiteral("other"));
    // The second insertion of A replaces its name but neither adds an entry nor moves it behind B,
    // so the size stays 2.
    names.insert(QStringLiteral("A"), QStringLiteral("second"));
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names.entries().at(0).code, QStringLiteral("A"));
    EXPECT_EQ(names.entries().at(0).name, QStringLiteral("second"));
    EXPECT_EQ(names.entries().at(1).code, QStringLiteral("B"));
    // The lookup by code has to agree with the list of entries after the replacement.
    EXPECT_EQ(names.name(u"A"), QStringLiteral("second"));
}

} // namespace
