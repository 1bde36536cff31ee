/*
 * Sorts a device's holding registers into titled groups and supplies the range texts, titles and
 * row filters that go with them. One model has a fixed table; for the others the groups come from
 * the category names, compared without regard to case, and a table of known names supplies title,
 * subtitle and icon. The scanner functions turn an address into a channel and hide rows that the
 * channel's input type makes pointless. Nothing but constants is kept between calls, so results
 * follow from the arguments; the overloads taking a service just fetch those from it.
 */
#include "pages/parameters/param_groups.h"

#include "bus/modbus_service.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace keldra {

namespace {

constexpr QStringView keldra4410 = u"Keldra 4410";

// The Keldra 4410 list carries no categories; its keypad groups P1…P7 are fixed.
QList<ParamGroup> keldraGroups() {
    // The fields run addresses, code, icon, subtitle, title, so the last text is the title: P1 is
    // Cooling. Rows appear on the page in the order of the addresses here.
    return {
        {{30, 33, 34, 35, 36, 37, 38, 39, 40, 41}, QStringLiteral("P1"), Glyph::thermostat,
         QStringLiteral("Compressor relay settings"), QStringLiteral("Cooling")},
        {{42, 43, 44, 45, 46, 47, 48, 49, 50, 57, 58, 59}, QStringLiteral("P2"), Glyph::snowflake,
         QStringLiteral("Defrost relay settings"), QStringLiteral("Defrost")},
        {{51, 52, 53, 54, 55}, QStringLiteral("P3"), Glyph::airFlow, QStringLiteral("Evaporator fan settings"),
         QStringLiteral("Fan")},
        {{31, 32, 72, 73}, QStringLiteral("P4"), Glyph::bell, QStringLiteral("Temperature limits & buzzer"),
         QStringLiteral("Alarms")},
        {{60, 61, 62, 63, 64, 65}, QStringLiteral("P5"), Glyph::sensor, QStringLiteral("DI mode & fault handling"),
         QStringLiteral("Digital Input")},
        {{69, 70, 71, 74}, QStringLiteral("P6"), Glyph::monitor, QStringLiteral("Screen & resolution options"),
         QStringLiteral("Display")},
        {{66, 67, 68, 76, 77}, QStringLiteral("P7"), Glyph::shield, QStringLiteral("Comms, keypad lock & factory set"),
         QStringLiteral("Security")},
    };
}

struct KnownCategory {
    // Has to be in lower case, because it is compared with a category name already lowered; a key
    // with a capital would not be found.
    QStringView key;
    QStringView title;
    QStringView subtitle;
    Glyph icon;
};

constexpr KnownCategory knownCategories[] = {
    {u"process", u"Process", u"Set points, differentials and compressor timing", Glyph::thermostat},
    {u"defrost", u"Defrost", u"Defrost cycle, drip time and coil temperatures", Glyph::snowflake},
    {u"evap fan", u"Evap Fan", u"Evaporator fan and coil probe settings", Glyph::airFlow},
    {u"energy saving", u"Energy Saving", u"Setback window and differential", Glyph::leaf},
    {u"alarm", u"Alarm", u"Alarm limits, fault sensing and retrials", Glyph::bell},
    {u"buzzer", u"Buzzer", u"Buzzer output", Glyph::bellActive},
    {u"digital input", u"Digital Input", u"Door and auxiliary input handling", Glyph::sensor},
    {u"door input", u"Door Input", u"Door switch sensing and response", Glyph::sensor},
    {u"light", u"Light", u"Light relay timing", Glyph::lightBulb},
    {u"logging", u"Logging", u"Log interval and download to SD card", Glyph::download},
    {u"calibration", u"Calibration", u"Probe and current offsets", Glyph::tune},
    {u"configuration", u"Configuration", u"Comms, display and power options", Glyph::gear},
    {u"maintenance", u"Maintenance", u"Run hours, lock codes and factory set", Glyph::shield},
    {u"rtc", u"RTC", u"Real-time clock", Glyph::clock},
    {u"haccp", u"HACCP", u"HACCP limits, logging and download", Glyph::thermometer},
    {u"display", u"Display", u"Screen and resolution options", Glyph::monitor},
    {u"lcd display", u"LCD Display", u"Scroll timing on the display", Glyph::monitor},
    {u"process and display", u"Process and Display", u"Display delay", Glyph::monitor},
    {u"other", u"Other", u"Parameters the list files nowhere else", Glyph::list},
};

// The pointer leads into the constant table and stays valid; null means the name is not known and
// the caller has to make up a title.
const KnownCategory *knownCategory(const QString &key) {
    for (const KnownCategory &known : knownCategories)
        if (known.key == key)
            return &known;
    return nullptr;
}

// Fixed-point text; whole numbers round halves away from zero as the values do.
QString fixedText(double value, int decimals) {
    // 2.5 becomes "3" and -2.5 becomes "-3". The bound keeps the value inside what a long long can
    // hold, about 9.22e18, and NaN fails the comparison too, so both go to the general formatting
    // below.
    if (decimals <= 0 && std::abs(value) < 9e18)
        return QString::number(std::llround(value));
    // A negative number of decimals counts as none, since QString::number gives a negative
    // precision a meaning of its own.
    return QString::number(value, 'f', std::max(decimals, 0));
}

constexpr int inputTypeBase = 5;
// The dialog's source holds the same number for its note on fixed resolutions. The two have to
// agree, or the page would hide other registers than the dialog explains.
constexpr int resolutionBase = 21;

// The channel (1…8) of an address in the block of eight starting at base.
std::optional<int> channelIn(int addr, int base) {
    // With base 21, address 21 gives 1 and 28 gives 8, while 20 and 29 give nothing.
    if (addr < base || addr >= base + scannerChannelCount)
        return std::nullopt;
    return addr - base + 1;
}

// Searches by the channel's own number, so the list may be incomplete or in another order. The
// pointer leads into the caller's list and is valid as long as that list is unchanged.
const ScannerChannel *channelNumbered(const QList<ScannerChannel> &channels, int number) {
    for (const ScannerChannel &channel : channels)
        if (channel.number == number)
            return &channel;
    return nullptr;
}

bool hidesDcRow(int addr, const QList<ScannerChannel> &channels) {
    const auto n = scannerDcChannel(addr);
    // An address that is no DC bound is not this rule's concern and stays visible as far as it
    // goes.
    if (!n)
        return false;
    const ScannerChannel *channel = channelNumbered(channels, *n);
    // Only a DC input has signal bounds; a type not read yet hides them too.
    return !channel || !channel->inputType ||
           (*channel->inputType != currentInputType && *channel->inputType != voltageInputType);
}

bool hidesResolutionRow(int addr, const QList<ScannerChannel> &channels) {
    const auto n = channelIn(addr, resolutionBase);
    if (!n)
        return false;
    const ScannerChannel *channel = channelNumbered(channels, *n);
    // A channel missing from the list leaves its resolution visible, the opposite of the DC rule
    // above, which hides a row until the type is known.
    return channel && scannerResolutionHidden(channel->inputType, channel->spec);
}

} // namespace

