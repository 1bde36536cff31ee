// The `keldra models` and `keldra params` commands, run as the built program: what they print, on
// which stream, and with which exit status.
#include "cli_run.h"
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>


namespace {

using Json = nlohmann::ordered_json;

using keldra::test::CliRun;

// Runs the commands that need no device and checks their text, their JSON and their exit status.
// Arguments go through one small wrapper, and JSON output is parsed into a type that keeps the
// order of keys, so order can be tested as well as content. The tests fix three things callers
// depend on: results on standard output, errors on standard error, and status 1 for a failed
// request as against 2 for misuse. No state is shared between tests, so they can run in any order.
CliRun keldra(const QStringList &args) { return keldra::test::runKeldra(args, {}, 30000); }

// Turns a parse error into a test failure that shows the offending text, instead of letting the
// exception end the test without it. The null value returned then has size 0, so a size check
// stops a test before it indexes into nothing.
Json parsed(const QString &text) {
    try {
        return Json::parse(text.toStdString());
    } catch (const std::exception &error) {
        ADD_FAILURE() << "not JSON: " << error.what() << "\n" << text.toStdString();
        return Json();
    }
}

// The source tree's own folder: a compiler cache may compile this file under a relative name.
const QString goldenDir = QStringLiteral(QT_TESTCASE_SOURCEDIR "/cli/golden");

// The plain form is compared as exact text, including the final newline. The JSON form is compared
// after parsing, so its white space is free but the order of the array is not.
TEST(CliModels, listsTheKeysInCatalogueOrder) {
    const CliRun run = keldra({QStringLiteral("models")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out,
              QStringLiteral("Keldra 4410\nRCX 3050\nRCX 1800T\nTiQ 260\nKD-SCU-08\nKD-SCV-08\nEMT-610\nVM 140\n"));
    EXPECT_TRUE(run.err.isEmpty());

    const CliRun json = keldra({QStringLiteral("models"), QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(parsed(json.out), Json::parse(R"(["Keldra 4410", "RCX 3050", "RCX 1800T", "TiQ 260", "KD-SCU-08",
                                                "KD-SCV-08", "EMT-610", "VM 140"])"));
}

// The JSON form is a contract for scripts: any change to it must show up as a change of this file.
TEST(CliParams, jsonMatchesTheGoldenFile) {
    QFile golden(goldenDir + QStringLiteral("/params_vm140.json"));
    // Fatal, because an unread golden file would leave an empty text to compare with and hide the
    // real cause.
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << golden.fileName().toStdString();
    const CliRun run = keldra(
        {QStringLiteral("params"), QStringLiteral("--model"), QStringLiteral("VM 140"), QStringLiteral("--json")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.err.isEmpty());
    // Compared as text and not as parsed JSON, so indentation, key order and number format are
    // part of the contract too.
    EXPECT_EQ(run.out, QString::fromUtf8(golden.readAll()));
}

// Whole key lists are compared, so a missing key, an extra one or a changed order fails for any
// parameter of the three models.
TEST(CliParams, jsonObjectsHaveTheDocumentedKeysInOrder) {
    const std::vector<std::string> keys = {"addr",     "code",    "name",     "unit",  "scale",    "min",
                                           "max",      "isFloat", "writable", "space", "encoding", "options",
                                           "category", "alt",     "minDep",   "maxDep"};
    for (const char *model : {"EMT-610", "RCX 3050", "KD-SCV-08"}) {
        const CliRun run = keldra(
            {QStringLiteral("params"), QStringLiteral("--model"), QString::fromUtf8(model), QStringLiteral("--json")});
        ASSERT_EQ(run.exitCode, 0) << model;
        // The parsed document is a temporary, but the range-based for keeps it alive until the
        // loop ends, so the references to its elements stay valid.
        for (const Json &def : parsed(run.out)) {
            std::vector<std::string> got;
            for (const auto &item : def.items())
                got.push_back(item.key());
            EXPECT_EQ(got, keys) << model;
        }
    }
}

// Picks single parameters by their position in the list. The code is checked before the other
// fields, so a shifted catalogue shows up as a wrong code and not as a puzzling unit or encoding.
TEST(CliParams, jsonCarriesSpacesEncodingsAndCategories) {
    const Json meter = parsed(keldra({QStringLiteral("params"), QStringLiteral("--model"), QStringLiteral("EMT-610"),
                                      QStringLiteral("--json")})
                                  .out);
    // Fatal, since the fixed positions below, up to 65, are valid only when the list has its full
    // length.
    ASSERT_EQ(meter.size(), 73u);
    const Json &ptp = meter[10];
    EXPECT_EQ(ptp["code"], "PTP");
    EXPECT_EQ(ptp["encoding"], "uint32");
    EXPECT_EQ(ptp["unit"], "V");
    const Json &v1n = meter[22];
    EXPECT_EQ(v1n["code"], "V1N");
    EXPECT_EQ(v1n["space"], "input");
    EXPECT_EQ(v1n["encoding"], "floatInverse");
    EXPECT_EQ(v1n["writable"], false);
    // This is the largest finite single-precision float. It must survive the trip through JSON
    // text and come back as the same double.
    EXPECT_EQ(v1n["max"].get<double>(), 3.4028235e38);
    const Json &pf1 = meter[43];
    EXPECT_EQ(pf1["code"], "PF1");
    EXPECT_EQ(pf1["unit"], "None");
    const Json &counter = meter[65];
    EXPECT_EQ(counter["code"], "IkWh");
    EXPECT_EQ(counter["encoding"], "int64");
    EXPECT_EQ(counter["isFloat"], false);

    const Json rcx = parsed(keldra({QStringLiteral("params"), QStringLiteral("--model"), QStringLiteral("RCX 3050"),
                                    QStringLiteral("--json")})
                                .out);
    // A parameter without a category carries an explicit null; the key is not left out.
    EXPECT_EQ(rcx[0]["category"], nullptr);
    EXPECT_EQ(rcx[1]["category"], "Process");
    EXPECT_EQ(rcx[1]["scale"], "temp");
    // Found by its code, so its position does not matter. The pointer refers into rcx, which
    // outlives it.
    const Json *dnld = nullptr;
    for (const Json &def : rcx) {
        if (def["code"] == "DNLD")
            dnld = &def;
    }
    ASSERT_TRUE(dnld);
    // Option values are negative as well as positive, and JSON allows only strings as keys, hence
    // "-2". The comparison of ordered objects also takes the order of the options into account.
    EXPECT_EQ((*dnld)["options"], Json::parse(R"({"-2": "Clear", "0": "No", "1": "Yes"})"));
}

// Checks the printed table by row and column. Row 0 is the header, so row 2 is the second
// parameter.
TEST(CliParams, tableShowsRegisterNumbersAsUsersSeeThem) {
    const CliRun keldraRun =
        keldra({QStringLiteral("params"), QStringLiteral("--model"), QStringLiteral("Keldra 4410")});
    EXPECT_EQ(keldraRun.exitCode, 0);
    // The text ends with a newline, which would otherwise add an empty last line and spoil the
    // count of one header plus 47 rows.
    const QStringList lines = keldraRun.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1 + 47);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Register")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Code")));
    // Columns line up: every row's code starts where the header's does.
    const qsizetype codeColumn = lines[0].indexOf(QStringLiteral("Code"));
    // The trailing space makes this match the code SP itself and not a longer word that begins
    // with it.
    EXPECT_EQ(lines[2].indexOf(QStringLiteral("SP ")), codeColumn);
    // Holding registers are shown as 40001 plus the address: address 30 gives 40031, and address
    // 39 gives the 40040 checked below.
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("40031")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("-50.0\u2013150.0 °C")));
    const QString e1 = lines[11];
    EXPECT_TRUE(e1.startsWith(QStringLiteral("40040"))) << e1.toStdString();
    EXPECT_TRUE(e1.contains(QStringLiteral("0=OFF, 1=ON, 2=Cyclic"))) << e1.toStdString();

    // Uses the --model=KEY spelling, so both ways of passing a value are covered.
    const CliRun meter = keldra({QStringLiteral("params"), QStringLiteral("--model=EMT-610")});
    EXPECT_EQ(meter.exitCode, 0);
    // Input registers are shown as 30000 plus the address, without the extra one that holding
    // registers get: address 0 is 30000, whereas holding address 10 is 40011. The leading newline
    // ties the number to the start of a row.
    EXPECT_TRUE(meter.out.contains(QStringLiteral("\n30000 "))) << "V1N at input register 0";
    EXPECT_TRUE(meter.out.contains(QStringLiteral("\n30114 "))) << "CliRun Hour at input register 114";
    EXPECT_TRUE(meter.out.contains(QStringLiteral("\n40011 "))) << "PT Primary at holding register 10";
}

