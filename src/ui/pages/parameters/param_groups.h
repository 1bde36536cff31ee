#pragma once
// What the parameter pages decide before they show a value: the groups of a model, range
// captions, page titles and the rows of a scanner channel that do not apply to its input type.
// Pure functions: the callers hand in the model, its definitions and the live channels.

#include "catalogue/register_metadata.h"
#include "catalogue/scanner.h"
#include "shell/navigator.h"

#include <QList>
#include <QString>

#include <optional>

namespace keldra {

class ModbusService;

// Words split at white space, each with its first letter in upper case and the rest in lower.
QString tidiedCategoryTitle(const QString &text);

// The fixed groups of "Keldra 4410"; for any other model one group per category of its
// holding definitions ("Other" last), none when no definition has a category.
QList<ParamGroup> paramGroupsFor(const QString &model, const QList<ParamDef> &params);
// The groups of the service's current model.
QList<ParamGroup> paramGroupsFor(const ModbusService &service);

// "min–max unit" with the given decimals, or the options' range label.
QString controllerRangeLabel(const ParamDef &def, int decimals);
// For a scanner's input-type register the model's input-type caption, else as for a controller.
QString scannerRangeLabel(const ParamDef &def, const QString &model, int decimals);
// Nothing for a choice list (its labels say it all).
std::optional<QString> rangeCaption(const ParamDef &def, const QString &model, int decimals);
// With the current model and the decimals the service shows the definition with.
std::optional<QString> rangeCaption(const ModbusService &service, const ParamDef &def);

// "P1 — Cooling", or the title alone when the code is empty or says the same.
QString paramGroupTitle(const QString &code, const QString &title);
// What an empty group page says.
QString emptyGroupText(const QString &title, const QString &model, bool noAddresses);

// Scanner rows that do not apply to the channel's input type: the DC signal bounds of a
// channel that is not a DC input, the resolution of a thermocouple.
struct HiddenKinds {
    bool dc = false;
    bool resolution = false;
    bool any() const { return dc || resolution; }
    bool operator==(const HiddenKinds &) const = default;
};
bool scannerHiddenRow(int addr, const QList<ScannerChannel> &channels);
QList<int> scannerVisibleAddrs(const QList<int> &addrs, const QList<ScannerChannel> &channels);
HiddenKinds scannerHiddenKinds(const QList<int> &addrs, const QList<ScannerChannel> &channels);
// The note under a scanner list that hid rows; empty when none were hidden.
QString hiddenRowsNoteText(HiddenKinds kinds);

} // namespace keldra
