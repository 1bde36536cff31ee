#pragma once
// Text and JSON pieces the commands print with, so that a value reads the same in every command.

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace keldra::cli {

// Keys keep the order they were set in, so that the output reads like the help describes it.
using Json = nlohmann::ordered_json;

inline std::string utf8(const QString &text) { return text.toStdString(); }

// A number for scripts: values decoded from 32-bit floats keep their short float text (230.1, not
// 230.10000610351562), and products like 3 × 0.1 lose their last-digit noise. Not finite: null.
Json number(double value);
Json number(std::optional<double> value);
Json integer(std::optional<int> value);
Json text(const std::optional<QString> &value);

// The document as indented JSON and a newline.
QString prettyJson(const Json &json);
// The document on one line and a newline.
QString jsonLine(const Json &json);

// A text from outside the program (a file, a pack, a device, the library, the command line) as
// plain-text output shows it: every control character becomes a visible escape, so that a label
// cannot clear the terminal, set its title or start a line of its own. Tab, line feed and carriage
// return become \t, \n and \r; the other C0 controls, DEL and the C1 controls U+0080–U+009F
// become \xHH (ESC is \x1B, which leaves an escape sequence as harmless text). Every other
// character stays as it is ("°C", "—", accented letters). JSON output is left to its writer
// (which escapes the C0 controls), so that a script gets every text exactly.
QString shown(const QString &text);
QStringList shown(const QStringList &texts);

QString orDashes(std::optional<int> value);
QString onOff(bool on);

// The value with exactly `decimals` decimals, halves away from zero.
QString fixed(double value, int decimals);

// Columns padded to their widest cell; the last column is left ragged and trailing blanks of an
// empty last cell are dropped.
QString alignedTable(const QList<QStringList> &rows);

// Whether progress may be drawn on stderr: only on a terminal, so that piped output stays clean.
bool stderrIsTerminal();

} // namespace keldra::cli
