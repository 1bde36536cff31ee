/*
 * Takes a press of the report button through to a saved PDF. start() offers a span and a scope,
 * asks for a path, composes a request and hands it to a coroutine that flushes the recorder and
 * then writes the report; the result returns to the action, which restores the button and emits
 * its signals. setShown() has to supply the site, slave and window beforehand, since the offer,
 * the suggested file name and the request are built from them. The _running flag spans both
 * dialogs and the writing, so a second press meanwhile does nothing.
 */
#include "pages/history/history_report.h"

#include "bus/modbus_service.h"
#include "history/history_recorder.h"
#include "report/alarm_limits.h"
#include "report/report_pdf.h"
#include "shell/theme.h"

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace keldra {

namespace {

Q_LOGGING_CATEGORY(lcReport, "keldra.ui.report")

QString limitText(const ParamDef &def, double value, const QString &which) {
    // A unit of "None" becomes empty, and trimmed() then drops the space left before it: a code X1
    // at 8 gives "X1 high 8.0".
    const QString unit = def.unit == QStringLiteral("None") ? QString() : def.unit;
    return QStringLiteral("%1 %2 %3 %4").arg(def.code, which, QString::number(value, 'f', 1), unit).trimmed();
}

// Carries a failed write as text in message instead of an exception. flushed stays true when there
// was no recorder to flush, so false means that a flush was tried and did not complete.
struct Produced {
    bool ok = false;
    bool flushed = true;
    ReportOutcome outcome;
    QString message;
};

// The recorder's queue first (bounded: a report of what is on disk beats none), then the report
// on the background worker.
QCoro::Task<Produced> produce(QPointer<HistoryRecorder> recorder, ReportRequest request, QString path) {
    // The parameters are taken by value because the coroutine goes on after its caller has
    // returned. The QPointer is null if the recorder was never given or is already gone, and the
    // flush is then skipped.
    Produced out;
    if (recorder) {
        const bool flushed = co_await recorder->flush(std::chrono::seconds(3));
        out.flushed = flushed;
    }
    try {
        out.outcome = co_await writeHistoryReport(std::move(request), path);
        // Reached only when the write returned without throwing; ok stays false on both catch
        // paths.
        out.ok = true;
    } catch (const ReportError &error) {
        out.message = error.message();
    } catch (const std::exception &error) {
        out.message = QString::fromUtf8(error.what());
    }
    co_return out;
}

} // namespace

// Gives the limits of one slave, or none with the reason. Every path fills origin, which the offer
// shows to the user, so callers test any() to tell real limits from an explanation.
ReportLimits knownAlarmLimits(const ModbusService &service, int slave) {
    ReportLimits limits;
    const QString model = service.dashboard().model;
    // The model and the cached values belong to the slave the service is connected to. With slave
    // 1 connected and the history of slave 2 shown, using them would judge slave 2 by another
    // controller's limits.
    if (service.state() != LinkState::connected || service.slaveId() != slave) {
        limits.origin = QStringLiteral("not counted: the alarm limits of slave %1 are not read").arg(slave);
        return limits;
    }
    const std::optional<AlarmLimitParams> params = alarmLimitParams(model);
    if (!params) {
        limits.origin = QStringLiteral("not counted: %1 has no alarm limit parameters known here").arg(model);
        return limits;
    }
    limits.high = service.cachedValue(params->high);
    limits.low = service.cachedValue(params->low);
    if (!limits.any()) {
        limits.origin = QStringLiteral("not counted: %1 and %2 of slave %3 have not been read (open their parameters)")
                            .arg(params->high.code, params->low.code)
                            .arg(slave);
        return limits;
    }
    // One of the two values may be missing; the text then names just the one that was read.
    QStringList parts;
    if (limits.high)
        parts << limitText(params->high, *limits.high, QStringLiteral("high"));
    if (limits.low)
        parts << limitText(params->low, *limits.low, QStringLiteral("low"));
    limits.origin = QStringLiteral("the controller's alarm parameters, ") + parts.join(QStringLiteral(", "));
    return limits;
}

// For example, "/dev/Port A_1" yields the slug "port-a-1", followed by the start and end of the
// span.
QString reportFileName(const QString &site, const HistoryWindow &window) {
    // The site key is a device path or an address: its last part, in letters, digits and dashes.
    QString name = site.section(QLatin1Char('/'), -1);
    QString slug;
    // isLetterOrNumber() also accepts letters outside ASCII, so the code check is needed to turn
    // them into dashes.
    for (const QChar c : name)
        slug += c.isLetterOrNumber() && c.unicode() < 128 ? c.toLower() : QLatin1Char('-');
    // One pass only halves a long run ("----" becomes "--"), hence the loop.
    while (slug.contains(QStringLiteral("--")))
        slug.replace(QStringLiteral("--"), QStringLiteral("-"));
    // Cut before the ends are trimmed, so that a dash left at the cut is removed too.
    slug = slug.left(40);
    while (slug.startsWith(QLatin1Char('-')))
        slug.remove(0, 1);
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    if (slug.isEmpty())
        slug = QStringLiteral("site");
    // Local time to the minute, so spans that differ only in seconds get the same name.
    const auto day = [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyyMMdd-HHmm")); };
    return QStringLiteral("temperature-record-%1-%2-%3.pdf").arg(slug, day(window.from), day(window.to));
}

HistoryReportAction::HistoryReportAction(ModbusService &service, HistoryRecorder *recorder, QPushButton *button,
                                         QWidget *parent)
    : QObject(parent), _service(service), _recorder(recorder), _button(button), _parentWidget(parent),
      _buttonText(button->text()), _ask(askReportChoice),
      _open([](const QUrl &url) { return QDesktopServices::openUrl(url); }) {
    connect(button, &QPushButton::clicked, this, &HistoryReportAction::start);
}

void HistoryReportAction::setShown(const QString &site, int slave, const HistoryWindow &window) {
    _site = site;
    _slave = slave;
    _window = window;
}

// The limits are looked up again here, not taken from the offer, so values read while the dialogs
// were open count. The slave gets an entry of its own only if it has a limit.
ReportRequest HistoryReportAction::_compose(const Choice &choice) const {
    ReportRequest request;
    request.databasePath = _databasePath;
    request.site = _site;
    if (!choice.wholeSite)
        request.slaves = {_slave};
    request.from = choice.window.from;
    request.to = choice.window.to;
    // Only the connected controller's limits are known; the others' time outside is not counted.
    request.limits.origin = QStringLiteral("not counted: their alarm limits are not read");
    const ReportLimits own = knownAlarmLimits(_service, _slave);
    if (own.any())
        request.slaveLimits.insert(_slave, own);
    request.programVersion = QCoreApplication::applicationVersion();
    return request;
}

// The button stays enabled while busy; it is _running that makes start() ignore a press.
void HistoryReportAction::_setBusy(bool busy) {
    _running = busy;
    _button->setText(busy ? QStringLiteral("Writing the report…") : _buttonText);
    _button->setAccessibleDescription(busy ? QStringLiteral("Writing the report") : QString());
}

void HistoryReportAction::start() {
    if (_running)
        return;
    Offer offer;
    offer.proposed = {_window, false};
    offer.slave = _slave;
    offer.site = _site;
    const ReportLimits own = knownAlarmLimits(_service, _slave);
    offer.limitsText = QStringLiteral("Time outside the alarm limits — slave %1: %2. Other controllers of the site: "
                                      "not counted (their alarm limits are not read).")
                           .arg(_slave)
                           .arg(own.origin);
    // Both dialogs run their own event loop, in which this object can be destroyed. After each one
    // self is checked before any member is touched.
    QPointer<HistoryReportAction> self(this);
    _running = true; // a press while the dialogs are open does nothing either
    const std::optional<Choice> choice = _ask(_parentWidget, offer);
    if (!self)
        return;
    _running = false;
    if (!choice)
        return;
    // The dialog accepts any two times, so an empty or reversed span is caught here.
    if (choice->window.to <= choice->window.from) {
        Q_EMIT message(QStringLiteral("The span must end after it begins"), colors::alarmRed());
        return;
    }
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    const QString suggested = folder + QLatin1Char('/') + reportFileName(_site, choice->window);
    _running = true;
    QString path = _choosePath ? _choosePath(_parentWidget, suggested)
                               : QFileDialog::getSaveFileName(_parentWidget, QStringLiteral("Save the temperature record"),
                                                              suggested, QStringLiteral("PDF files (*.pdf)"));
    if (!self)
        return;
    _running = false;
    if (path.isEmpty())
        return;
    // "record" becomes "record.pdf"; a name that already has a suffix is kept as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".pdf");
    _request = _compose(*choice);
    _setBusy(true);
    // With this as the context, the callback is not run if the action is destroyed during the
    // writing.
    QCoro::connect(produce(_recorder, _request, path), this, [this, path](const Produced &out) {
        // Cleared before the signals, so a slot connected to them can start another report.
        _setBusy(false);
        if (!out.ok) {
            Q_EMIT message(QStringLiteral("The report was not made: ") + out.message, colors::alarmRed());
            Q_EMIT finished(false);
            return;
        }
        if (!out.flushed)
            qCWarning(lcReport) << "the recorder's last samples were not committed before the report";
        Q_EMIT message(QStringLiteral("Temperature record saved to %1 (%2 controller%3, %4 page%5)")
                           .arg(QDir::toNativeSeparators(path))
                           .arg(out.outcome.controllers)
                           .arg(out.outcome.controllers == 1 ? QString() : QStringLiteral("s"))
                           .arg(out.outcome.pages)
                           .arg(out.outcome.pages == 1 ? QString() : QStringLiteral("s")),
                       colors::okGreen());
        // A viewer that fails to open changes only the message: the file is saved, and
        // finished(true) still follows.
        if (_open && !_open(QUrl::fromLocalFile(path)))
            Q_EMIT message(QStringLiteral("Saved to %1; no viewer could open it").arg(QDir::toNativeSeparators(path)),
                           colors::muted());
        Q_EMIT finished(true);
    });
}

// Runs modally and returns nothing unless the save button was used. The widgets are children of
// the dialog on the stack and go with it.
std::optional<HistoryReportAction::Choice> askReportChoice(QWidget *parent, const HistoryReportAction::Offer &offer) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Temperature record"));
    dialog.setAccessibleName(QStringLiteral("Temperature record report"));
    auto *column = new QVBoxLayout(&dialog);
    auto *form = new QFormLayout;
    auto field = [&](const QString &name, qint64 ms) {
        auto *edit = new QDateTimeEdit(QDateTime::fromMSecsSinceEpoch(ms), &dialog);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        edit->setCalendarPopup(true);
        edit->setAccessibleName(name);
        return edit;
    };
    QDateTimeEdit *from = field(QStringLiteral("Report from"), offer.proposed.window.from);
    QDateTimeEdit *to = field(QStringLiteral("Report to"), offer.proposed.window.to);
    form->addRow(QStringLiteral("From"), from);
    form->addRow(QStringLiteral("To"), to);
    column->addLayout(form);
    // Radio buttons with the same parent exclude each other, so reading the second one alone
    // settles the scope at the end.
    auto *one = new QRadioButton(QStringLiteral("This controller (slave %1)").arg(offer.slave), &dialog);
    auto *all = new QRadioButton(QStringLiteral("All controllers of the site"), &dialog);
    one->setAccessibleName(one->text());
    all->setAccessibleName(all->text());
    (offer.proposed.wholeSite ? all : one)->setChecked(true);
    column->addWidget(one);
    column->addWidget(all);
    auto *limits = new QLabel(offer.limitsText, &dialog);
    limits->setWordWrap(true);
    limits->setAccessibleName(offer.limitsText);
    column->addWidget(limits);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &dialog);
    QPushButton *save = buttons->addButton(QStringLiteral("Save report…"), QDialogButtonBox::AcceptRole);
    save->setDefault(true);
    save->setAccessibleName(QStringLiteral("Save report"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return HistoryReportAction::Choice{{from->dateTime().toMSecsSinceEpoch(), to->dateTime().toMSecsSinceEpoch()},
                                       all->isChecked()};
}

} // namespace keldra
