#pragma once
// The History tab's chart: the lines of the shown channels over a span, the min/max band where
// minutes are folded, alarm periods shaded red and lost links grey, writes as ticks along the top
// (their text as tooltip). The wheel and +/− zoom, a drag and the arrows pan, Home and End go to
// the first and the latest record; each asks the page for the new span, which it draws at once
// from what it holds until the page's query brings the samples of the new span.

#include "pages/history/history_view.h"

#include <QPixmap>
#include <QWidget>

#include <memory>

class QPainter;

namespace keldra {

class HistoryPlot : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPlot(QWidget *parent = nullptr);

    // What is drawn: the span's data (shared with the page), the series and channels of it, and
    // the text shown in place of the plot when there is nothing to draw (empty: the plot).
    void setData(std::shared_ptr<const HistorySpan> span, const HistorySeries *series, QList<int> shown);
    void setWindow(const HistoryWindow &window);
    void setPlaceholder(const QString &text);
    HistoryWindow window() const { return _window; }
    QString placeholder() const { return _placeholder; }

    // The model of the last picture (or of the current width when none was painted yet).
    const PlotModel &model();
    // The write mark within a few pixels of x, if any.
    std::optional<PlotMark> markAt(double x);
    QRectF plotArea() const;
    // How many times the picture was drawn afresh (a repaint of an unchanged chart copies it).
    int renders() const { return _renders; }

Q_SIGNALS:
    void windowRequested(const HistoryWindow &window);
    void firstRequested();
    void latestRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void _changed();
    void _render(QPainter &painter);
    qint64 _timeAt(double x) const;
    double _xOf(qint64 time) const;

    std::shared_ptr<const HistorySpan> _span;
    const HistorySeries *_series = nullptr;
    QList<int> _shown;
    HistoryWindow _window;
    QString _placeholder;
    std::optional<PlotModel> _model;
    int _modelColumns = 0;
    std::optional<double> _dragStart;
    double _dragOffset = 0;
    std::optional<QPixmap> _picture;
    double _pictureOffset = 0;
    int _renders = 0;
};

} // namespace keldra
