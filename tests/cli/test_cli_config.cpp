// Configuration files on the command line, against keldra-sim: capture writes a PDF and a JSON
// file that inspect reads back, a hand-edited file is refused, compare finds a changed parameter
// and apply restores it; the scanner channel copy reports what landed.
#include "cli_run.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using keldra::test::CliRun;
using keldra::test::runKeldra;
using keldra::test::SimProcess;

// Takes configuration files through the command line and a simulated device. The main test is one
// chain: capture writes the files, inspect reads them back, a write moves the device away from
// them, and apply brings it back, so each step needs the one before it. Captured, edited and
// foreign files all land in the same temporary folder, where a helper finds them by suffix. Other
// tests cover the channel copy, files without a checksum, and the exit status for misuse and
// unreadable files.
class ConfigCli : public ::testing::Test {
protected:
    // The data folder of this machine (its packs) is out of the tool's reach.
    CliRun keldra(const QStringList &args) { return runKeldra(args, {{QStringLiteral("XDG_DATA_HOME"), data.path()}}); }
    QStringList port() const { return {QStringLiteral("--port"), sim.linkPath()}; }
    // Capture chooses the file names itself, so a test finds them by their ending. The first match
    // in name order is returned, or an empty string when there is none, which callers have to
    // check.
    QString fileEndingWith(const QString &suffix) {
        for (const QString &name : QDir(out.path()).entryList(QDir::Files)) {
            if (name.endsWith(suffix))
                return out.filePath(name);
        }
        return {};
    }

    QTemporaryDir data;
    QTemporaryDir out;
    SimProcess sim;
};

// Follows one value, raw 70 in register 52, from the capture through a change on the device to its
// restoration.
TEST_F(ConfigCli, CaptureInspectCompareAndApplyRestoreAChangedParameter) {
    ASSERT_TRUE(sim.start({QStringLiteral("--model"), QStringLiteral("VM 140")})) << sim.errorText().toStdString();

    const CliRun capture = keldra(QStringList{QStringLiteral("capture")} + port() +
                               QStringList{QStringLiteral("--out"), out.path()});
    ASSERT_EQ(capture.exitCode, 0) << capture.err.toStdString();
    const QString pdf = fileEndingWith(QStringLiteral(".pdf"));
    const QString json = fileEndingWith(QStringLiteral(".json"));
    // Both paths must exist before they are used, since an empty one would be passed on to inspect
    // as a file name.
    ASSERT_FALSE(pdf.isEmpty());
    ASSERT_FALSE(json.isEmpty());
    EXPECT_TRUE(capture.out.contains(pdf));
    // The model key appears in the file name without its space: "VM 140" becomes VM140.
    EXPECT_TRUE(QFileInfo(pdf).fileName().startsWith(QStringLiteral("ZOVIZIRU_VM140_5106_")));

    // The PDF is not just a printout: inspect reads the configuration back from it as it does from
    // the JSON, and the steps below apply the PDF.
    for (const QString &file : {pdf, json}) {
        const CliRun inspect = keldra({QStringLiteral("inspect"), file});
        EXPECT_EQ(inspect.exitCode, 0) << inspect.err.toStdString();
        EXPECT_TRUE(inspect.out.contains(QStringLiteral("VM 140")));
        EXPECT_TRUE(inspect.out.contains(QStringLiteral("COMP. ON SETPOINT")));
    }

    // A file edited by hand no longer matches its checksum.
    QFile original(json);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray text = original.readAll();
    // Finds the first entry with raw count 70. The search depends on the exact spacing of the
    // saved JSON, so a change of layout ends the test here and not with a replacement at position
    // -1.
    const qsizetype at = text.indexOf("\"raw\": 70,");
    ASSERT_GE(at, 0);
    // Replaces ten characters with ten. The file stays valid JSON of the same length, and only the
    // checksum can give the edit away.
    text.replace(at, 10, "\"raw\": 71,");
    const QString edited = out.filePath(QStringLiteral("edited.json"));
    QFile editedFile(edited);
    ASSERT_TRUE(editedFile.open(QIODevice::WriteOnly));
    editedFile.write(text);
    // Closed explicitly so that the text is on disk before the program, a separate process, opens
    // it.
    editedFile.close();
    const CliRun refused = keldra({QStringLiteral("inspect"), edited});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err.trimmed(), QStringLiteral("This file has been modified since it was exported, so it will not be applied"));

    // Change the set point on the device, then compare and apply the exported file.
    const CliRun write = keldra(QStringList{QStringLiteral("write")} + port() +
                             QStringList{QStringLiteral("--allow-writes"), QStringLiteral("St2=9.5")});
    ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
    const CliRun compare = keldra(QStringList{QStringLiteral("compare")} + port() + QStringList{pdf});
    EXPECT_EQ(compare.exitCode, 0) << compare.err.toStdString();
    EXPECT_TRUE(compare.out.contains(QStringLiteral("sp53"))) << compare.out.toStdString();

    // Without --allow-writes the difference is still found and listed as failed, and the status is
    // 1, so a script cannot mistake this for a completed apply.
    const CliRun readOnly = keldra(QStringList{QStringLiteral("apply")} + port() + QStringList{pdf});
    EXPECT_EQ(readOnly.exitCode, 1);
    EXPECT_TRUE(readOnly.out.contains(QStringLiteral("failed: sp53"))) << readOnly.out.toStdString();

    // The same file now succeeds, which shows that the run before it changed nothing in the file
    // and left the difference in place.
    const CliRun apply = keldra(QStringList{QStringLiteral("apply")} + port() +
                             QStringList{pdf, QStringLiteral("--allow-writes"), QStringLiteral("--only"), QStringLiteral("sp53")});
    EXPECT_EQ(apply.exitCode, 0) << apply.out.toStdString() << apply.err.toStdString();
    EXPECT_EQ(apply.out.trimmed(), QStringLiteral("Wrote 1 of 1"));
    // Read from the simulator and not through the program: the register is back at the captured
    // count of 70.
    EXPECT_EQ(sim.command(QStringLiteral("get holding 52")).trimmed(), QStringLiteral("ok 70"));

    const CliRun report = keldra(QStringList{QStringLiteral("compare-report")} + port() +
                              QStringList{pdf, QStringLiteral("--out"), out.path()});
    EXPECT_EQ(report.exitCode, 0) << report.err.toStdString();
    EXPECT_TRUE(report.out.startsWith(QStringLiteral("Saved ")));
    EXPECT_FALSE(fileEndingWith(QStringLiteral(".pdf")).isEmpty());
}

