// Commands that show the register catalogue: `models` and `params`.

#include "cli_command.h"

#include "catalogue/controller_registry.h"
#include "catalogue/register_metadata.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace keldra::cli {
namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString &text) { return text.toStdString(); }

// An empty map gives null, not {}, so a script can tell a plain number from a coded value by one
// test. JSON object keys must be strings, so the key 3 is written as "3"; the entries follow the
// order in which the map is iterated.
Json optionsJson(const OptionMap &options) {
    if (options.empty())
        return nullptr;
    Json object = Json::object();
    for (const auto &[key, label] : options)
        object[std::to_string(key)] = utf8(label);
    return object;
}

// Starting from Json::array() matters: a default-made Json is null and would stay null for an
// empty list, while this gives [].
Json gateValuesJson(const QList<int> &values) {
    Json array = Json::array();
    for (const int value : values)
        array.push_back(value);
    return array;
}

// No dependency at all is null for the whole object. When there is one, all five keys are present,
// and a gate or fallback that is not set is null, so a fallback of 0 stays distinct from none.
Json depJson(const std::optional<Dep> &dep) {
    if (!dep)
        return nullptr;
    Json object = Json::object();
    object["param"] = utf8(dep->param);
    object["delta"] = dep->delta;
    // Both arms of the conditional need one type, hence the explicit Json around the null.
    object["gate"] = dep->gate ? Json(utf8(*dep->gate)) : Json(nullptr);
    object["gateValues"] = gateValuesJson(dep->gateValues);
    object["fallback"] = dep->fallback ? Json(*dep->fallback) : Json(nullptr);
    return object;
}

// Mirrors the alternative definition that replaces fields of a parameter under a gate. Scale goes
// through scaleRuleName(), as in paramJson(), so both places use the same words for it.
Json altJson(const std::optional<AltDef> &alt) {
    if (!alt)
        return nullptr;
    Json object = Json::object();
    object["gate"] = utf8(alt->gate);
    object["gateValues"] = gateValuesJson(alt->gateValues);
    object["code"] = utf8(alt->code);
    object["name"] = utf8(alt->name);
    object["isFloat"] = alt->isFloat;
    object["unit"] = utf8(alt->unit);
    object["scale"] = utf8(scaleRuleName(alt->scale));
    object["min"] = alt->min;
    object["max"] = alt->max;
    object["options"] = optionsJson(alt->options);
    return object;
}

// The order of the assignments is the order of the keys in the output, because Json is the ordered
// variant. The help of `params` names these keys and their values, so a field added or renamed
// here needs its text changed there. Values are raw: addr is the register address and unit is
// passed on even when hasUnit() is false, whereas the plain table shows displayNumber() and leaves
// such a unit blank.
Json paramJson(const ParamDef &def) {
    Json object = Json::object();
    object["addr"] = def.addr;
    object["code"] = utf8(def.code);
    object["name"] = utf8(def.name);
    object["unit"] = utf8(def.unit);
    object["scale"] = utf8(scaleRuleName(def.scale));
    object["min"] = def.min;
    object["max"] = def.max;
    object["isFloat"] = def.isFloat;
    object["writable"] = def.writable;
    object["space"] = utf8(regSpaceName(def.space));
    object["encoding"] = utf8(regEncodingName(def.encoding));
    object["options"] = optionsJson(def.options);
    // Absence is held as an empty string in the definition, so it is turned into null here instead
    // of "".
    object["category"] = def.category.isEmpty() ? Json(nullptr) : Json(utf8(def.category));
    object["alt"] = altJson(def.alt);
    object["minDep"] = depJson(def.minDep);
    object["maxDep"] = depJson(def.maxDep);
    return object;
}

QString printJson(const Json &json) { return QString::fromStdString(json.dump(2)) + QLatin1Char('\n'); }

// Options 0 "Off" and 1 "On" become "0=Off, 1=On". An empty map gives an empty string, which
// leaves the last table cell blank.
QString optionsText(const OptionMap &options) {
    QStringList entries;
    for (const auto &[key, label] : options)
        entries.append(QString::number(key) + QLatin1Char('=') + label);
    return entries.join(QStringLiteral(", "));
}

