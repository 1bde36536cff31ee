#pragma once
// The History tab of every family: what the history database holds for the connected device
// (its site and slave) over a span — the range buttons (1 h, 24 h, 7 days, 30 days) or a chosen
// span, the chart with its legend, the events of the span as a list, and the span saved as CSV.
// The database is read in the background worker, opened read-only: the loop never waits on the
// disk, and a query overtaken by a newer span is dropped when it comes back.

#include "pages/history/history_view.h"
#include "shell/navigator.h"

#include <QWidget>

#include <functional>
#include <memory>

class QButtonGroup;
class QDateTimeEdit;
class QGridLayout;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QHBoxLayout;

namespace keldra {

class HistoryPlot;
class HistoryReportAction;
class SectionCard;

class HistoryPage : public QWidget {
    Q_OBJECT
public:
    using PathChooser = std::function<QString(QWidget *parent, const QString &suggested)>;
    using Clock = std::function<qint64()>;

    HistoryPage(PageContext &ctx, Family family, QWidget *parent = nullptr);

    // Another database than the user's own (tests, benchmarks); the next query reads it.
    void setDatabasePath(const QString &path);
    void setClock(Clock clock) { _clock = std::move(clock); }
    void setPathChooser(PathChooser chooser) { _choosePath = std::move(chooser); }

    void selectRange(HistoryRange range);
    // A span of its own (the chosen-span fields do the same).
    void showWindow(const HistoryWindow &window);
    void exportCsv();

    HistoryWindow window() const { return _window; }
    HistoryRange range() const { return _range; }
    HistoryPlot *plot() const { return _plot; }
    QTreeWidget *eventsList() const { return _events; }
    QPushButton *rangeButton(HistoryRange range) const;
    // The range button drawn as chosen.
    bool rangeShown(HistoryRange range) const;
    QPushButton *exportButton() const { return _export; }
    QPushButton *reportButton() const { return _report; }
    HistoryReportAction *reportAction() const { return _reportAction; }
    QDateTimeEdit *fromField() const { return _fromField; }
    QDateTimeEdit *toField() const { return _toField; }
    QPushButton *showSpanButton() const { return _showSpan; }
    // The line above the chart: empty while the chart has something to show.
    QString stateText() const;
    // How many queries were run and how many of their results were drawn.
    int queriesRun() const { return _queriesRun; }
    int resultsShown() const { return _resultsShown; }
    bool querying() const { return _inFlight; }
    const HistorySpan *span() const { return _span.get(); }

Q_SIGNALS:
    // A query's result is on the page (the plot repaints on the next pass).
    void resultShown();
    void message(const QString &text, const QColor &colour);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Query;
    struct Result;
    void _onService();
    void _query(bool first = false);
    void _start();
    void _apply(const Query &query, Result result);
    void _setWindow(const HistoryWindow &window, HistoryRange range);
    void _rebuildLegend();
    void _arrangeButtons(bool narrow);
    void _showEvents();
    QString _nothingText() const;

    PageContext &_ctx;
    Family _family;
    QString _path;
    QString _pathError;
    Clock _clock;
    PathChooser _choosePath;

    HistoryRange _range = HistoryRange::day;
    HistoryWindow _window;
    QString _site;
    int _slave = 0;
    QString _model;

    std::shared_ptr<const HistorySpan> _span;
    const HistorySeries *_series = nullptr;
    QList<int> _shown;
    HistoryKey _legendKey;
    bool _queried = false;
    bool _inFlight = false;
    bool _pending = false;
    bool _pendingFirst = false;
    int _queriesRun = 0;
    int _resultsShown = 0;

    QButtonGroup *_ranges;
    QGridLayout *_buttonGrid;
    QGridLayout *_fieldGrid;
    bool _narrow = false;
    QDateTimeEdit *_fromField;
    QDateTimeEdit *_toField;
    QPushButton *_showSpan;
    QPushButton *_export;
    QPushButton *_report;
    HistoryReportAction *_reportAction;
    QLabel *_state;
    QWidget *_legend;
    QHBoxLayout *_legendRow;
    QList<QPushButton *> _legendButtons;
    HistoryPlot *_plot;
    QLabel *_footer;
    QTreeWidget *_events;
    QLabel *_noEvents;
    QTimer *_live;
};

} // namespace keldra
