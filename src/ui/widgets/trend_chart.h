#pragma once
// The live trend of the connected controller: a header with the legend and the export action,
// the plot (painted afresh from the service's samples whenever they change) and a footer with
// the span and the number of samples. It can save the samples as a CSV file.

#include "bus/dashboard_data.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QToolButton;

namespace keldra {

class ModbusService;

// The samples as CSV: a header, then one line per sample with its local time to the millisecond
// and the values with one decimal; a value that is absent (a gap) leaves its cell empty.
QByteArray trendCsv(const QList<TrendSample> &samples, const QString &roomHeader, const QString &coilHeader);

class TrendChart : public QFrame {
    Q_OBJECT
public:
    // Asks where to save, with a suggested path; an empty answer cancels.
    using PathChooser = std::function<QString(QWidget *parent, const QString &suggested)>;

    // Without a plot height the plot takes all the height left. A framed chart draws its own card.
    TrendChart(ModbusService &service, std::optional<int> plotHeight = std::nullopt, bool framed = true,
               QWidget *parent = nullptr);

    // Replaces the platform's save dialog (tests hand in a path).
    void setPathChooser(PathChooser chooser) { _choosePath = std::move(chooser); }
    // Saves the samples as they are now to a file the user chooses; the outcome comes as message().
    void exportTrend();

    QString footerText() const;
    QWidget *plot() const;
    QToolButton *exportButton() const { return _export; }
    QString roomLegend() const;
    QString coilLegend() const;

Q_SIGNALS:
    // The outcome of an export, for the page to show ("Trend saved to …", "Export failed: …").
    void message(const QString &text, const QColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    class Plot;
    void _refresh();

    ModbusService &_service;
    bool _framed;
    Plot *_plot;
    QLabel *_roomLegend;
    QLabel *_coilLegend;
    QLabel *_footer;
    QToolButton *_export;
    PathChooser _choosePath;
    // The trend and scale the plot and footer show now (most changes of the service leave them).
    std::optional<std::pair<quint64, double>> _shownTrend;
};

} // namespace keldra