// The copy is first tried in read-only mode and then with writes allowed, on the same running
// simulator.
TEST_F(ConfigCli, ScannerChannelCopy) {
    ASSERT_TRUE(sim.start({QStringLiteral("--model"), QStringLiteral("KD-SCU-08")})) << sim.errorText().toStdString();
    const CliRun refused = keldra(QStringList{QStringLiteral("copy-channel")} + port() +
                               QStringList{QStringLiteral("--from"), QStringLiteral("1"), QStringLiteral("--to"),
                                           QStringLiteral("2,3")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("Read-only mode is on"))) << refused.err.toStdString();

    // The targets are given as 3,2 but reported as "2 and 3", so the message follows channel order
    // and not the order typed.
    const CliRun copy = keldra(QStringList{QStringLiteral("copy-channel")} + port() +
                            QStringList{QStringLiteral("--from"), QStringLiteral("1"), QStringLiteral("--to"),
                                        QStringLiteral("3,2"), QStringLiteral("--allow-writes")});
    EXPECT_EQ(copy.exitCode, 0) << copy.out.toStdString() << copy.err.toStdString();
    EXPECT_EQ(copy.out.trimmed(), QStringLiteral("Copied 13 parameters from channel 1 to channels 2 and 3."));
    // The two replies are compared as a whole, so the test needs no knowledge of the value that
    // was copied.
    EXPECT_EQ(sim.command(QStringLiteral("get holding 6")), sim.command(QStringLiteral("get holding 5")));
}

// A missing checksum is accepted, in contrast to a wrong one, which is refused in the test above.
TEST_F(ConfigCli, InspectJsonPrintsADocumentEncodedAnewAndItsHelpSaysSo) {
    // An older foreign file holds no checksum and no format version: what --json prints is this
    // program's document for what was read, with a checksum of its own.
    QFile foreign(out.filePath(QStringLiteral("foreign.json")));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write(R"({"controllerCode": 5002, "parameters": [{"addr": 31, "raw": 40, "regType": 3, "label": "sp31"}]})");
    foreign.close();
    const CliRun json = keldra({QStringLiteral("inspect"), foreign.fileName(), QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    // Neither of these two keys is in the foreign file, so finding them shows that the output was
    // built by the program and not passed through.
    EXPECT_TRUE(json.out.contains(QStringLiteral("\"formatVersion\": 1")));
    EXPECT_TRUE(json.out.contains(QStringLiteral("\"checksum\"")));

    const CliRun help = keldra({QStringLiteral("inspect"), QStringLiteral("--help")});
    // The help must not promise the file's own text, since the output is a new document. The old
    // wording is ruled out and the new one required.
    EXPECT_FALSE(help.out.contains(QStringLiteral("as the file holds it")));
    EXPECT_TRUE(help.out.contains(QStringLiteral("encoded anew with its own")));
}

// Misuse of the command line gives 2. A file that is absent or cannot be understood gives 1.
TEST_F(ConfigCli, UsageAndFileErrors) {
    EXPECT_EQ(keldra({QStringLiteral("inspect")}).exitCode, 2);
    const CliRun missing = keldra({QStringLiteral("inspect"), out.filePath(QStringLiteral("none.json"))});
    EXPECT_EQ(missing.exitCode, 1);
    QFile junk(out.filePath(QStringLiteral("junk.json")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Cut off in the middle of an array, so it is not even valid JSON. The user gets a plain
    // sentence about the file and no parser message.
    junk.write("[1, 2");
    junk.close();
    const CliRun notExport = keldra({QStringLiteral("inspect"), junk.fileName()});
    EXPECT_EQ(notExport.exitCode, 1);
    EXPECT_EQ(notExport.err.trimmed(), QStringLiteral("That file is not a configuration export"));
    // The source channel is left out, so the call is misuse and gives 2. The port named here does
    // not have to exist for that.
    EXPECT_EQ(keldra({QStringLiteral("copy-channel"), QStringLiteral("--port"), QStringLiteral("/x"),
                      QStringLiteral("--to"), QStringLiteral("2")})
                  .exitCode,
              2);
}

} // namespace
