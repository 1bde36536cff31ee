#pragma once
// The History tab's "Report…": the temperature record of a span as a PDF, for the controller shown
// or every controller of its site. Asks for the span and the choice (saying which alarm limits
// will be counted), then where to save it; flushes the recorder so that the last seconds are in
// it, writes the report on the background worker with its progress on the button that started
// it, says where it was saved and opens it with the system viewer.

#include "pages/history/history_view.h"
#include "report/report_data.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QPushButton;
class QWidget;

namespace keldra {

class HistoryRecorder;
class ModbusService;

// The limits the report counts for `slave` of the connected device: the controller's own alarm
// limit parameters from the service's values when it is that slave and they are known, else none
// (origin says why).
ReportLimits knownAlarmLimits(const ModbusService &service, int slave);
// "temperature-record-<site>-<from>-<to>.pdf", the site made safe as a file name.
QString reportFileName(const QString &site, const HistoryWindow &window);

class HistoryReportAction : public QObject {
    Q_OBJECT
public:
    struct Choice {
        HistoryWindow window;
        bool wholeSite = false;
    };
    // What the dialog is told: the proposed choice, the slave shown and the limits' text.
    struct Offer {
        Choice proposed;
        int slave = 0;
        QString site;
        QString limitsText;
    };
    using Asker = std::function<std::optional<Choice>(QWidget *parent, const Offer &offer)>;
    using PathChooser = std::function<QString(QWidget *parent, const QString &suggested)>;
    using Opener = std::function<bool(const QUrl &url)>;

    HistoryReportAction(ModbusService &service, HistoryRecorder *recorder, QPushButton *button, QWidget *parent);

    void setAsker(Asker asker) { _ask = std::move(asker); }
    void setPathChooser(PathChooser chooser) { _choosePath = std::move(chooser); }
    void setOpener(Opener opener) { _open = std::move(opener); }
    void setDatabasePath(const QString &path) { _databasePath = path; }
    // What the tab shows: the report's default span and controller.
    void setShown(const QString &site, int slave, const HistoryWindow &window);

    // The button's action; does nothing while a report is being written.
    void start();
    bool running() const { return _running; }
    // The limits the last report was asked with (tests).
    const ReportRequest &lastRequest() const { return _request; }

Q_SIGNALS:
    void message(const QString &text, const QColor &colour);
    // A report was written (ok) or failed; not sent when it was cancelled.
    void finished(bool ok);

private:
    void _setBusy(bool busy);
    ReportRequest _compose(const Choice &choice) const;

    ModbusService &_service;
    QPointer<HistoryRecorder> _recorder;
    QPushButton *_button;
    QWidget *_parentWidget;
    QString _buttonText;
    Asker _ask;
    PathChooser _choosePath;
    Opener _open;
    QString _databasePath;
    QString _site;
    int _slave = 0;
    HistoryWindow _window;
    bool _running = false;
    ReportRequest _request;
};

// The dialog of the report: the span, this controller or the whole site, the limits used.
std::optional<HistoryReportAction::Choice> askReportChoice(QWidget *parent, const HistoryReportAction::Offer &offer);

} // namespace keldra