// An unknown model is a well-formed request that fails, so it gives 1. A missing, surplus or
// unknown argument gives 2, and so does a call with no arguments at all, which prints the usage.
TEST(CliErrors, exitStatusTellsFailureFromMisuse) {
    struct Case {
        QStringList args;
        int exitCode;
        const char *inErr;
    };
    const Case cases[] = {
        {{QStringLiteral("params"), QStringLiteral("--model"), QStringLiteral("RCX 9999")},
         1,
         "unknown model \"RCX 9999\""},
        {{QStringLiteral("params"), QStringLiteral("--model"), QStringLiteral("RCX 9999"), QStringLiteral("--json")},
         1,
         "unknown model"},
        {{QStringLiteral("params")}, 2, "--model KEY is required"},
        {{QStringLiteral("params"), QStringLiteral("--model")}, 2, "Missing value"},
        {{QStringLiteral("params"), QStringLiteral("--model"), QStringLiteral("VM 140"), QStringLiteral("--frob")},
         2,
         "frob"},
        {{QStringLiteral("params"), QStringLiteral("VM 140")}, 2, "unexpected argument 'VM 140'"},
        {{QStringLiteral("models"), QStringLiteral("extra")}, 2, "unexpected argument 'extra'"},
        {{QStringLiteral("frobnicate")}, 2, "unknown command 'frobnicate'"},
        {{QStringLiteral("help"), QStringLiteral("frobnicate")}, 2, "unknown command 'frobnicate'"},
        {{}, 2, "Usage: keldra"},
    };
    for (const Case &c : cases) {
        const CliRun run = keldra(c.args);
        const std::string what = c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << what;
        // Errors must leave standard output empty, also with --json, so a script never takes a
        // message for data.
        EXPECT_TRUE(run.out.isEmpty()) << what << ": " << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.inErr))) << what << ": " << run.err.toStdString();
    }
}

