/*
 * Builds a page that reads one device's recorded history over a time span and draws it as a chart,
 * a legend and an event list, with a CSV export. Controls, plot gestures and the timer all go
 * through _setWindow, which records and shows the span, and then _query, which lets one background
 * read run at a time. _start copies the request, and the answer comes back to the page as a
 * QueryOutcome for _apply, which replaces _span and _series together and redraws from them.
 * Nothing is read before the first show, when _onService takes the device's site, slave and model
 * from the service.
 */
#include "pages/history/history_page.h"

#include "base/atomic_file.h"
#include "base/background.h"
#include "bus/modbus_service.h"
#include "history/history_db.h"
#include "pages/history/history_plot.h"
#include "pages/history/history_report.h"
#include "shell/theme.h"
#include "widgets/components.h"
#include "widgets/shown_refresh.h"

#include <QButtonGroup>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QPointer>
#include <QShowEvent>
#include <QStyle>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace keldra {

namespace {

// A query that asks for the first record moves the span to start there.
struct QueryOutcome {
    // An empty span for a device that does have sources in the database is still ok; nothing means
    // no database file or no source for this site and slave.
    enum class State { ok, nothing, refused };
    State state = State::ok;
    QString message;
    // Shared and const, so the worker's result can be held by the page, the plot and a running CSV
    // export without copying the points. It stays null unless the read succeeded.
    std::shared_ptr<const HistorySpan> span;
    // The span that was really read, which differs from the requested one only when the first
    // record was asked for and found.
    HistoryWindow window;
};

// Runs on the worker, so it takes all it needs as arguments, touches no widget and opens its own
// database connection for each call. A HistoryError becomes a refused outcome instead of leaving
// the function.
QueryOutcome readHistory(const QString &path, const QString &site, int slave, HistoryWindow window, bool first) {
    QueryOutcome out;
    out.window = window;
    // Tested before opening, so a database that does not exist yet is reported as nothing recorded
    // and not as a read failure.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        out.state = QueryOutcome::State::nothing;
        return out;
    }
    try {
        HistoryDb db(path, HistoryDb::Mode::readOnly, 500);
        if (first) {
            // The earliest time over the sources and over both folded and raw records, since
            // either kind may be absent. With a first fold at 1000, a first raw record at 5000 and
            // a window 3000 long, the span read becomes 1000 to 4000. Without records the
            // requested window stays.
            std::optional<qint64> earliest;
            for (const HistoryDb::Source &source : db.sources(site, slave))
                for (const auto t : {db.firstFold(source.id), db.firstRaw(source.id)})
                    if (t)
                        earliest = earliest ? std::min(*earliest, *t) : *t;
            if (earliest)
                out.window = {*earliest, *earliest + window.length()};
        }
        out.span = std::make_shared<const HistorySpan>(historySpan(db, site, slave, out.window.from, out.window.to));
        // The sources are looked up only when the span came back empty, to tell a quiet span from
        // a device that was never recorded.
        if (out.span->series.isEmpty() && out.span->events.isEmpty() && db.sources(site, slave).isEmpty())
            out.state = QueryOutcome::State::nothing;
    } catch (const HistoryError &error) {
        out.state = QueryOutcome::State::refused;
        out.message = QStringLiteral("The history cannot be read: ") + error.message();
    }
    return out;
}

// The parameters are taken by value because the coroutine outlives the call: references to the
// caller's variables could dangle once it suspends.
QCoro::Task<QueryOutcome> queryInBackground(QString path, QString site, int slave, HistoryWindow window, bool first) {
    // Named before the wait: g++ 12 mishandles a temporary closure inside a co_await expression.
    std::function<QueryOutcome()> work = [path, site, slave, window, first] {
        return readHistory(path, site, slave, window, first);
    };
    try {
        QueryOutcome out = co_await runInBackground<QueryOutcome>(std::move(work), std::chrono::seconds(60));
        co_return out;
    } catch (const std::exception &error) {
        // A failure of the background run itself is also turned into an outcome, so the callback
        // in _start still gets an answer and can clear _inFlight; while that flag is set, new
        // queries only wait.
        QueryOutcome out;
        out.state = QueryOutcome::State::refused;
        out.message = QStringLiteral("The history cannot be read: ") + QString::fromUtf8(error.what());
        co_return out;
    }
}

