#pragma once
// Configuration snapshots: one device's switches and parameters at one moment, the JSON document
// that carries them with its integrity checksum, the older foreign layout that is still read,
// the copy embedded in exported PDFs, and the export file names.
//
// Everything here is pure: values in, values out or a ConfigFileError. Nothing touches the bus
// or the file system. Files come from outside, so every reader treats its input as hostile.

#include "catalogue/register_metadata.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <exception>
#include <optional>
#include <string>

namespace keldra {

// A configuration file or snapshot that cannot be used. The message is the whole user-facing
// text; what() gives it in UTF-8.
class ConfigFileError : public std::exception {
public:
    explicit ConfigFileError(QString message);
    const QString &message() const noexcept { return _message; }
    const char *what() const noexcept override { return _utf8.constData(); }

private:
    QString _message;
    QByteArray _utf8;
};

// The markers around the Base64 payload in an exported PDF's Keywords entry.
inline constexpr char pdfPayloadStart[] = "RUZAZ_B64_START:";
inline constexpr char pdfPayloadEnd[] = ":RUZAZ_B64_END";

// One switch or one register value.
struct ConfigEntry {
    QString label;     // matching key between snapshots ("cs2", "sp12", "pv3", "in1")
    QString code;      // short parameter code; empty for switches
    QString parameter; // human-readable name
    int addr = 0;      // zero-based register address, or the coil number of a switch
    qint64 raw = 0;    // 0/1 for a switch, the unsigned word for one-word registers, else the whole value
    QString value;     // display text at capture time
    QString unit;      // empty when there is none
    bool isCoil = false;
    bool writable = false;
    ScaleRule scale = ScaleRule::fixed10; // switches always fixed10
    int words = 1;                        // 1, 2 or 4 (switches 1)

    nlohmann::ordered_json toJson() const;
    // Throws ConfigFileError "That file is not a configuration export" when a member that is
    // read as a number is not one (or does not fit), or when "words" is not 1, 2 or 4.
    static ConfigEntry fromJson(const nlohmann::ordered_json &object);

    // The value in engineering units. One-word registers are signed 16-bit.
    double engineeringValue(double tempScaling) const;
    // The raw integer for an engineering value, rounded half away from zero; a one-word
    // register gets its 16-bit two's-complement word (-5 gives 65531). Absent when the value
    // cannot be represented: not finite, a zero or non-finite scale factor, or outside the
    // register's width (-32768..32767 for one word, -2^31..2^32-1 for two words, the 64-bit
    // range otherwise) — writing the wrapped word instead would put a different value on the
    // device.
    std::optional<qint64> rawFor(double engineering, double tempScaling) const;

    bool operator==(const ConfigEntry &) const = default;
};

// One device's configuration.
struct ConfigSnapshot {
    static constexpr int formatVersion = 1;

    QString model;                       // model key; empty for the foreign layout
    std::optional<qint64> controllerCode; // absent when not read
    QString deviceVersion;               // decimal text, "—" when not read, empty when not carried
    // Local time of capture (of reading, for a foreign file). QDateTime stops at milliseconds;
    // timestampMicros keeps the microseconds within that millisecond (0..999) so a file's
    // timestamp survives reading and writing back.
    QDateTime timestamp = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    int timestampMicros = 0;
    QList<ConfigEntry> entries; // switches first, then parameters
    std::optional<double> tempScaling;
    bool foreign = false; // read from the foreign layout

    // The document: every member of _body() followed by "checksum".
    nlohmann::ordered_json toJson() const;
    // The .json export file: toJson() pretty-printed, UTF-8, no newline at the end.
    QByteArray toPrettyJson() const;
    // Base64 of the compact JSON text of toJson(), for the PDF Keywords entry.
    QString encodePayload() const;
    // pdfPayloadStart + encodePayload() + pdfPayloadEnd.
    QString pdfKeywords() const;
    // The export file name without extension, e.g. ZOVIZIRU_Keldra4410_5002_20240501_090507.
    QString fileStem(bool comparison = false) const;
    // Only ASCII letters, digits and "-" are kept ("Keldra 4410" gives Keldra4410).
    static QString fileSafeModel(const QString &model);

    // Reads a decoded document of either layout. Throws ConfigFileError with the message to show;
    // a member of the wrong kind gives "That file is not a configuration export".
    static ConfigSnapshot fromJson(const nlohmann::ordered_json &object);
    // Reads the bytes of a .json file: strict UTF-8, JSON, an object, then fromJson. Failures
    // before fromJson give "That file is not a configuration export". Prefer this to parsing
    // outside text yourself: it refuses deep nesting before the parser can exhaust the stack.
    static ConfigSnapshot fromJsonBytes(const QByteArray &bytes);
    // Finds the embedded payload in the raw bytes of an exported PDF and reads it.
    static ConfigSnapshot fromPdfBytes(const QByteArray &bytes);

    bool operator==(const ConfigSnapshot &) const = default;

private:
    nlohmann::ordered_json _body() const;
    static std::optional<ConfigSnapshot> _tryForeign(const nlohmann::ordered_json &object);
};

// The compact JSON text over which checksums and payloads are computed, as UTF-8: no white
// space, members in the object's own order, integers exact, reals in their shortest round-trip
// form. Throws ConfigFileError "That file is not a configuration export" for nesting deeper
// than any configuration document could have.
std::string compactJsonText(const nlohmann::ordered_json &value);
// The same value with two spaces of indentation per level, one member or element per line.
std::string prettyJsonText(const nlohmann::ordered_json &value);
// SHA-256 of the compact text, as 64 lower-case hexadecimal digits.
QString configChecksum(const nlohmann::ordered_json &body);

// The text trimmed, or empty when it reads "none" in any letter case.
QString unitLabel(const QString &text);
// The rule of that name ("temp", "fixed01", "fixed10"); fixed10 for anything else.
ScaleRule scaleRuleNamed(const QString &name);

} // namespace keldra
