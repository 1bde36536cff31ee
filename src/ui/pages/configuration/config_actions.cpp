/*
 * Runs the configuration page's actions (export, compare, apply, report) as coroutines and words
 * their results for the user. The four coroutines share one shape: they await the ConfigService,
 * keep a thrown exception and return an outcome whose error holds its text, so a failure in the
 * service reaches the caller as data. The text functions turn such outcomes into messages, and
 * platformDesktopHooks supplies the file dialog and the opening of links.
 */
#include "pages/configuration/config_actions.h"

#include "base/atomic_file.h"
#include "bus/modbus_rtu.h"
#include "bus/modbus_service.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>

namespace keldra {

// Throws the stored exception again to sort it by type. The pointer must not be null, which is why
// the callers test it first. The types with a message() of their own come before the general
// std::exception, whose what() is read as UTF-8.
QString failureText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const ConfigFileError &e) {
        return e.message();
    } catch (const ModbusException &e) {
        return e.message();
    } catch (const FileWriteError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("The action failed for an unknown reason");
    }
}

// The shared pointer is taken by value, so the coroutine itself keeps the service alive while it
// is suspended. saved is filled only after both steps succeed; without an error and without files,
// savedFilesText calls it a cancelled export.
QCoro::Task<ExportOutcome> exportConfiguration(std::shared_ptr<ConfigService> configs,
                                               ConfigService::Progress progress) {
    ExportOutcome outcome;
    std::exception_ptr error;
    try {
        const ConfigSnapshot snapshot = co_await configs->capture(std::move(progress));
        // The report is laid out and both files are written on the background thread.
        QList<SavedFile> saved = co_await configs->exportFilesInBackground(snapshot);
        outcome.saved = std::move(saved);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        outcome.error = failureText(error);
    co_return outcome;
}

QCoro::Task<CompareOutcome> compareWithFile(std::shared_ptr<ConfigService> configs, QString path,
                                            ConfigService::Progress progress,
                                            std::function<void(const QString &)> notice) {
    CompareOutcome outcome;
    std::exception_ptr error;
    try {
        ConfigSnapshot file = co_await ConfigService::readInBackground(path);
        // Stored before the comparison starts, so the outcome still holds the file that was read
        // if comparing it fails.
        outcome.file = std::move(file);
        // The notice goes out before the comparison is awaited, so the user can read it meanwhile.
        // The callback may be empty.
        if (outcome.file.foreign && notice)
            notice(foreignFileNotice());
        outcome.diffs = co_await configs->compare(outcome.file, std::move(progress));
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        outcome.error = failureText(error);
    co_return outcome;
}

// service is held by reference and read again after the await, so it must outlive the coroutine.
QCoro::Task<ApplyOutcome> applyLines(std::shared_ptr<ConfigService> configs, ModbusService &service,
                                     QList<ConfigDiff> lines) {
    ApplyOutcome outcome;
    // Counted before the lines are moved away. A finished apply replaces the whole report; after
    // an exception this count is what remains in it.
    outcome.report.asked = int(lines.size());
    const int generation = service.linkGeneration();
    std::exception_ptr error;
    try {
        outcome.report = co_await configs->apply(std::move(lines));
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        outcome.error = failureText(error);
    // The state alone tells only how the link stands now. Comparing the generation with the one
    // taken before writing also shows a change that happened in between, even if the link is
    // connected again.
    outcome.linkLost = generation != service.linkGeneration() || service.state() != LinkState::connected;
    co_return outcome;
}

// The snapshot and the diffs are taken by value and moved on, so the work in the background does
// not depend on the caller's copies.
QCoro::Task<ReportOutcome> exportReport(std::shared_ptr<ConfigService> configs, ConfigSnapshot file,
                                        QList<ConfigDiff> diffs) {
    ReportOutcome outcome;
    std::exception_ptr error;
    try {
        SavedFile saved = co_await configs->exportComparisonInBackground(std::move(file), std::move(diffs));
        outcome.saved = std::move(saved);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        outcome.error = failureText(error);
    co_return outcome;
}

QString foreignFileNotice() {
    return QStringLiteral("Read from an ZO-VIZIRU export - values are shown as raw register counts, and this file "
                          "carries no checksum");
}

// The folder is taken from the first file and stands for the whole list, so the files must share
// it. The result is "Saved to", the folder, then one name per line.
QString savedFilesText(const QList<SavedFile> &saved) {
    if (saved.isEmpty())
        return QStringLiteral("Export cancelled - nothing was saved");
    QStringList lines{QStringLiteral("Saved to"), QFileInfo(saved.first().path).absolutePath()};
    for (const SavedFile &file : saved)
        lines.append(file.name);
    return lines.join(QLatin1Char('\n'));
}

// An error replaces the whole text, including any word on a lost link. Otherwise the summary comes
// first, then one line per issue, such as "Setpoint: no answer", with the failed ones last.
QString applyOutcomeText(const ApplyOutcome &outcome) {
    if (outcome.error)
        return *outcome.error;
    const ApplyReport &report = outcome.report;
    QString text = report.summary();
    // The failed labels alone would not tell that the rest was never sent.
    if (outcome.linkLost && !report.failed.isEmpty())
        text += QStringLiteral(" · the connection dropped, so the lines after it were not written");
    for (const QList<ApplyIssue> *issues : {&report.notHeld, &report.unconfirmed, &report.failed}) {
        for (const ApplyIssue &issue : *issues)
            text += QLatin1Char('\n') + issue.label + QStringLiteral(": ") + issue.message;
    }
    return text;
}

namespace {

// done is called once when the dialog finishes: with the path if a file was accepted, with nullopt
// if the user cancelled. parent must not be null, as the connection needs it as its context.
void chooseWithDialog(QWidget *parent, const QString &startFolder, DesktopHooks::FileChosen done) {
    // Opened window-modal and not run in a loop of its own: the event loop, the bus and the
    // coroutines keep going while the user looks for the file.
    auto *dialog = new QFileDialog(parent, QStringLiteral("Choose a configuration file"), startFolder,
                                   QStringLiteral("Configuration files (*.pdf *.json *.PDF *.JSON)"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Tied to the parent: a sheet closed meanwhile takes the dialog with it and hears nothing.
    QObject::connect(dialog, &QFileDialog::finished, parent, [dialog, done = std::move(done)](int result) {
        // Read while the dialog still exists; it deletes itself once closed.
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty())
            done(files.first());
        else
            done(std::nullopt);
    });
    dialog->open();
}

} // namespace

// The hooks are plain callables, so the code that uses them needs no knowledge of the dialog or of
// QDesktopServices.
DesktopHooks platformDesktopHooks() {
    DesktopHooks hooks;
    hooks.chooseFile = chooseWithDialog;
    hooks.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return hooks;
}

} // namespace keldra
