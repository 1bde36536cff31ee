#pragma once
// The main panel of the wide dashboard: the room or control temperature as a large figure, the
// set point, coil or probe 1, differential and resolution, and the live trend below them.

#include "widgets/components.h"

class QLabel;

namespace keldra {

class FitFigure;
class ModbusService;
class TrendChart;

class CryoHero : public CryoPanel {
    Q_OBJECT
public:
    explicit CryoHero(ModbusService &service, QWidget *parent = nullptr);

    QString caption() const;
    // The figure without its unit ("4.5", "--", or a probe state such as "Disabled").
    QString figure() const;
    FitFigure *figureWidget() const { return _figure; }
    // The four columns: caption, value.
    QList<QPair<QString, QString>> columns() const;
    // The value of column i (0 to 3), as laid out.
    FitFigure *columnValue(int i) const { return _columnValues.value(i); }
    FitFigure *columnCaption(int i) const { return _columnCaptions.value(i); }
    TrendChart *trend() const { return _trend; }

private:
    void _refresh();

    ModbusService &_service;
    CryoLabel *_caption;
    FitFigure *_figure;
    QList<FitFigure *> _columnCaptions;
    QList<FitFigure *> _columnValues;
    TrendChart *_trend;
};

} // namespace keldra
