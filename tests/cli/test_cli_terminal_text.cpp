// Texts that come from files, packs and devices reach a terminal through the command line: a label
// carrying an escape sequence must show as text, not clear the screen or set the window title.
// Every command that prints such texts is run here on one hostile text (C0 controls, ESC[2J, an
// OSC title sequence, C1 controls, DEL, tab and line feed, then ordinary "°C — é"); its plain
// output must show the text escaped and hold no control character but its own line ends, and its
// JSON output must carry the text exactly.
#include "cli_run.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <optional>

namespace {

using Json = nlohmann::ordered_json;
using keldra::test::SimProcess;

using keldra::test::CliRun;

const QChar esc(0x1B), bel(0x07), csi(0x9B), nel(0x85), del(0x7F);
// Starts and ends with letters: packs trim their texts.
const QString hostile = QStringLiteral("Cold") + esc + QStringLiteral("[2J") + esc + QStringLiteral("]0;owned") + bel +
                        csi + QStringLiteral("31m") + nel + del + QStringLiteral("\t\n°C — é");
const QString escaped = QStringLiteral("Cold\\x1B[2J\\x1B]0;owned\\x07\\x9B31m\\x85\\x7F\\t\\n°C — é");

// The first control character that plain output must not carry: anything below U+0020 but the
// line feed, DEL and U+0080–U+009F.
std::optional<QString> rawControl(const QString &text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if ((c < 0x20 && c != u'\n') || (c >= 0x7F && c <= 0x9F))
            return QStringLiteral("U+%1 at %2 in: %3").arg(int(c), 4, 16, QLatin1Char('0')).arg(i).arg(text);
    }
    return std::nullopt;
}

Json parsed(const QString &text) {
    try {
        return Json::parse(text.toStdString());
    } catch (const std::exception &error) {
        ADD_FAILURE() << "not JSON: " << error.what() << "\n" << text.toStdString();
        return Json();
    }
}

class TerminalText : public ::testing::Test {
protected:
    CliRun keldra(const QStringList &args) {
        return keldra::test::runKeldra(args, {{QStringLiteral("XDG_DATA_HOME"), data.path()}});
    }
    // Plain output: the text escaped where it stands, and no control character anywhere.
    void expectShownEscaped(const CliRun &run, const QString &what) {
        SCOPED_TRACE(what.toStdString());
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(escaped)) << run.out.toStdString();
        if (const auto control = rawControl(run.out + run.err))
            ADD_FAILURE() << control->toStdString();
    }
    QString writeFile(const QString &name, const Json &json) {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(json.dump()));
        return path;
    }

    QTemporaryDir data;
    QTemporaryDir files;
    SimProcess sim;
};

// A configuration file of the older layout (no checksum to forge) whose label, parameter and
// software revision carry the hostile text: inspect and compare show it escaped.
TEST_F(TerminalText, textsFromAConfigurationFileAreShownEscaped) {
    Json entry = {{"addr", 31}, {"raw", 45}, {"label", hostile.toStdString()}, {"parameter", hostile.toStdString()},
                  {"regType", 0}, {"varType", 1}};
    const QString file = writeFile(QStringLiteral("old.json"),
                                   {{"parameters", Json::array({entry})}, {"softwareRevision", hostile.toStdString()}});

    const CliRun inspect = keldra({QStringLiteral("inspect"), file});
    expectShownEscaped(inspect, QStringLiteral("inspect"));
    EXPECT_TRUE(inspect.out.contains(QStringLiteral("Device version:   ") + escaped + QLatin1Char('\n')))
        << inspect.out.toStdString();
    const Json document = parsed(keldra({QStringLiteral("inspect"), file, QStringLiteral("--json")}).out);
    EXPECT_EQ(document["entries"][0]["label"], hostile.toStdString());
    EXPECT_EQ(document["deviceVersion"], hostile.toStdString());

    ASSERT_TRUE(sim.start({QStringLiteral("--model"), QStringLiteral("Keldra 4410")})) << sim.errorText().toStdString();
    const CliRun compare = keldra({QStringLiteral("compare"), QStringLiteral("--port"), sim.linkPath(), file});
    expectShownEscaped(compare, QStringLiteral("compare"));
    bool found = false;
    for (const Json &line : parsed(keldra({QStringLiteral("compare"), QStringLiteral("--port"), sim.linkPath(), file,
                                           QStringLiteral("--json")})
                                       .out))
        found = found || line["label"] == hostile.toStdString();
    EXPECT_TRUE(found) << "the file's line in the JSON comparison, exactly";
}

