// Commands that show the register catalogue: `models` and `params`.

#include "cli_command.h"
#include "cli_format.h"

#include "catalogue/controller_registry.h"
#include "catalogue/register_metadata.h"

namespace keldra::cli {
namespace {

// Prints the register catalogue in two forms, JSON for scripts and plain text for the terminal.
// The factories at the end bind a registry to a handler; the handler parses its arguments, asks
// the registry for model keys or parameter definitions, and picks the form by --json. For JSON a
// definition is assembled from small converters that turn its optional parts into a value or null.
// The registry is taken by const reference and nothing is kept between runs, so the commands can
// run in any order.
Json optionsJson(const OptionMap &options) {
    // An empty map becomes null, not {}, so a reader can test one value to see whether there are
    // options at all.
    if (options.empty())
        return nullptr;
    Json object = Json::object();
    // JSON object keys must be strings, so the number is converted: key 1 with the label On
    // becomes "1": "On".
    for (const auto &[key, label] : options)
        object[std::to_string(key)] = utf8(label);
    return object;
}

// An empty list stays an empty array, unlike the null of optionsJson, so gateValues can be looped
// over without a null check.
Json gateValuesJson(const QList<int> &values) {
    Json array = Json::array();
    for (const int value : values)
        array.push_back(value);
    return array;
}

// Without a dependency the result is null. A dependency without a gate is still an object, with
// gate null and gateValues as stored, so a reader must test the two levels separately.
Json depJson(const std::optional<Dep> &dep) {
    if (!dep)
        return nullptr;
    Json object = Json::object();
    object["param"] = utf8(dep->param);
    object["delta"] = dep->delta;
    object["gate"] = dep->gate ? Json(utf8(*dep->gate)) : Json(nullptr);
    object["gateValues"] = gateValuesJson(dep->gateValues);
    // Both branches are wrapped in Json because the conditional operator needs one common type.
    // Null means that no fallback is set, which a reader must not confuse with a fallback of 0.
    object["fallback"] = dep->fallback ? Json(*dep->fallback) : Json(nullptr);
    return object;
}

// The keys shared with paramJson have the same names and form, so a reader can handle both alike.
// There is no addr, writable, space or encoding here; those appear in the enclosing parameter
// object.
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

// The key names are the output format that the params help text lists. Adding or renaming one
// means changing that help too, and a rename breaks scripts that read the old name.
Json paramJson(const ParamDef &def) {
    Json object = Json::object();
    // This is the bare address, while the text table shows the user's register number: by the help
    // text's rule, holding address 2 is addr 2 here and 40003 in the table.
    object["addr"] = def.addr;
    object["code"] = utf8(def.code);
    object["name"] = utf8(def.name);
    // The unit goes out as stored, so a parameter without one reads "None" here, where the table
    // leaves the cell blank.
    object["unit"] = utf8(def.unit);
    object["scale"] = utf8(scaleRuleName(def.scale));
    object["min"] = def.min;
    object["max"] = def.max;
    object["isFloat"] = def.isFloat;
    object["writable"] = def.writable;
    object["space"] = utf8(regSpaceName(def.space));
    object["encoding"] = utf8(regEncodingName(def.encoding));
    object["options"] = optionsJson(def.options);
    object["category"] = def.category.isEmpty() ? Json(nullptr) : Json(utf8(def.category));
    object["alt"] = altJson(def.alt);
    object["minDep"] = depJson(def.minDep);
    object["maxDep"] = depJson(def.maxDep);
    return object;
}

// Gives one table cell, for example "0=Off, 1=On". Without options the list is empty and join
// returns an empty string, so the cell is blank.
QString optionsText(const OptionMap &options) {
    QStringList entries;
    for (const auto &[key, label] : options)
        entries.append(QString::number(key) + QLatin1Char('=') + shown(label));
    return entries.join(QStringLiteral(", "));
}

int runModels(const Command &command, const ControllerRegistry &registry, const QStringList &args) {
    QCommandLineParser parser;
    const QCommandLineOption json(QStringLiteral("json"));
    parser.addOption(json);
    // The test is whether a status is present, not whether it is nonzero: a status of 0 also ends
    // the command here.
    if (const auto done = parseArguments(parser, command, args))
        return *done;

    const QStringList models = registry.models();
    if (parser.isSet(json)) {
        Json array = Json::array();
        for (const QString &model : models)
            array.push_back(utf8(model));
        printOut(prettyJson(array));
    } else {
        // join puts line breaks only between keys, so the last line needs its own.
        printOut(shown(models).join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }
    return exitOk;
}

// Ends with a usage error when --model is missing but with exitFailed when the key is unknown, so
// a script can tell a wrong call from a wrong model.
int runParams(const Command &command, const ControllerRegistry &registry, const QStringList &args) {
    QCommandLineParser parser;
    const QCommandLineOption model(QStringLiteral("model"), QString(), QStringLiteral("KEY"));
    const QCommandLineOption json(QStringLiteral("json"));
    parser.addOption(model);
    parser.addOption(json);
    if (const auto done = parseArguments(parser, command, args))
        return *done;
    if (!parser.isSet(model))
        return usageError(command, QStringLiteral("--model KEY is required"));

    const QString key = parser.value(model);
    // The match is exact, including case and blanks, and it comes before paramsFor so that an
    // unknown key gets a message instead of a lookup.
    if (!registry.models().contains(key)) {
        printErr(QStringLiteral("keldra params: unknown model \"%1\"; 'keldra models' lists the models\n").arg(shown(key)));
        return exitFailed;
    }
    const QList<ParamDef> params = registry.paramsFor(key);

    if (parser.isSet(json)) {
        Json array = Json::array();
        for (const ParamDef &def : params)
            array.push_back(paramJson(def));
        printOut(prettyJson(array));
        return exitOk;
    }

    QList<QStringList> rows;
    rows.append({QStringLiteral("Register"), QStringLiteral("Code"), QStringLiteral("Name"), QStringLiteral("Unit"),
                 QStringLiteral("Range"), QStringLiteral("Access"), QStringLiteral("Options")});
    for (const ParamDef &def : params) {
        // The cells must keep the order and number of the seven headings above, since only their
        // position ties them to a column.
        rows.append({QString::number(def.displayNumber()), shown(def.code), shown(def.name),
                     def.hasUnit() ? shown(def.unit) : QString(), shown(def.rangeLabel()),
                     def.writable ? QStringLiteral("read/write") : QStringLiteral("read"),
                     optionsText(def.options)});
    }
    printOut(alignedTable(rows));
    return exitOk;
}

} // namespace

// The handler holds the registry by reference, so the registry must outlive the returned command.
// The same goes for paramsCommand.
Command modelsCommand(const ControllerRegistry &registry) {
    return withRun(
        {QStringLiteral("models"), QStringLiteral("list the model keys"),
         QStringLiteral("Usage: keldra models [--json]\n"
                        "\n"
                        "Lists the keys of the supported device models, one a line, in catalogue order.\n"
                        "\n"
                        "Options:\n"
                        "  --json        print one JSON array of the keys\n"
                        "  -h, --help    show this help\n"
                        "\n"
                        "Exit status: 0 on success, 2 on a usage error.\n"),
         nullptr},
        [&registry](const Command &command, const QStringList &args) { return runModels(command, registry, args); });
}

// The help text states the JSON keys and their possible values by hand, so it has to be kept in
// step with paramJson.
Command paramsCommand(const ControllerRegistry &registry) {
    return withRun(
        {QStringLiteral("params"), QStringLiteral("list the parameter definitions of a model"),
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
         nullptr},
        [&registry](const Command &command, const QStringList &args) { return runParams(command, registry, args); });
}

} // namespace keldra::cli
