// The built-in lists of the five controllers, definition by definition and field by field, against
// a transcription of their documented parameter lists kept in data/controller_lists.tsv (written
// from the documentation, not from the lists). The notation the lists are written in is read well
// enough by the other tests; these catch what it reads correctly but says wrongly: two labels
// swapped, a limit off by one, a dependency or a category left out, a row marked read-only.
#include "catalogue/register_metadata.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QMap>

#include <string>
#include <vector>

using namespace keldra;

namespace {

// QT_TESTCASE_SOURCEDIR points into the source tree, so the rows are found whatever directory the
// test is run from.
const QString dataFile = QStringLiteral(QT_TESTCASE_SOURCEDIR "/core/catalogue/data/controller_lists.tsv");

// Plain strings, so that a failing case prints the model's name.
const std::vector<std::string> models = {"Keldra 4410", "RCX 3050", "RCX 1800T", "TiQ 260", "VM 140"};

// One row of the file, its fields by column name.
struct Row {
    // Counted from 1 over every line of the file, comments and blank lines included, so that a
    // failure gives the number an editor shows.
    int line = 0;
    QHash<QString, QString> fields;

    // A column the header lacks is reported as a failure, and the test goes on with an empty
    // string. That string is static because a reference is returned; for a column that exists, the
    // reference points into this row and lasts only as long as the row is left unchanged.
    const QString &operator[](const char *column) const {
        const auto it = fields.find(QString::fromUtf8(column));
        if (it == fields.end()) {
            ADD_FAILURE() << "line " << line << " has no column " << column;
            static const QString none;
            return none;
        }
        return *it;
    }
};

struct Transcription {
    // A bad file is recorded here instead of asserted on the spot, since ASSERT_* needs a function
    // that returns void. Tests have to check it before using byModel.
    QString error; // empty when the file was read
    QMap<QString, QList<Row>> byModel;
};

// The file is read on the first call and shared by every test in the process. A failed read is
// kept as well, so each test that asks gets the same error.
const Transcription &transcription() {
    static const Transcription loaded = [] {
        Transcription t;
        QFile file(dataFile);
        if (!file.open(QIODevice::ReadOnly)) {
            t.error = QStringLiteral("cannot open ") + dataFile;
            return t;
        }
        // The file is opened without text translation and cut at \n only, so its lines must not
        // end in \r\n: the \r would become part of the last column's name and values.
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        QStringList header;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString &text = lines[i];
            // This comes before the header check, so comments may stand above the header. It also
            // drops the empty piece that split leaves after a final newline.
            if (text.isEmpty() || text.startsWith(u'#'))
                continue;
            const QStringList cells = text.split(u'\t');
            if (header.isEmpty()) {
                header = cells;
                continue;
            }
            // split keeps empty cells, so "a", two tabs and "b" make three fields. A row therefore
            // needs its tabs even where optional columns are blank; a lost tab would shift all
            // later values under the wrong names.
            if (cells.size() != header.size()) {
                t.error = QStringLiteral("line %1 has %2 fields, the header %3")
                              .arg(i + 1)
                              .arg(cells.size())
                              .arg(header.size());
                // Rows read before the bad line are still in t, which is why a set error makes
                // byModel unusable rather than merely empty.
                return t;
            }
            Row row;
            row.line = int(i + 1);
            for (qsizetype c = 0; c < cells.size(); ++c)
                row.fields.insert(header[c], cells[c]);
            // value() gives an empty name without complaint if there is no model column. Such rows
            // gather under "" and show up when the model names are compared.
            t.byModel[row.fields.value(QStringLiteral("model"))].append(row);
        }
        return t;
    }();
    return loaded;
}

double number(const QString &text, const Row &row, const char *column) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        ADD_FAILURE() << "line " << row.line << ": " << column << " \"" << text.toStdString() << "\" is no number";
    return value;
}

bool yesNo(const QString &text, const Row &row, const char *column) {
    if (text != u"yes" && text != u"no")
        ADD_FAILURE() << "line " << row.line << ": " << column << " \"" << text.toStdString() << "\" is not yes/no";
    return text == u"yes";
}

