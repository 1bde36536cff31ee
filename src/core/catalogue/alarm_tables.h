#pragma once
// The fixed alarm tables of the five controller families and the decoding of the polled fault
// words into the active alarm codes. Pure: the caller hands in the words it polled.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <span>

namespace keldra {

// One alarm of a family: bit `bit` (0..15) of the fault word named by `source`.
// Sources per family: "Keldra 4410" main/aux; "RCX 1800T" main/comp; "RCX 3050"
// dig (main)/cur/an1/an2/hac; "TiQ 260" and "VM 140" c1 (main)/comp/pump/fan/c4, and "VM 140"
// also ai/p3.
struct AlarmRow {
    QStringView source;
    int bit = 0;
    QStringView code;
    QStringView name;
};

// The fault words as the last poll left them; a word whose register did not answer is 0.
struct FaultWords {
    int faultWord1 = 0, faultWord2 = 0, faultWord3 = 0, faultWord4 = 0, faultWord5 = 0, faultWord6 = 0,
        faultWord7 = 0, faultWord8 = 0, faultWord9 = 0;
    bool alarmActive = false;
};

// The alarm flags of one scanner channel; `number` is the channel number shown to users (1..8).
struct ChannelAlarmFlags {
    int number = 0;
    bool alarm1 = false;
    bool alarm2 = false;
};

// Code → name with the codes in first-insertion order. Inserting a code that is already there
// replaces its name but keeps its place.
class AlarmNameMap {
public:
    struct Entry {
        QString code;
        QString name;
    };

    void insert(const QString &code, const QString &name);
    std::optional<QString> name(QStringView code) const;
    const QList<Entry> &entries() const { return _entries; }
    qsizetype size() const { return _entries.size(); }
    bool isEmpty() const { return _entries.isEmpty(); }

private:
    QList<Entry> _entries;
};

// The table of a model key in listing order; empty for a model without a table.
std::span<const AlarmRow> alarmTable(QStringView model);

// The word a row of the named family reads; any source the family does not know gives the main word.
int rcxFaultReg(const FaultWords &words, QStringView source);
int vm140FaultReg(const FaultWords &words, QStringView source);
int tiqFaultReg(const FaultWords &words, QStringView source);

// Whether the row's bit is set in its word, for a row of `model`'s table.
bool alarmRowActive(QStringView model, const FaultWords &words, const AlarmRow &row);

// The active alarm codes in listing order. Scanners list "CH<n> A1"/"CH<n> A2" per channel in the
// order given; a model without a table lists "ALARM" while `alarmActive` is set.
QStringList activeAlarmCodes(QStringView model, const FaultWords &words, bool isScanner,
                             const QList<ChannelAlarmFlags> &channelAlarms);

// Code → name for the model's table; empty for a model without a table.
AlarmNameMap alarmRowsForModel(QStringView model);

} // namespace keldra
