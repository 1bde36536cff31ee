#pragma once
// The Home tab of a controller: the narrow dashboard (alarm banner, main figure, stat tiles,
// trend and relays in one column) or, in a window at least 900 px wide, the wide overview.
// Both observe the service and update their widgets in place.

#include "widgets/icons.h"

#include <QFrame>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QGridLayout;
class QLabel;
class QStackedWidget;

namespace keldra {

class CryoOverview;
class FitFigure;
class ModbusService;
class RelayStrip;
class TrendChart;
struct PageContext;

// One figure of the narrow dashboard: a tinted icon badge, a caption and a value.
class StatTile : public QFrame {
    Q_OBJECT
public:
    // spoken: the caption as a screen reader says it ("Coil" for "COIL").
    StatTile(Glyph glyph, const QColor &colour, const QString &caption, const QString &spoken,
             QWidget *parent = nullptr);
    void setValue(const QString &value);
    QString caption() const { return _caption; }
    QString value() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _caption;
    QString _spoken;
    FitFigure *_value;
};

class NarrowDashboard : public QWidget {
    Q_OBJECT
public:
    explicit NarrowDashboard(ModbusService &service, QWidget *parent = nullptr);

    // The banner text, empty while it is hidden.
    QString bannerText() const;
    QString heroCaption() const;
    QString heroFigure() const;
    FitFigure *heroFigureWidget() const { return _figure; }
    const QList<StatTile *> &tiles() const { return _tiles; }
    TrendChart *trend() const { return _trend; }
    RelayStrip *relayStrip() const { return _relays; }

private:
    // The tiles of the room controllers, the TiQ 260 (four probes) and the VM 140 (three
    // probes and the compressor current); made anew only when the set changes.
    enum class TileSet { room, tiq260, vm140 };
    void _refresh();
    void _buildTiles(TileSet set);

    ModbusService &_service;
    QFrame *_banner;
    QLabel *_bannerText;
    QLabel *_caption;
    FitFigure *_figure;
    QGridLayout *_tileGrid;
    QList<StatTile *> _tiles;
    std::optional<TileSet> _tileSet;
    TrendChart *_trend;
    RelayStrip *_relays;
};

class ControllerHomePage : public QWidget {
    Q_OBJECT
public:
    ControllerHomePage(PageContext &ctx, QWidget *parent = nullptr);

    bool isWide() const;
    NarrowDashboard *narrow() const { return _narrow; }
    CryoOverview *overview() const { return _overview; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _choose();

    QStackedWidget *_stack;
    NarrowDashboard *_narrow;
    CryoOverview *_overview;
};

} // namespace keldra