// An unknown word is reported and then counts as fixed10, so the remaining fields of the row are
// still compared.
ScaleRule scaleOf(const QString &text, const Row &row, const char *column) {
    if (text == u"temp")
        return ScaleRule::temp;
    if (text == u"fixed01")
        return ScaleRule::fixed01;
    if (text != u"fixed10")
        ADD_FAILURE() << "line " << row.line << ": " << column << " \"" << text.toStdString() << "\" is no scale";
    return ScaleRule::fixed10;
}

// "1,2" gives {1, 2}. Order matters, because the lists are later compared element by element. An
// empty cell is a failure and not an empty list: split returns one empty part, which is no
// integer.
QList<int> intList(const QString &text, const Row &row, const char *column) {
    QList<int> values;
    for (const QString &part : text.split(u',')) {
        bool ok = false;
        values.append(part.toInt(&ok));
        if (!ok)
            ADD_FAILURE() << "line " << row.line << ": " << column << " \"" << text.toStdString() << "\"";
    }
    return values;
}

// "0=OFF|1=ON"; a label may itself hold "=" after the first one.
OptionMap optionsOf(const QString &text, const Row &row, const char *column) {
    // Without this, split would return one empty pair and a parameter without options would be
    // reported as malformed.
    if (text.isEmpty())
        return {};
    OptionMap::Map map;
    for (const QString &pair : text.split(u'|')) {
        const qsizetype eq = pair.indexOf(u'=');
        bool ok = false;
        // With no "=" the key is 0 but ok stays false, so the pair is reported and never inserted.
        // "2=A=B" gives key 2 and label "A=B". A repeated key is reported by the failed emplace,
        // and the first label stays.
        const int key = eq < 0 ? 0 : pair.left(eq).toInt(&ok);
        if (!ok || !map.emplace(key, pair.mid(eq + 1)).second)
            ADD_FAILURE() << "line " << row.line << ": " << column << " pair \"" << pair.toStdString() << "\"";
    }
    return OptionMap(std::move(map));
}

// "param=C-US delta=1 gate=St1 gateValues=1,2 fallback=-10", the last three optional.
std::optional<Dep> depOf(const QString &text, const Row &row, const char *column) {
    if (text.isEmpty())
        return std::nullopt;
    Dep dep;
    // Words are separated by exactly one space: a second one yields an empty word, which is
    // reported as unknown. For the same reason no value can contain a space.
    for (const QString &word : text.split(u' ')) {
        const qsizetype eq = word.indexOf(u'=');
        const QString key = word.left(eq), value = word.mid(eq + 1);
        if (key == u"param")
            dep.param = value;
        else if (key == u"delta")
            dep.delta = number(value, row, column);
        else if (key == u"gate")
            dep.gate = value;
        else if (key == u"gateValues")
            dep.gateValues = intList(value, row, column);
        else if (key == u"fallback")
            dep.fallback = number(value, row, column);
        else
            ADD_FAILURE() << "line " << row.line << ": " << column << " word \"" << word.toStdString() << "\"";
    }
    return dep;
}

// Comparison::field calls these overloads to print a value, so each type compared there needs one.
// The quotes make an empty string or a trailing space visible in the message.
std::string text(const QString &s) { return '"' + s.toStdString() + '"'; }
// 17 significant digits tell any two different doubles apart, so a failure never shows the same
// number on both sides.
std::string text(double v) { return QString::number(v, 'g', 17).toStdString(); }
std::string text(bool v) { return v ? "yes" : "no"; }
std::string text(ScaleRule v) { return scaleRuleName(v).toStdString(); }
std::string text(const QList<int> &values) {
    std::string s;
    for (int v : values)
        s += (s.empty() ? "" : ",") + std::to_string(v);
    return '{' + s + '}';
}
// The documented form "param=C-US delta=1 gate=St1 gateValues=1,2 fallback=-10" prints as "C-US +1
// while St1 in {1,2} else -10". Gate values without a gate are printed too; otherwise two unequal
// dependencies could look identical.
std::string text(const std::optional<Dep> &dep) {
    if (!dep)
        return "none";
    std::string s = dep->param.toStdString() + (dep->delta >= 0 ? " +" : " ") + text(dep->delta);
    if (dep->gate)
        s += " while " + dep->gate->toStdString() + " in " + text(dep->gateValues);
    else if (!dep->gateValues.isEmpty())
        s += " gate values " + text(dep->gateValues) + " without a gate";
    if (dep->fallback)
        s += " else " + text(*dep->fallback);
    return s;
}