// Help that was asked for is a result: it goes to standard output with status 0, unlike the usage
// text shown after misuse.
TEST(CliHelp, forTheToolAndEachCommand) {
    const CliRun tool = keldra({QStringLiteral("--help")});
    EXPECT_EQ(tool.exitCode, 0);
    EXPECT_TRUE(tool.out.contains(QStringLiteral("Usage: keldra COMMAND")));
    EXPECT_TRUE(tool.out.contains(QStringLiteral("  models")));
    EXPECT_TRUE(tool.out.contains(QStringLiteral("  params")));
    EXPECT_TRUE(tool.err.isEmpty());

    // All three ways of asking for a command's help must lead to the same text.
    for (const QStringList &args : {QStringList{QStringLiteral("params"), QStringLiteral("--help")},
                                    QStringList{QStringLiteral("params"), QStringLiteral("-h")},
                                    QStringList{QStringLiteral("help"), QStringLiteral("params")}}) {
        const CliRun run = keldra(args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.out.startsWith(QStringLiteral("Usage: keldra params --model KEY [--json]")));
        EXPECT_TRUE(run.out.contains(QStringLiteral("1 when the model is unknown")));
    }
    const CliRun models = keldra({QStringLiteral("models"), QStringLiteral("--help")});
    EXPECT_EQ(models.exitCode, 0);
    EXPECT_TRUE(models.out.startsWith(QStringLiteral("Usage: keldra models [--json]")));

    const CliRun version = keldra({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // Only the program name is checked, so a new version number does not break the test.
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("keldra ")));
}

} // namespace