// A pack whose model key, display name, parameter name and option label carry the hostile text,
// claiming the controller code a simulated device is set to answer.
TEST_F(TerminalText, textsFromAPackAndTheDeviceItDescribesAreShownEscaped) {
    const Json parameter = {{"addr", 30},  {"short", "SP"},  {"name", hostile.toStdString()}, {"unit", "°C"},
                            {"scale", "temp"}, {"min", -50}, {"max", 50},
                            {"options", {{"1", hostile.toStdString()}}}};
    const Json pack = {{"schemaVersion", 1}, {"model", hostile.toStdString()}, {"displayName", hostile.toStdString()},
                       {"version", 1},       {"detectCodes", {4242}},          {"parameters", Json::array({parameter})}};
    const QString folder = data.filePath(QStringLiteral("Keldra/Keldra Console/packs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile file(folder + QStringLiteral("/cold.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(pack.dump()));
    }
    ASSERT_TRUE(sim.start({QStringLiteral("--model"), QStringLiteral("Keldra 4410")})) << sim.errorText().toStdString();
    ASSERT_EQ(sim.command(QStringLiteral("set holding 2 4242")), QStringLiteral("ok"));
    const QStringList port{QStringLiteral("--port"), sim.linkPath()};

    const struct {
        const char *what;
        QStringList args;
    } commands[] = {
        {"packs list", {QStringLiteral("packs"), QStringLiteral("list")}},
        {"models", {QStringLiteral("models")}},
        {"params", {QStringLiteral("params"), QStringLiteral("--model"), hostile}},
        {"scan", QStringList{QStringLiteral("scan")} + port + QStringList{QStringLiteral("--slaves"), QStringLiteral("1")}},
        {"detect", QStringList{QStringLiteral("detect")} + port},
        {"read", QStringList{QStringLiteral("read")} + port + QStringList{QStringLiteral("--all")}},
        {"watch", QStringList{QStringLiteral("watch")} + port + QStringList{QStringLiteral("--cycles"), QStringLiteral("1")}},
    };
    for (const auto &command : commands)
        expectShownEscaped(keldra(command.args), QString::fromUtf8(command.what));

    const Json params = parsed(keldra({QStringLiteral("params"), QStringLiteral("--model"), hostile, QStringLiteral("--json")}).out);
    EXPECT_EQ(params[0]["name"], hostile.toStdString());
    EXPECT_EQ(params[0]["options"]["1"], hostile.toStdString());
    const Json detect = parsed(keldra(QStringList{QStringLiteral("detect")} + port + QStringList{QStringLiteral("--json")}).out);
    EXPECT_EQ(detect["model"], hostile.toStdString());

    // The device captured under that model: the file carries the texts, and inspect shows the
    // model it names escaped too.
    const CliRun capture =
        keldra(QStringList{QStringLiteral("capture")} + port + QStringList{QStringLiteral("--out"), files.path()});
    ASSERT_EQ(capture.exitCode, 0) << capture.err.toStdString();
    const QStringList saved = QDir(files.path()).entryList({QStringLiteral("*.json")}, QDir::Files);
    ASSERT_EQ(saved.size(), 1) << capture.out.toStdString();
    const CliRun inspect = keldra({QStringLiteral("inspect"), files.filePath(saved.first())});
    expectShownEscaped(inspect, QStringLiteral("inspect of the capture"));
    EXPECT_TRUE(inspect.out.startsWith(QStringLiteral("Model:            ") + escaped + QLatin1Char('\n')))
        << inspect.out.toStdString();
}

} // namespace