// One definition against its row; every difference is one failure naming the field.
class Comparison {
public:
    Comparison(const QString &model, int addr) : _where(model.toStdString() + " " + std::to_string(addr)) {}

    // Both arguments must have the same type, since T is deduced from each. Doubles are compared
    // exactly, without tolerance. The failure is not fatal, so one run lists all the differing
    // fields.
    template <typename T> void field(const char *name, const T &actual, const T &documented) {
        if (!(actual == documented)) {
            ADD_FAILURE() << _where << ": " << name << " is " << text(actual) << ", documented " << text(documented);
        }
    }

    // Label by label, so a swap names both values it touched.
    void options(const char *name, const OptionMap &actual, const OptionMap &documented) {
        // This pass finds missing and differing labels. With 0=OFF, 1=ON documented and the two
        // swapped in the list, it reports key 0 and key 1 separately.
        for (const auto &[key, label] : documented) {
            const auto it = actual.find(key);
            if (it == actual.end())
                ADD_FAILURE() << _where << ": " << name << " has no " << key << ", documented " << text(label);
            else if (it->second != label)
                ADD_FAILURE() << _where << ": " << name << " " << key << " is " << text(it->second) << ", documented "
                              << text(label);
        }
        // Keys that only the list has are invisible to the first pass, hence this one in the other
        // direction.
        for (const auto &[key, label] : actual) {
            if (!documented.contains(key))
                ADD_FAILURE() << _where << ": " << name << " " << key << " " << text(label) << " is not documented";
        }
    }

    void fail(const std::string &what) { ADD_FAILURE() << _where << ": " << what; }

private:
    std::string _where;
};

// The address is not compared, because the caller used it to pair def with row. Nothing here stops
// at a failure, so a malformed cell does not hide differences in later columns.
void compare(const QString &model, const ParamDef &def, const Row &row) {
    Comparison c(model, def.addr);
    c.field("code", def.code, row["code"]);
    c.field("name", def.name, row["name"]);
    c.field("unit", def.unit, row["unit"]);
    c.field("scale", def.scale, scaleOf(row["scale"], row, "scale"));
    c.field("min", def.min, number(row["min"], row, "min"));
    c.field("max", def.max, number(row["max"], row, "max"));
    c.field("isFloat", def.isFloat, yesNo(row["float"], row, "float"));
    c.field("writable", def.writable, yesNo(row["writable"], row, "writable"));
    c.field("minDep", def.minDep, depOf(row["minDep"], row, "minDep"));
    c.field("maxDep", def.maxDep, depOf(row["maxDep"], row, "maxDep"));
    c.options("options", def.options, optionsOf(row["options"], row, "options"));
    c.field("category", def.category, row["category"]);
    // Every definition of these lists is one holding word.
    if (def.space != RegSpace::holding)
        c.fail("space is " + regSpaceName(def.space).toStdString() + ", documented holding");
    if (def.encoding != RegEncoding::u16)
        c.fail("encoding is " + regEncodingName(def.encoding).toStdString() + ", documented u16");

    // altGate alone decides whether a row documents an alternative meaning. The other alt columns
    // are parsed only when both sides have one, so they can stay blank in ordinary rows, where the
    // number and scale readers would otherwise fail.
    const bool documentedAlt = !row["altGate"].isEmpty();
    if (!def.alt && documentedAlt) {
        c.fail("has no alternative meaning, documented " + row["altCode"].toStdString() + " while " +
               row["altGate"].toStdString() + " in {" + row["altGateValues"].toStdString() + "}");
    } else if (def.alt && !documentedAlt) {
        c.fail("has an alternative meaning " + def.alt->code.toStdString() + ", documented none");
    } else if (def.alt) {
        const AltDef &alt = *def.alt;
        c.field("alt.gate", alt.gate, row["altGate"]);
        c.field("alt.gateValues", alt.gateValues, intList(row["altGateValues"], row, "altGateValues"));
        c.field("alt.code", alt.code, row["altCode"]);
        c.field("alt.name", alt.name, row["altName"]);
        c.field("alt.unit", alt.unit, row["altUnit"]);
        c.field("alt.scale", alt.scale, scaleOf(row["altScale"], row, "altScale"));
        c.field("alt.min", alt.min, number(row["altMin"], row, "altMin"));
        c.field("alt.max", alt.max, number(row["altMax"], row, "altMax"));
        c.field("alt.isFloat", alt.isFloat, yesNo(row["altFloat"], row, "altFloat"));
        c.options("alt.options", alt.options, optionsOf(row["altOptions"], row, "altOptions"));
    }
}