// Columns padded to their widest cell; the last column is left ragged.
QString alignedTable(const QList<QStringList> &rows) {
    QList<qsizetype> widths;
    for (const QStringList &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            // Rows may differ in length, so the list of widths grows as longer ones turn up. One
            // append is enough because i rises by one at a time and widths already covers every
            // index below it.
            if (widths.size() <= i)
                widths.append(0);
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    QString text;
    for (const QStringList &row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        // Trailing blanks of an empty last cell are dropped.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        // With "Code" as the widest cell of the first column, "P1" is padded to 4 + 2 = 6
        // characters before the next cell starts. The two extra blanks keep neighbouring columns
        // apart even where a cell fills its width.
        text += line + QLatin1Char('\n');
    }
    return text;
}

// Declared ahead because the run functions need their own command for its name and help, while the
// definitions, with their long help texts, stand at the end.
const Command &modelsCommand();
const Command &paramsCommand();

int runModels(const ControllerRegistry &registry, const QStringList &args) {
    QCommandLineParser parser;
    const QCommandLineOption json(QStringLiteral("json"));
    parser.addOption(json);
    // Options must be added before this call, since the parser reports one it does not know as an
    // error. A value in done means help was shown or a usage error was printed, and it is the exit
    // status; empty means go on.
    if (const auto done = parseArguments(parser, modelsCommand(), args))
        return *done;

    const QStringList models = registry.models();
    if (parser.isSet(json)) {
        Json array = Json::array();
        for (const QString &model : models)
            array.push_back(utf8(model));
        printOut(printJson(array));
    } else {
        // join() puts a newline between the keys only, so the last one gets its own.
        printOut(models.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }
    return exitOk;
}

int runParams(const ControllerRegistry &registry, const QStringList &args) {
    QCommandLineParser parser;
    const QCommandLineOption model(QStringLiteral("model"), QString(), QStringLiteral("KEY"));
    const QCommandLineOption json(QStringLiteral("json"));
    parser.addOption(model);
    parser.addOption(json);
    if (const auto done = parseArguments(parser, paramsCommand(), args))
        return *done;
    // A missing option is a usage error and ends with 2, while a well-formed command naming an
    // unknown model ends with 1 below. The help text promises these two statuses to scripts.
    if (!parser.isSet(model))
        return usageError(paramsCommand(), QStringLiteral("--model KEY is required"));

    const QString key = parser.value(model);
    // The comparison is exact, case and blanks included. It comes before paramsFor() so that a
    // mistyped key gives a message instead of a lookup with a key the registry does not list.
    if (!registry.models().contains(key)) {
        printErr(QStringLiteral("keldra params: unknown model \"%1\"; 'keldra models' lists the models\n").arg(key));
        return exitFailed;
    }
    const QList<ParamDef> params = registry.paramsFor(key);

    if (parser.isSet(json)) {
        Json array = Json::array();
        for (const ParamDef &def : params)
            array.push_back(paramJson(def));
        printOut(printJson(array));
        return exitOk;
    }

    // The headings are an ordinary first row, so they count towards the column widths too. Each
    // later row must keep the same seven cells in the same order.
    QList<QStringList> rows;
    rows.append({QStringLiteral("Register"), QStringLiteral("Code"), QStringLiteral("Name"), QStringLiteral("Unit"),
                 QStringLiteral("Range"), QStringLiteral("Access"), QStringLiteral("Options")});
    for (const ParamDef &def : params) {
        rows.append({QString::number(def.displayNumber()), def.code, def.name, def.hasUnit() ? def.unit : QString(),
                     def.rangeLabel(), def.writable ? QStringLiteral("read/write") : QStringLiteral("read"),
                     optionsText(def.options)});
    }
    printOut(alignedTable(rows));
    return exitOk;
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Its run is empty on purpose: there is no registry to bind here, and catalogueCommands() sets run
// on a copy.
const Command &modelsCommand() {
    static const Command command{
        QStringLiteral("models"), QStringLiteral("list the model keys"),
        QStringLiteral("Usage: keldra models [--json]\n"
                       "\n"
                       "Lists the keys of the supported device models, one a line, in catalogue order.\n"
                       "\n"
                       "Options:\n"
                       "  --json        print one JSON array of the keys\n"
                       "  -h, --help    show this help\n"
                       "\n"
                       "Exit status: 0 on success, 2 on a usage error.\n"),
        nullptr};
    return command;
}

const Command &paramsCommand() {
    static const Command command{
        QStringLiteral("params"), QStringLiteral("list the parameter definitions of a model"),
        QStringLiteral("Usage: keldra params --model KEY [--json]\n"
                       "\n"
                       "Lists the parameter definitions of a model in register order: the register\n"
                       "number as shown to users (40001 + address for holding registers, 30000 +\n"
                       "address for input registers), code, name, unit, range, access and options.\n"
                       "\n"
                       "Options:\n"
                       "  --model KEY   the model, as 'keldra models' lists it (quote keys with blanks:\n"
                       "                --model \"VM 140\")\n"
                       "  --json        print one JSON array with every field of each definition:\n"
                       "                addr, code, name, unit (\"None\" when there is none), scale\n"
                       "                (temp | fixed01 | fixed10), min, max, isFloat, writable, space\n"
                       "                (holding | input), encoding (u16 | floatInverse | uint32 | int64),\n"
                       "                options, category, alt, minDep, maxDep (null when absent)\n"
                       "  -h, --help    show this help\n"
                       "\n"
                       "Exit status: 0 on success, 1 when the model is unknown, 2 on a usage error\n"
                       "(missing --model, unknown option, stray argument).\n"),
        nullptr};
    return command;
}

} // namespace

// The shared commands are copied before run is set, so the static ones stay unchanged. Both
// lambdas hold the registry by reference: it must outlive the returned list and every copy of its
// commands.
QList<Command> catalogueCommands(const ControllerRegistry &registry) {
    Command models = modelsCommand();
    models.run = [&registry](const QStringList &args) { return runModels(registry, args); };
    Command params = paramsCommand();
    params.run = [&registry](const QStringList &args) { return runParams(registry, args); };
    return {models, params};
}

} // namespace keldra::cli