// Returns an empty string on success and the failure text otherwise, which is how exportCsv tells
// the two apart. The captured shared pointer keeps the span alive even if the page has moved on to
// another one.
QCoro::Task<QString> writeInBackground(QString path, std::shared_ptr<const HistorySpan> span) {
    std::function<QString()> work = [path, span] {
        try {
            writeFileAtomically(path, historyCsv(*span));
            return QString();
        } catch (const FileWriteError &error) {
            // File errors are turned into text inside the worker; the outer catch handles what the
            // background run throws beyond them.
            return error.message();
        }
    };
    try {
        QString failure = co_await runInBackground<QString>(std::move(work));
        co_return failure;
    } catch (const std::exception &error) {
        co_return QString::fromUtf8(error.what());
    }
}

// A field whose Tab goes on to the next control; the arrows move between its parts.
class SpanField : public QDateTimeEdit {
public:
    using QDateTimeEdit::QDateTimeEdit;

protected:
    // QDateTimeEdit's own version steps through the date and time parts before leaving the field;
    // naming QWidget's version bypasses that.
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

// A range button: chosen (accent) or not; one is chosen at a time, and choosing is a press.
void setChosen(QAbstractButton *button, bool chosen) {
    // The isValid test matters on the first call: an unset property also reads as false, so
    // without it a button first set to not chosen would never get the property. Later calls with
    // the same value skip the costly restyling.
    if (button->property("chosen").toBool() == chosen && button->property("chosen").isValid())
        return;
    button->setProperty("chosen", chosen);
    button->setAccessibleDescription(chosen ? QStringLiteral("Shown") : QString());
    // A style sheet selector on a dynamic property is not evaluated again when the property
    // changes, so the button has to be unpolished and polished to take the new look.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

QPushButton *pillButton(const QString &text, QWidget *parent, bool checkable = true) {
    auto *button = new QPushButton(text, parent);
    button->setCheckable(checkable);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(text);
    button->setFont(uiFont(12.5, QFont::Medium));
    // Two selectors give the same accent look: legend buttons are checkable and use :checked,
    // while range buttons are not checkable and use the chosen property.
    button->setStyleSheet(QStringLiteral("QPushButton{background:transparent;color:%1;border:1px solid %2;"
                                         "border-radius:14px;padding:5px 12px;}"
                                         "QPushButton:checked,QPushButton[chosen=\"true\"]{color:%3;background:%4;"
                                         "border-color:%5;}"
                                         "QPushButton:focus{border-color:%3;}")
                              .arg(css(colors::muted()), css(colors::line()), css(colors::accent()),
                                   css(withOpacity(colors::accent(), 0.12)), css(withOpacity(colors::accent(), 0.5))));
    return button;
}

QString familyNoun(Family family) {
    switch (family) {
    case Family::controller: return QStringLiteral("controller");
    case Family::scanner: return QStringLiteral("scanner");
    case Family::meter: return QStringLiteral("meter");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new family is not handled.
    return QStringLiteral("device");
}

} // namespace

// A copy of what was asked, kept with the running read. The page's own fields may change before
// the answer arrives, and _apply needs the model and the first flag that belong to that answer.
struct HistoryPage::Query {
    QString path, site, model;
    int slave = 0;
    HistoryWindow window;
    bool first = false;
};
// A named nested type, so the header can declare it without knowing QueryOutcome, which is local
// to this source file.
struct HistoryPage::Result : QueryOutcome {};

// Builds the widgets and a provisional span but runs no query; the first one waits for showEvent
// or a service update.
HistoryPage::HistoryPage(PageContext &ctx, Family family, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _family(family), _clock([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    setObjectName(QStringLiteral("historyPage"));
    try {
        _path = HistoryDb::defaultPath();
    } catch (const HistoryError &error) {
        // The page is still built when there is no default path. The text is kept for _apply,
        // which shows it in place of the query's own state until setDatabasePath clears it.
        _pathError = error.message();
    }
    const PageColumn page = centredPageColumn(this, 1200, QMargins(16, 18, 16, 24), 14);
    QWidget *content = page.content;

    // The span: the range buttons, then the chosen-span fields.
    _export = new QPushButton(QStringLiteral("Export CSV"), content);
    _export->setObjectName(QStringLiteral("historyExport"));
    _export->setAccessibleName(QStringLiteral("Export the span as CSV"));
    _export->setIcon(glyphIcon(Glyph::download, colors::accent(), 16));
    _export->setCursor(Qt::PointingHandCursor);
    _report = new QPushButton(QStringLiteral("Report…"), content);
    _report->setObjectName(QStringLiteral("historyReport"));
    _report->setAccessibleName(QStringLiteral("Temperature record report as PDF"));
    _report->setIcon(glyphIcon(Glyph::download, colors::accent(), 16));
    _report->setCursor(Qt::PointingHandCursor);
    auto *actions = new QWidget(content);
    auto *actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(6);
    actionRow->addWidget(_report);
    actionRow->addWidget(_export);
    _reportAction = new HistoryReportAction(ctx.service, ctx.history, _report, this);
    connect(_reportAction, &HistoryReportAction::message, this, &HistoryPage::message);
    auto *spanCard = new SectionCard(QStringLiteral("History"), nullptr, actions, content);
    spanCard->setObjectName(QStringLiteral("historySpanCard"));
    auto *buttons = new QWidget(spanCard);
    _buttonGrid = new QGridLayout(buttons);
    _buttonGrid->setContentsMargins(0, 0, 0, 0);
    _buttonGrid->setHorizontalSpacing(6);
    _buttonGrid->setVerticalSpacing(6);
    _ranges = new QButtonGroup(this);
    // The group serves only to map ids to buttons. The buttons are not checkable, and _setWindow
    // marks the chosen one through setChosen.
    _ranges->setExclusive(false);
    for (const HistoryRange range :
         {HistoryRange::hour, HistoryRange::day, HistoryRange::week, HistoryRange::month, HistoryRange::chosen}) {
        QPushButton *button = pillButton(historyRangeLabel(range), buttons, false);
        if (range == HistoryRange::chosen)
            button->setAccessibleName(QStringLiteral("Chosen span"));
        // The enum value is the button's id, which rangeButton and the loops that call setChosen
        // rely on.
        _ranges->addButton(button, static_cast<int>(range));
        connect(button, &QPushButton::clicked, this, [this, range] { selectRange(range); });
    }
    spanCard->body()->addWidget(buttons);

    auto *fields = new QWidget(spanCard);
    auto *grid = new QGridLayout(fields);
    grid->setContentsMargins(0, 4, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    auto field = [&](const QString &name) {
        auto *edit = new SpanField(fields);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        edit->setCalendarPopup(true);
        edit->setAccessibleName(name);
        edit->setMinimumWidth(150);
        return edit;
    };
    _fromField = field(QStringLiteral("Span from"));
    _toField = field(QStringLiteral("Span to"));
    _showSpan = new QPushButton(QStringLiteral("Show"), fields);
    _showSpan->setAccessibleName(QStringLiteral("Show the chosen span"));
    _showSpan->setCursor(Qt::PointingHandCursor);
    auto *fromLabel = makeLabel(QStringLiteral("From"), uiFont(12), colors::muted(), fields);
    auto *toLabel = makeLabel(QStringLiteral("To"), uiFont(12), colors::muted(), fields);
    fromLabel->setBuddy(_fromField);
    toLabel->setBuddy(_toField);
    grid->addWidget(fromLabel, 0, 0);
    grid->addWidget(_fromField, 0, 1);
    grid->addWidget(toLabel, 1, 0);
    grid->addWidget(_toField, 1, 1);
    _fieldGrid = grid;
    grid->setColumnStretch(3, 1);
    spanCard->body()->addWidget(fields);
    connect(_showSpan, &QPushButton::clicked, this, [this] {
        const qint64 from = _fromField->dateTime().toMSecsSinceEpoch();
        const qint64 to = _toField->dateTime().toMSecsSinceEpoch();
        // Equal ends are refused too: the fields show whole minutes, so choosing the same minute
        // twice would give a span of no length. The shown span is left as it was.
        if (to <= from) {
            Q_EMIT message(QStringLiteral("The span must end after it begins"), colors::alarmRed());
            return;
        }
        showWindow({from, to});
    });
    _arrangeButtons(false);
    page.column->addWidget(spanCard);

    // The chart.
    auto *chartCard = new SectionCard(QStringLiteral("Chart"), nullptr, nullptr, content);
    chartCard->setObjectName(QStringLiteral("historyChartCard"));
    _state = makeLabel(QString(), uiFont(13, QFont::Medium), colors::muted(), chartCard);
    _state->setObjectName(QStringLiteral("historyState"));
    _state->setWordWrap(true);
    _state->hide();
    chartCard->body()->addWidget(_state);
    _legend = new QWidget(chartCard);
    _legendRow = new QHBoxLayout(_legend);
    _legendRow->setContentsMargins(0, 0, 0, 0);
    _legendRow->setSpacing(6);
    // The stretch stays the last item of the row; _rebuildLegend inserts its buttons before it,
    // which keeps them to the left.
    _legendRow->addStretch(1);
    chartCard->body()->addWidget(_legend);
    _plot = new HistoryPlot(chartCard);
    _plot->setMinimumHeight(260);
    chartCard->body()->addWidget(_plot);
    _footer = makeLabel(QString(), uiFont(10.5), colors::grey(), chartCard);
    _footer->setObjectName(QStringLiteral("historyFooter"));
    _footer->setWordWrap(true);
    chartCard->body()->addWidget(_footer);
    page.column->addWidget(chartCard);
    connect(_plot, &HistoryPlot::windowRequested, this, [this](const HistoryWindow &w) { showWindow(w); });
    connect(_plot, &HistoryPlot::latestRequested, this, [this] {
        // Keeps the zoom and moves the end to now. The result counts as a chosen span, so the live
        // timer does not move it on afterwards.
        const qint64 length = _window.length();
        showWindow({_clock() - length, _clock()});
    });
    // The time of the first record is known only to the database, so the window is not changed
    // here; the read finds it and _apply moves the page there.
    connect(_plot, &HistoryPlot::firstRequested, this, [this] { _query(true); });

    // The events of the span.
    auto *eventsCard = new SectionCard(QStringLiteral("Events"), nullptr, nullptr, content);
    eventsCard->setObjectName(QStringLiteral("historyEventsCard"));
    _events = new QTreeWidget(eventsCard);
    _events->setObjectName(QStringLiteral("historyEvents"));
    _events->setAccessibleName(QStringLiteral("Events of the span"));
    _events->setRootIsDecorated(false);
    _events->setUniformRowHeights(true);
    _events->setHeaderLabels(historyEventHeaders());
    _events->header()->setStretchLastSection(true);
    _events->setSelectionMode(QAbstractItemView::SingleSelection);
    _events->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _events->setMinimumHeight(120);
    _events->setStyleSheet(QStringLiteral("QTreeWidget{background:transparent;border:none;color:%1;}"
                                          "QHeaderView::section{background:transparent;color:%2;border:none;"
                                          "border-bottom:1px solid %3;padding:4px;}")
                               .arg(css(colors::text()), css(colors::muted()), css(colors::line())));
    eventsCard->body()->addWidget(_events);
    _noEvents = makeLabel(QStringLiteral("No alarms, lost links or writes in this span"), uiFont(12.5), colors::muted(),
                          eventsCard);
    _noEvents->setObjectName(QStringLiteral("historyNoEvents"));
    eventsCard->body()->addWidget(_noEvents);
    page.column->addWidget(eventsCard);
    page.column->addStretch(1);

    connect(_export, &QPushButton::clicked, this, &HistoryPage::exportCsv);
    // The page's own messages and those forwarded from the report action reach the navigator
    // through this one signal.
    connect(this, &HistoryPage::message, this, [this](const QString &text, const QColor &colour) {
        _ctx.nav.showMessage(text, colour);
    });
    setTabOrder(_report, _export);
    setTabOrder(_export, _ranges->buttons().first());

    // A range that ends now follows the recording while the tab is on screen.
    _live = new QTimer(this);
    _live->setInterval(30000);
    // The timer runs all the time and the test decides. Selecting the same range again computes a
    // window that ends now and queries it; a chosen span must stay where the user put it.
    connect(_live, &QTimer::timeout, this, [this] {
        if (isVisible() && _range != HistoryRange::chosen)
            selectRange(_range);
    });
    _live->start();
    redrawWhileShown(_ctx.service, this, [this] { _onService(); });

    // Provisional, so that the plot has a window before the first show; _onService computes it
    // afresh then.
    _window = historyRangeWindow(_range, _clock());
    for (QAbstractButton *button : _ranges->buttons())
        setChosen(button, _ranges->id(button) == static_cast<int>(_range));
    _plot->setWindow(_window);
    _plot->setPlaceholder(QStringLiteral("Reading the history…"));
}

QPushButton *HistoryPage::rangeButton(HistoryRange range) const {
    // Relies on the constructor having added a button for the range; an unknown id would give
    // null, which rangeShown does not expect.
    return qobject_cast<QPushButton *>(_ranges->button(static_cast<int>(range)));
}

bool HistoryPage::rangeShown(HistoryRange range) const { return rangeButton(range)->property("chosen").toBool(); }

void HistoryPage::setDatabasePath(const QString &path) {
    _path = path;
    _reportAction->setDatabasePath(path);
    _pathError.clear();
    // Before the first query the new path is only stored, and the first show reads it.
    if (_queried)
        _query();
}

// Five buttons in a row, the Show button beside the fields and the two actions need about 400 px:
// a narrow window takes the buttons in two rows, Show under the fields and the actions shorter.
void HistoryPage::_arrangeButtons(bool narrow) {
    const QList<QAbstractButton *> buttons = _ranges->buttons();
    // With five buttons and three per row, the button at index 3 goes to row 1, column 0, and the
    // one at index 4 to row 1, column 1.
    const int perRow = narrow ? 3 : static_cast<int>(buttons.size());
    for (int i = 0; i < buttons.size(); ++i) {
        _buttonGrid->removeWidget(buttons[i]);
        _buttonGrid->addWidget(buttons[i], i / perRow, i % perRow);
    }
    // The column after the last button takes the spare width, column 3 when narrow and column 5
    // when wide. The others are set back to 0, so no stretch is left from the previous
    // arrangement.
    for (int c = 0; c <= static_cast<int>(buttons.size()); ++c)
        _buttonGrid->setColumnStretch(c, c == perRow ? 1 : 0);
    // The Show button goes under the fields.
    _fieldGrid->removeWidget(_showSpan);
    if (narrow)
        _fieldGrid->addWidget(_showSpan, 2, 1, Qt::AlignLeft);
    else
        _fieldGrid->addWidget(_showSpan, 1, 2);
    // Both actions beside the card's title: shorter and without icons when narrow.
    _export->setText(narrow ? QStringLiteral("CSV") : QStringLiteral("Export CSV"));
    _export->setIcon(narrow ? QIcon() : glyphIcon(Glyph::download, colors::accent(), 16));
    _report->setIcon(narrow ? QIcon() : glyphIcon(Glyph::download, colors::accent(), 16));
    _narrow = narrow;
}

void HistoryPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The layout is redone only when the width crosses the limit: 479 is narrow, 480 is wide.
    const bool narrow = width() < 480;
    if (narrow != _narrow)
        _arrangeButtons(narrow);
}

void HistoryPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!_queried)
        _onService();
}

// Called on service updates and on the first show. Once a query has been made, it does nothing
// unless the site, slave or model changed, so ordinary updates do not read the database.
void HistoryPage::_onService() {
    const QString site = historySiteOf(_ctx.service);
    const int slave = _ctx.service.slaveId();
    const QString model = _ctx.service.dashboard().model;
    if (_queried && site == _site && slave == _slave && model == _model)
        return;
    // The first span ends when the tab is first shown, not when it was built.
    if (!_queried)
        _setWindow(historyRangeWindow(_range, _clock()), _range);
    _site = site;
    _slave = slave;
    _model = model;
    // Repeated here because _setWindow, when it ran above, still passed on the old site and slave.
    _reportAction->setShown(_site, _slave, _window);
    _query();
}

void HistoryPage::selectRange(HistoryRange range) {
    if (range == HistoryRange::chosen) {
        // The Chosen span button keeps the window now on screen and only changes its kind, which
        // stops the live timer from moving it.
        _setWindow(_window, range);
    } else {
        _setWindow(historyRangeWindow(range, _clock()), range);
    }
    _query();
}

void HistoryPage::showWindow(const HistoryWindow &window) {
    _setWindow(window, HistoryRange::chosen);
    _query();
}

// The one place where the span changes, keeping the buttons, fields, plot and report action in
// step with _window and _range. It does not query; callers that need new data call _query
// afterwards.
void HistoryPage::_setWindow(const HistoryWindow &window, HistoryRange range) {
    _window = window;
    _range = range;
    for (QAbstractButton *button : _ranges->buttons())
        setChosen(button, _ranges->id(button) == static_cast<int>(range));
    _fromField->setDateTime(QDateTime::fromMSecsSinceEpoch(window.from));
    _toField->setDateTime(QDateTime::fromMSecsSinceEpoch(window.to));
    // What is held is drawn at the new span at once; the query brings the rest.
    _plot->setWindow(window);
    _reportAction->setShown(_site, _slave, window);
}

void HistoryPage::_query(bool first) {
    _queried = true;
    // A wish for the first record is kept until the next start, even if a plain query is asked for
    // while both wait.
    _pendingFirst = _pendingFirst || first;
    if (_inFlight) {
        // One query at a time: the newest wish waits for it, and its answer is then dropped.
        _pending = true;
        return;
    }
    _start();
}

void HistoryPage::_start() {
    // The values follow the declaration order of Query's fields. The waiting wishes are cleared
    // right after they are copied, so what is asked from here on counts as new.
    Query query{_path, _site, _model, _slave, _window, _pendingFirst};
    _pendingFirst = false;
    _pending = false;
    _inFlight = true;
    ++_queriesRun;
    // The page is the context object, so the callback is not run once the page is gone.
    QCoro::connect(queryInBackground(query.path, query.site, query.slave, query.window, query.first), this,
                   [this, query](QueryOutcome outcome) {
                       _inFlight = false;
                       // The answer belongs to an overtaken request. However many wishes came in
                       // during the read, one new read with the present fields serves them all:
                       // three quick zoom steps during a read cause one more read, not three.
                       if (_pending) {
                           _start();
                           return;
                       }
                       Result result;
                       static_cast<QueryOutcome &>(result) = std::move(outcome);
                       _apply(query, std::move(result));
                   });
}

QString HistoryPage::_nothingText() const {
    return QStringLiteral("Nothing recorded for this %1 yet").arg(familyNoun(_family));
}

// Puts one answer on the page. The order counts: _span and _series are set first, because the
// legend, plot, footer and event list below are all drawn from them.
void HistoryPage::_apply(const Query &query, Result result) {
    // Only a search for the first record may move the page. If it found none, the windows are
    // equal and the present range is kept.
    if (query.first && result.window != _window)
        _setWindow(result.window, HistoryRange::chosen);
    // An empty span stands in after a failed read, so _span is never null from the first result on
    // and _showEvents can use it without a test.
    _span = result.span ? result.span : std::make_shared<const HistorySpan>();
    // A plain pointer taken from the span just stored, so it must be renewed whenever _span is
    // replaced.
    _series = chosenSeries(*_span, query.model);
    QString state;
    if (!_pathError.isEmpty())
        state = QStringLiteral("The history cannot be read: ") + _pathError;
    else if (result.state == QueryOutcome::State::refused)
        state = result.message;
    else if (result.state == QueryOutcome::State::nothing)
        state = _nothingText();
    _state->setText(state);
    _state->setVisible(!state.isEmpty());
    setLabelColour(_state, result.state == QueryOutcome::State::refused ? colors::alarmRed() : colors::muted());
    _state->setAccessibleName(state);

    // The legend is rebuilt only when the series key changes, so the channels the user switched on
    // or off survive the regular refreshes.
    if (_series && _series->key != _legendKey) {
        _legendKey = _series->key;
        _rebuildLegend();
    }
    _plot->setPlaceholder(state);
    _plot->setData(_span, _series, _series ? _shown : QList<int>{});
    _plot->setWindow(_window);

    qsizetype points = _series ? _series->points.size() : 0;
    bool folded = false;
    if (_series)
        folded = std::any_of(_series->points.cbegin(), _series->points.cend(), [](const HistoryPoint &p) { return p.folded; });
    _footer->setText(historyWindowText(_window) + QStringLiteral(" · %1 %2").arg(points).arg(folded ? QStringLiteral("points, one-minute folds with their range") : QStringLiteral("samples")) +
                     QStringLiteral(" · wheel or +/− to zoom, drag or arrows to move, Home/End for the first and latest"));
    // Stays enabled for a readable but empty span, since that sets no state text; exportCsv then
    // answers with a message.
    _export->setEnabled(state.isEmpty());
    _showEvents();
    ++_resultsShown;
    Q_EMIT resultShown();
}

// Starts the selection afresh: _shown is cleared and filled again with the default channels of the
// new key.
void HistoryPage::_rebuildLegend() {
    for (QPushButton *button : _legendButtons)
        delete button;
    _legendButtons.clear();
    _shown.clear();
    const QList<int> channels = plottedChannels(_legendKey);
    int order = 0;
    for (const int c : channels) {
        const QString name = _legendKey.channels[c].name;
        const QColor colour = historyChannelColour(_legendKey, c, order);
        // Only channels not drawn in warm amber use up a place in the colour order. If the second
        // of three is amber, the orders passed are 0, 1 and 1.
        if (colour != colors::warmAmber())
            ++order;
        QPushButton *button = pillButton(name, _legend);
        button->setIcon(glyphIcon(Glyph::circle, colour, 10));
        button->setAccessibleName(QStringLiteral("Show ") + name);
        // The meter's power, energy and voltages share no scale: its first channel alone at first.
        const bool on = _family != Family::meter || _shown.isEmpty();
        // Set before the toggled signal is connected, so the handler does not run here and _shown
        // is filled by hand.
        button->setChecked(on);
        if (on)
            _shown << c;
        _legendRow->insertWidget(_legendRow->count() - 1, button);
        _legendButtons << button;
        connect(button, &QPushButton::toggled, this, [this, c](bool checked) {
            if (checked && !_shown.contains(c))
                _shown << c;
            if (!checked)
                _shown.removeAll(c);
            // A channel switched on again is appended, so the list is sorted back into channel
            // order: 0, 2 becomes 0, 2, 1 and then 0, 1, 2.
            std::sort(_shown.begin(), _shown.end());
            _plot->setData(_span, _series, _shown);
        });
    }
}

void HistoryPage::_showEvents() {
    _events->clear();
    const QList<HistoryEvent> &events = _span->events;
    QList<QTreeWidgetItem *> items;
    items.reserve(events.size());
    for (const HistoryEvent &event : events) {
        auto *item = new QTreeWidgetItem(historyEventRow(event));
        const QColor colour = event.kind == HistoryEvent::Kind::alarm      ? colors::alarmRed()
                              : event.kind == HistoryEvent::Kind::write    ? colors::warmAmber()
                              : event.kind == HistoryEvent::Kind::linkLost ? colors::grey()
                                                                           : colors::text();
        item->setForeground(1, colour);
        items << item;
    }
    _events->addTopLevelItems(items);
    // The last column is left out because the header stretches it over the remaining width.
    for (int c = 0; c < _events->columnCount() - 1; ++c)
        _events->resizeColumnToContents(c);
    // The list is as tall as its events, up to 12 rows, and scrolls beyond that: 5 events give 5
    // rows, 40 give 12. With a font height of 17 a row counts as 25 pixels, so 5 events take 125
    // plus the header and 6.
    const int rows = std::clamp(static_cast<int>(events.size()), 1, 12);
    const int rowHeight = std::max(20, _events->fontMetrics().height() + 8);
    _events->setFixedHeight(_events->header()->sizeHint().height() + rows * rowHeight + 6);
    _events->setVisible(!events.isEmpty());
    _noEvents->setVisible(events.isEmpty());
}

// isVisible is also false while the page itself is hidden, so the text is then empty whatever the
// label holds.
QString HistoryPage::stateText() const { return _state->isVisible() ? _state->text() : QString(); }

void HistoryPage::exportCsv() {
    // A reference of its own, because the file dialog runs an event loop in which a new result may
    // replace _span. What gets saved is the span shown when the export began.
    const std::shared_ptr<const HistorySpan> span = _span;
    if (!span || (span->series.isEmpty() && span->events.isEmpty())) {
        Q_EMIT message(QStringLiteral("Nothing recorded in this span to export"), colors::muted());
        return;
    }
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QString slug;
    // Characters other than ASCII letters and digits become dashes, so the model cannot bring a
    // path separator into the file name: "AB 12/4" gives "ab-12-4".
    for (const QChar c : _model.toLower())
        slug += c.isLetterOrNumber() && c.unicode() < 128 ? c : QLatin1Char('-');
    const QString suggested = folder + QStringLiteral("/keldra-history-%1-slave%2-%3.csv")
                                           .arg(slug)
                                           .arg(_slave)
                                           .arg(QDateTime::fromMSecsSinceEpoch(_window.from)
                                                    .toString(QStringLiteral("yyyyMMdd-HHmm")));
    // The page may be destroyed while the dialog is open, so the guard is tested before any member
    // is used again.
    QPointer<HistoryPage> self(this);
    QString path = _choosePath ? _choosePath(this, suggested)
                               : QFileDialog::getSaveFileName(this, QStringLiteral("Export history"), suggested,
                                                              QStringLiteral("CSV files (*.csv)"));
    if (!self || path.isEmpty())
        return;
    // The ending is added only when the name has none: "log" becomes "log.csv", while "log.txt" is
    // kept.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    // The CSV of a month is megabytes: made and written off the loop, from the span as shown.
    QCoro::connect(writeInBackground(path, span), this, [this, path](const QString &failure) {
        if (failure.isEmpty())
            Q_EMIT message(QStringLiteral("History saved to ") + QDir::toNativeSeparators(path), colors::okGreen());
        else
            Q_EMIT message(QStringLiteral("Export failed: ") + failure, colors::alarmRed());
    });
}

} // namespace keldra