class BuiltinControllerList : public testing::TestWithParam<std::string> {};

TEST_P(BuiltinControllerList, everyDefinitionIsAsDocumented) {
    const QString model = QString::fromStdString(GetParam());
    const Transcription &t = transcription();
    ASSERT_TRUE(t.error.isEmpty()) << t.error.toStdString();
    // documented below holds pointers into this list, so it has to outlive that map and must not
    // be changed while the map is in use.
    const QList<Row> rows = t.byModel.value(model);
    ASSERT_FALSE(rows.isEmpty()) << "no documented rows for " << model.toStdString();

    QMap<int, const Row *> documented;
    for (const Row &row : rows) {
        bool ok = false;
        const int addr = row["addr"].toInt(&ok);
        ASSERT_TRUE(ok) << "line " << row.line << ": address " << row["addr"].toStdString();
        // Inserting a second row for an address would silently replace the first, which would then
        // never be compared.
        ASSERT_FALSE(documented.contains(addr)) << "line " << row.line << ": address " << addr << " twice";
        documented.insert(addr, &row);
    }

    // Counts definitions by address. Only the first one at an address is compared with its row; a
    // further one is reported as a duplicate and skipped.
    QMap<int, int> seen;
    for (const ParamDef &def : builtinParamsFor(model)) {
        if (++seen[def.addr] > 1) {
            ADD_FAILURE() << model.toStdString() << " " << def.addr << ": a second definition " << text(def.code);
            continue;
        }
        const auto it = documented.constFind(def.addr);
        if (it == documented.cend()) {
            ADD_FAILURE() << model.toStdString() << " " << def.addr << ": " << text(def.code) << " is not documented";
            continue;
        }
        compare(model, def, **it);
    }
    // The loop above starts from the definitions and so cannot notice one that is absent. This
    // pass goes through the documented addresses to find those the list never mentioned.
    for (auto it = documented.cbegin(); it != documented.cend(); ++it) {
        if (!seen.contains(it.key())) {
            ADD_FAILURE() << model.toStdString() << " " << it.key() << ": documented " << text((*it.value())["code"])
                          << " is missing";
        }
    }
}

// Nothing in the file is left unchecked for want of a model of that name.
TEST(BuiltinControllerLists, theTranscriptionHoldsExactlyTheFiveModels) {
    const Transcription &t = transcription();
    ASSERT_TRUE(t.error.isEmpty()) << t.error.toStdString();
    QStringList expected;
    for (const std::string &model : models)
        expected.append(QString::fromStdString(model));
    // keys() comes back in ascending order, whereas models has "RCX 3050" before "RCX 1800T".
    // Unsorted, the two lists would differ even with the right names.
    expected.sort();
    EXPECT_EQ(QStringList(t.byModel.keys()), expected) << "models of " << dataFile.toStdString();
}

// GoogleTest accepts only letters, digits and underscores here, and the names must be unique: "RCX
// 1800T" becomes "RCX1800T". A new model name with other punctuation would need that removed too.
std::string testName(const testing::TestParamInfo<std::string> &model) {
    std::string name = model.param;
    std::erase(name, ' ');
    return name;
}

// Makes one test per model, so a single controller can be run by filtering on a name such as
// Models/BuiltinControllerList.everyDefinitionIsAsDocumented/TiQ260.
INSTANTIATE_TEST_SUITE_P(Models, BuiltinControllerList, testing::ValuesIn(models), testName);

} // namespace