// "  EVAP   fan " becomes "Evap Fan". Capitals inside a word are lost, so "RTC" would become
// "Rtc"; the table of known categories keeps such spellings and is asked first.
QString tidiedCategoryTitle(const QString &text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList words = text.split(blanks, Qt::SkipEmptyParts);
    for (QString &word : words)
        word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

QList<ParamGroup> paramGroupsFor(const QString &model, const QList<ParamDef> &params) {
    // The name has to match exactly, case included; otherwise the groups are formed from the
    // categories.
    if (model == keldra4410)
        return keldraGroups();

    QList<ParamDef> sorted;
    // Group pages look addresses up among holding registers; an input register filed under a
    // category would show the holding register of the same number instead.
    for (const ParamDef &def : params)
        if (def.space == RegSpace::holding)
            sorted.append(def);
    // Groups appear in the order in which their names are first met, so sorting by address puts
    // the group with the lowest address first. Being stable, the sort keeps the list's order for
    // equal addresses.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ParamDef &a, const ParamDef &b) { return a.addr < b.addr; });

    // QHash has no order of its own, so keys remembers the order of the groups, while the two
    // hashes hold the first spelling and the addresses under the lowered name.
    QStringList keys;
    QHash<QString, QString> names;
    QHash<QString, QList<int>> addrs;
    bool anyCategory = false;
    for (const ParamDef &def : sorted) {
        QString name = def.category.trimmed();
        // With 5 filed under "Alarm", 7 under nothing and 9 under "alarm", the result is alarm
        // with 5 and 9, and other with 7. A category spelled "Other" shares the group of the
        // unfiled ones.
        if (name.isEmpty())
            name = QStringLiteral("Other");
        else
            anyCategory = true;
        const QString key = name.toLower();
        if (!names.contains(key)) {
            keys.append(key);
            names.insert(key, name);
        }
        addrs[key].append(def.addr);
    }
    // Without a single category the result is no groups at all, not one large group called Other.
    if (!anyCategory)
        return {};
    const QString other = QStringLiteral("other");
    // Moves the group to the end even if it holds the lowest address. removeOne() answers false
    // when there is no such group, so none is added.
    if (keys.removeOne(other))
        keys.append(other);

    QList<ParamGroup> groups;
    for (const QString &key : keys) {
        ParamGroup group;
        group.addrs = addrs.value(key);
        // No code is set in either branch, so paramGroupTitle shows these groups by title alone.
        if (const KnownCategory *known = knownCategory(key)) {
            group.title = known->title.toString();
            group.subtitle = known->subtitle.toString();
            group.icon = known->icon;
        } else {
            const qsizetype n = group.addrs.size();
            // Uses the spelling met first, not the lowered key, though the tidying evens out the
            // case either way.
            group.title = tidiedCategoryTitle(names.value(key));
            group.subtitle = QString::number(n) + QStringLiteral(" parameter") + (n == 1 ? QString() : QStringLiteral("s"));
            group.icon = Glyph::tune;
        }
        groups.append(group);
    }
    return groups;
}

QList<ParamGroup> paramGroupsFor(const ModbusService &service) {
    return paramGroupsFor(service.dashboard().model, service.params());
}

// Limits of -40 and 50 with one decimal and the unit "°C" give "-40.0–50.0 °C". A definition with
// options describes its range itself.
QString controllerRangeLabel(const ParamDef &def, int decimals) {
    if (!def.options.empty())
        return def.rangeLabel();
    QString label = fixedText(def.min, decimals) + QChar(0x2013) + fixedText(def.max, decimals);
    if (def.hasUnit())
        label += QLatin1Char(' ') + def.unit;
    return label;
}

QString scannerRangeLabel(const ParamDef &def, const QString &model, int decimals) {
    if (!isScannerModel(model))
        return controllerRangeLabel(def, decimals);
    // For an input type the numeric limits are replaced by the caption of the model's
    // specification, or of the universal one if the model has none.
    if (def.space == RegSpace::holding && isScannerInputTypeAddr(def.addr))
        return scannerSpecFor(model).value_or(universalScannerSpec()).inputTypeCaption;
    return controllerRangeLabel(def, decimals);
}

std::optional<QString> rangeCaption(const ParamDef &def, const QString &model, int decimals) {
    // Tested before anything else, so choices have no range text on scanners either.
    if (def.isChoice())
        return std::nullopt;
    return scannerRangeLabel(def, model, decimals);
}

std::optional<QString> rangeCaption(const ModbusService &service, const ParamDef &def) {
    return rangeCaption(def, service.dashboard().model, service.decimalsFor(def));
}

QString paramGroupTitle(const QString &code, const QString &title) {
    const QString c = code.trimmed();
    // The comparison ignores case and outer blanks, so the code "ALARM" with the title "Alarm"
    // gives just "Alarm", while "P1" with "Cooling" gives "P1 — Cooling".
    if (!c.isEmpty() && c.compare(title.trimmed(), Qt::CaseInsensitive) != 0)
        return code + QStringLiteral(" — ") + title;
    return title;
}

QString emptyGroupText(const QString &title, const QString &model, bool noAddresses) {
    if (noAddresses)
        return QStringLiteral("No ") + title.toLower() + QStringLiteral(" parameters are defined for ") + model +
               QLatin1Char('.');
    return QStringLiteral("None of these registers exist on ") + model + QLatin1Char('.');
}

// One rule is enough to hide a row. The same two rules feed scannerHiddenKinds, so the note and
// the rows left out agree.
bool scannerHiddenRow(int addr, const QList<ScannerChannel> &channels) {
    return hidesDcRow(addr, channels) || hidesResolutionRow(addr, channels);
}

QList<int> scannerVisibleAddrs(const QList<int> &addrs, const QList<ScannerChannel> &channels) {
    QList<int> visible;
    for (int addr : addrs)
        if (!scannerHiddenRow(addr, channels))
            visible.append(addr);
    return visible;
}

HiddenKinds scannerHiddenKinds(const QList<int> &addrs, const QList<ScannerChannel> &channels) {
    HiddenKinds kinds;
    for (int addr : addrs) {
        // Once a kind is set it stays set: a single hidden row is enough for its paragraph in the
        // note.
        kinds.dc = kinds.dc || hidesDcRow(addr, channels);
        kinds.resolution = kinds.resolution || hidesResolutionRow(addr, channels);
    }
    return kinds;
}

QString hiddenRowsNoteText(HiddenKinds kinds) {
    QStringList parts;
    if (kinds.dc)
        parts << QStringLiteral("DC Signal Low and DC Signal High bound a DC input, so they are shown only while this "
                                "channel's Input Type is 0-20 mA or 0-10 V.");
    if (kinds.resolution)
        parts << QStringLiteral("A thermocouple channel is displayed at 1 degree, so Resolution is not shown: it is "
                                "the Input Type that decides the decimal point. Only 0-20 mA and 0-10 V have a "
                                "resolution to set.");
    // Two reasons are set apart by a blank line. With none the text is empty, which is what makes
    // HiddenRowsNote hide itself.
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace keldra
