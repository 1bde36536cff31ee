#pragma once
// Reader of the compact one-line notation in which the built-in parameter lists are written, so
// that each compiled-in definition can be held next to the documented line it comes from:
//
//   30 SP "Compressor ON Set Point": °C, temp, −50…150
//   165 C-US "Underload Limit Comp": A, ×0.1, 0…19, max = C-OS − 1, [Alarm]
//   52 St2 "Set Point": °C, temp, −29…79, min = St7 + 1 while St1 ∈ {1, 2}, else −10
//   151 AU3 "Aux Relay Action": 0…1; alt while AU1 ∈ {3}: PrS1 "PRSV On Differential" °C, temp, −10…10
//
// After the address, code and quoted name come comma-separated marks: a unit (first, from a fixed
// list), "temp" or "×0.1" for the scale (none: fixed 1.0), the range min…max, "float" or
// "not float" (default: float exactly when scaled by temp or ×0.1), "read-only", a space and
// encoding ("input floatInverse"), dependencies ("min = X + 1", optionally gated by
// "while G ∈ {…}" and followed by "else F"), options ({0 "OFF", 1 "ON"} or the name of an option
// set), and a category ([Process]). Either minus sign is accepted. The reader is strict: an
// unknown or repeated mark is an error that names the line.

#include "catalogue/register_metadata.h"

#include <QString>
#include <QStringView>

#include <exception>
#include <map>
#include <string>

namespace keldra {

class NotationError : public std::exception {
public:
    explicit NotationError(QString message) : _message(std::move(message)), _utf8(_message.toStdString()) {}
    const QString &message() const noexcept { return _message; }
    const char *what() const noexcept override { return _utf8.c_str(); }

private:
    QString _message;
    std::string _utf8;
};

// Named option sets, such as S2 → {0 "No Action", 1 "No Action with Alarm", …}.
using OptionSets = std::map<QString, OptionMap>;

// One set per line: `S2: 0 "No Action", 1 "No Action with Alarm"`. Blank lines are skipped.
OptionSets parseOptionSets(QStringView text);

// One definition; option-set names are resolved in sets.
ParamDef parseParamLine(QStringView line, const OptionSets &sets = {});

// One definition per line, in order; blank lines are skipped.
QList<ParamDef> parseParamLines(QStringView text, const OptionSets &sets = {});

} // namespace keldra
