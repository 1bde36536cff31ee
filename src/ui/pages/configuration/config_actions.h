#pragma once
// The long actions of the configuration sheet and the comparison page, and the sentences that
// report them. Each action is a free coroutine that holds the configuration service itself and
// never refers to a widget: a sheet or page closed meanwhile lets it finish untouched, and hears
// the outcome only while it still exists.
//
// Also the two places where these screens meet the desktop (choosing a file, opening a saved
// one), kept replaceable so tests hand in a path and launch nothing.

#include "config/config_file.h"
#include "config/config_service.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace keldra {

class ModbusService;

// The user-facing text of a failure: a ConfigFileError's or ModbusException's own message, the
// file system's text, or what() of anything else.
QString failureText(const std::exception_ptr &error);

struct ExportOutcome {
    std::optional<QString> error;
    QList<SavedFile> saved; // PDF first
};

struct CompareOutcome {
    std::optional<QString> error;
    ConfigSnapshot file;
    QList<ConfigDiff> diffs;
};

struct ApplyOutcome {
    std::optional<QString> error;
    ApplyReport report;
    bool linkLost = false;  // the link went while writing: later lines were never sent
};

struct ReportOutcome {
    std::optional<SavedFile> saved;
    QString error;
};

// Writes the comparison report (PDF) on the background thread.
QCoro::Task<ReportOutcome> exportReport(std::shared_ptr<ConfigService> configs, ConfigSnapshot file,
                                        QList<ConfigDiff> diffs);

// Captures the device and writes the PDF and the JSON file.
QCoro::Task<ExportOutcome> exportConfiguration(std::shared_ptr<ConfigService> configs,
                                               ConfigService::Progress progress);

// Reads the file and compares it with a fresh capture of the device. `notice` hears the notice
// for a file of the older foreign layout as soon as the file is read (before the capture).
QCoro::Task<CompareOutcome> compareWithFile(std::shared_ptr<ConfigService> configs, QString path,
                                            ConfigService::Progress progress,
                                            std::function<void(const QString &)> notice);

// Writes the file's values of the lines, one after another. The service lives for the whole run.
QCoro::Task<ApplyOutcome> applyLines(std::shared_ptr<ConfigService> configs, ModbusService &service,
                                     QList<ConfigDiff> lines);

// The notice shown while a foreign file is compared.
QString foreignFileNotice();

// "Saved to", the folder of the first file, then each file's name, one per line; or
// "Export cancelled - nothing was saved" when nothing was written.
QString savedFilesText(const QList<SavedFile> &saved);

// "Wrote 3 of 5 · failed: sp12 · left alone so the link is not lost: BD", a part when the link
// was lost part-way, then one line per line that failed or is not held, saying why.
QString applyOutcomeText(const ApplyOutcome &outcome);

// The desktop: a file chooser for one configuration file (PDF or JSON) that calls back with the
// chosen path or nothing, and the opener of a saved file or folder.
struct DesktopHooks {
    using FileChosen = std::function<void(std::optional<QString>)>;
    std::function<void(QWidget *parent, const QString &startFolder, FileChosen done)> chooseFile;
    std::function<bool(const QUrl &url)> openUrl;
};

// The platform's file dialog and the desktop's default handler.
DesktopHooks platformDesktopHooks();

} // namespace keldra
