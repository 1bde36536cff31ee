#pragma once
// The History tab's chart: the lines of the shown channels over a span, the min/max band where
// minutes are folded, alarm periods shaded red and lost links grey, writes as ticks along the top
// (their text as tooltip). The wheel and +/− zoom, a drag and the arrows pan, Home and End go to
// the first and the latest record; each asks the page for the new span, which it draws at once
// from what it holds until the page's query brings the samples of the new span.
//
// The picture is drawn on the background worker (a week's bands and lines take several
// milliseconds, more than one event of the loop may): the worker gets copies of what to draw and
// hands back an image with the model it drew. Until the image of what is current arrives, the last
// one is shown mapped onto the current span and size; a picture overtaken by a newer change is
// dropped when it comes back.

#include "pages/history/history_view.h"

#include <QImage>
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

    // The model of what is shown: the current picture's, else worked out here for the current
    // span and width.
    const PlotModel &model();
    // The write mark within a few pixels of x, if any.
    std::optional<PlotMark> markAt(double x) const;
    QRectF plotArea() const;
    // How many pictures were drawn afresh and shown (a repaint of an unchanged chart copies one).
    int renders() const { return _renders; }
    // The picture on screen shows what is current (data, span, size).
    bool pictureCurrent() const { return _picture && _picture->generation == _generation; }

    // One picture as the worker draws it.
    struct Picture {
        QImage image;
        PlotModel model;
        HistoryWindow window;
        QSize size;
        quint64 generation = 0;
    };

Q_SIGNALS:
    // A picture of what is current is on the widget.
    void pictureShown();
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
    void _requestPicture();
    void _drawHeld(QPainter &painter, const HistoryWindow &shown);
    qint64 _timeAt(double x) const;
    double _xOf(qint64 time) const;

    std::shared_ptr<const HistorySpan> _span;
    const HistorySeries *_series = nullptr;
    QList<int> _shown;
    HistoryWindow _window;
    QString _placeholder;
    QList<PlotMark> _writes;
    std::optional<PlotModel> _model;
    quint64 _modelGeneration = 0;
    std::optional<double> _dragStart;
    double _dragOffset = 0;
    // Bumped by every change of what the picture shows; a picture carries the one it was asked for.
    quint64 _generation = 1;
    qreal _ratio = 0;
    std::optional<Picture> _picture;
    bool _drawing = false;
    int _renders = 0;
};

} // namespace keldra
