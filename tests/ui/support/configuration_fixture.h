#pragma once
// The window as the program builds it, connected to keldra-sim through the custom path, with the
// configuration sheet opened the way the settings page opens it. The file dialog and the opener
// of saved files are replaced: a test names the file the "user" picks and sees what would have
// been opened.

#include "coro_test.h"
#include "pages/configuration/comparison_page.h"
#include "pages/configuration/comparison_row.h"
#include "pages/configuration/configuration_sheet.h"
#include "pages/connection/connection_page.h"
#include "shell/home_screen.h"
#include "sim_process.h"
#include "ui_fixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace keldra::test {

class ConfigurationFixture : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        home = std::make_unique<HomeScreen>(*service, *bridges, nullptr);
        home->resize(1280, 800);
        home->show();
        exportDir = dir.filePath(QStringLiteral("exports"));
    }

    void TearDown() override {
        UiFixture::TearDown();
        home.reset();
        spinFor(std::chrono::milliseconds(10));
    }

    // keldra-sim of that model with its clock nearly stopped, so that live values hold still
    // between a capture and the next.
    bool startSim(const QString &model, QStringList extra = {}) {
        QStringList args{QStringLiteral("--model"), model, QStringLiteral("--speed"), QStringLiteral("0.001")};
        args += extra;
        if (!sim.start(args)) {
            ADD_FAILURE() << sim.errorText().toStdString();
            return false;
        }
        return true;
    }

    // Connects through the connection page's custom path and waits for the first poll.
    bool connectToSim() {
        ConnectionPage *page = home->connectionPage();
        page->pathField()->setText(sim.linkPath());
        page->pathConnectButton()->click();
        return spinUntil([&] { return service->state() == LinkState::connected && service->dashboard().lastUpdate; },
                         std::chrono::seconds(10));
    }

    bool startAndConnect(const QString &model, QStringList extra = {}) {
        return startSim(model, std::move(extra)) && connectToSim();
    }

    DesktopHooks hooks() {
        DesktopHooks h;
        h.chooseFile = [this](QWidget *, const QString &, DesktopHooks::FileChosen done) {
            ++chooserCalls;
            done(nextFile);
        };
        h.openUrl = [this](const QUrl &url) {
            opened.append(url);
            return openSucceeds;
        };
        return h;
    }

    // What the settings page's "Configuration" entry does.
    ConfigurationSheet *openSheet() {
        openConfigurationSheet(home->pageContext());
        ConfigurationSheet *sheet = openedSheet();
        if (!sheet)
            return nullptr;
        sheet->configService()->setExportDirectory(exportDir);
        sheet->setDesktopHooks(hooks());
        return sheet;
    }

    ConfigurationSheet *openedSheet() const {
        for (auto *sheet : home->findChildren<ConfigurationSheet *>())
            if (!sheet->isClosed())
                return sheet;
        return nullptr;
    }

    static bool waitIdle(ConfigurationSheet *sheet, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        QPointer<ConfigurationSheet> watch(sheet);
        return spinUntil([&] { return !watch || watch->isClosed() || !watch->busy(); }, limit);
    }

    ComparisonPage *comparisonPage() const { return qobject_cast<ComparisonPage *>(home->topPage()); }

    // Export through the sheet; the JSON file written, or empty.
    QString exportThroughSheet() {
        ConfigurationSheet *sheet = openSheet();
        if (!sheet)
            return {};
        sheet->exportTile()->click();
        if (!waitIdle(sheet))
            return {};
        QString json;
        for (const QString &name : QDir(exportDir).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Time))
            return QDir(exportDir).filePath(name);
        return json;
    }

    // Import (or compare) a file through the sheet; the comparison page that replaced it, or null.
    ComparisonPage *openComparison(const QString &file, bool allowApply) {
        ConfigurationSheet *sheet = openSheet();
        if (!sheet)
            return nullptr;
        nextFile = file;
        (allowApply ? sheet->importTile() : sheet->compareTile())->click();
        waitIdle(sheet);
        if (openedSheet())
            ADD_FAILURE() << "the sheet stayed open: " << openedSheet()->message().value_or(QString()).toStdString();
        return comparisonPage();
    }

    QString writeFile(const QString &name, const QByteArray &bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            ADD_FAILURE() << "cannot write " << path.toStdString();
        return path;
    }

    // A snapshot saved as the program saves it: a valid checksum over whatever it now holds.
    QString saveSnapshot(const QString &name, const ConfigSnapshot &snapshot) {
        return writeFile(name, snapshot.toPrettyJson());
    }

    quint16 simHolding(int addr) {
        const QString reply = sim.command(QStringLiteral("get holding %1").arg(addr));
        return quint16(reply.section(QLatin1Char(' '), 1).toUInt());
    }

    // "ok" when the simulator took it.
    QString simSet(int addr, int value) { return sim.command(QStringLiteral("set holding %1 %2").arg(addr).arg(value)); }

    static ConfigEntry *entryLabelled(ConfigSnapshot &snapshot, const QString &label) {
        for (ConfigEntry &e : snapshot.entries)
            if (e.label == label)
                return &e;
        return nullptr;
    }

    static QStringList applicableLabels(const ComparisonPage *page) {
        QStringList labels;
        for (const ComparisonLine *line : page->lines())
            if (line->diff().applicable())
                labels << line->diff().label;
        return labels;
    }

    static QStringList changedLabels(const ComparisonPage *page) {
        QStringList labels;
        for (const ComparisonLine *line : page->lines())
            if (line->diff().changed)
                labels << line->diff().label;
        return labels;
    }

    // The question asked before writing while it is on screen (an answered one may linger hidden
    // until the event loop deletes it).
    static QMessageBox *shownConfirmation(ComparisonPage *page) {
        for (auto *box : page->findChildren<QMessageBox *>(QStringLiteral("writeConfirmation")))
            if (box->isVisible())
                return box;
        return nullptr;
    }

    static QMessageBox *confirmation(ComparisonPage *page) {
        QMessageBox *box = nullptr;
        spinUntil([&] { return (box = shownConfirmation(page)) != nullptr; });
        return box;
    }

    static QAbstractButton *buttonNamed(QMessageBox *box, const QString &text) {
        for (QAbstractButton *button : box->buttons())
            if (button->text() == text)
                return button;
        return nullptr;
    }

    // Runs a PDF tool; its exit code, or -1 when it is missing. Output in `out`.
    static int runTool(const QString &program, const QStringList &args, QString *out = nullptr) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return -1;
        QProcess process;
        process.start(program, args);
        if (!process.waitForFinished(20000))
            return -2;
        if (out)
            *out = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        return process.exitCode();
    }

    static QString screenshotDir() {
        QString folder = qEnvironmentVariable("KELDRA_SCREENSHOT_DIR");
        if (folder.isEmpty())
            folder = qEnvironmentVariable("KELDRA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/ui-screenshots");
        QDir().mkpath(folder);
        return folder;
    }

    // The whole window (the sheet is part of it) at that size.
    void shoot(const QString &name, int w, int h, std::chrono::milliseconds settle = std::chrono::milliseconds(300)) {
        home->resize(w, h);
        home->resize(w, h);
        spinFor(settle); // the sheet's slide and the relayout settle
        const QString path = screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png");
        EXPECT_TRUE(home->grab().save(path)) << path.toStdString();
    }

    std::unique_ptr<HomeScreen> home;
    SimProcess sim;
    QString exportDir;
    std::optional<QString> nextFile;
    int chooserCalls = 0;
    QList<QUrl> opened;
    bool openSucceeds = true;
};

} // namespace keldra::test
