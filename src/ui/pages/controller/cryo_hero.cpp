#include "pages/controller/cryo_hero.h"

#include "bus/modbus_service.h"
#include "pages/controller/controller_display.h"
#include "pages/controller/controller_widgets.h"
#include "shell/theme.h"
#include "widgets/shown_refresh.h"
#include "widgets/trend_chart.h"

#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace keldra {

namespace {

// The dark box the trend sits in.
class TrendBox : public QFrame {
public:
    explicit TrendBox(QWidget *parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colors::line(), 1));
        painter.setBrush(QColor(0x07, 0x0B, 0x11));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

} // namespace

CryoHero::CryoHero(ModbusService &service, QWidget *parent) : CryoPanel(nullptr, 22, true, parent), _service(service) {
    setObjectName(QStringLiteral("cryoHero"));
    body()->setSpacing(14);
    _caption = new CryoLabel(QString(), this);
    _caption->setObjectName(QStringLiteral("heroCaption"));
    body()->addWidget(_caption);

    _figure = new FitFigure(uiFont(78, QFont::Light), this);
    _figure->setObjectName(QStringLiteral("heroFigure"));
    _figure->setColour(colors::text());
    _figure->setUnit(QStringLiteral("°C"), uiFont(21), colors::muted(), 10);
    body()->addWidget(_figure);

    // Four equal columns whatever their texts: the captions, and the values, shrink together to
    // the size the tightest of them fits its column at (at 900 px "DIFFERENTIAL" and "-18.5°C"
    // are wider than a quarter of the panel) instead of being cut, and ask the grid for no width
    // of their own.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(4);
    for (int i = 0; i < 4; ++i) {
        auto *caption = new FitFigure(CryoLabel(QString()).font(), this);
        caption->setColour(colors::muted());
        caption->setObjectName(QStringLiteral("heroCaption%1").arg(i));
        auto *value = new FitFigure(uiFont(21, QFont::Medium), this);
        value->setColour(colors::text());
        value->setObjectName(QStringLiteral("heroColumn%1").arg(i));
        grid->addWidget(caption, 0, i);
        grid->addWidget(value, 1, i);
        grid->setColumnStretch(i, 1);
        _columnCaptions.append(caption);
        _columnValues.append(value);
    }
    body()->addLayout(grid);
    for (FitFigure *caption : std::as_const(_columnCaptions))
        caption->shareSizeWith(_columnCaptions);
    for (FitFigure *value : std::as_const(_columnValues))
        value->shareSizeWith(_columnValues);

    auto *box = new TrendBox(this);
    box->setFixedHeight(150);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(2, 2, 2, 2);
    _trend = new TrendChart(service, std::nullopt, false, box);
    boxLayout->addWidget(_trend);
    body()->addWidget(box);

    redrawWhileShown(_service, this, [this] { _refresh(); });
    _refresh();
}

QString CryoHero::caption() const { return _caption->text(); }

QString CryoHero::figure() const { return _figure->text(); }

QList<QPair<QString, QString>> CryoHero::columns() const {
    QList<QPair<QString, QString>> out;
    for (int i = 0; i < _columnCaptions.size(); ++i)
        out.append({_columnCaptions[i]->text(), _columnValues[i]->text()});
    return out;
}

void CryoHero::_refresh() {
    const DashboardData &d = _service.dashboard();
    const bool chiller = isProbeController(d.model);
    const double scale = d.tempScale;
    QString spokenCaption;
    if (chiller) {
        _caption->setText((QStringLiteral("Control · ") + tiqControlProbeName(d.controlProbe).toLower()).toUpper());
        spokenCaption = QStringLiteral("Control temperature, ") + tiqControlProbeName(d.controlProbe).toLower();
    } else {
        _caption->setText(QStringLiteral("Room · control probe").toUpper());
        spokenCaption = QStringLiteral("Room temperature");
    }
    // A probe state stands in for the number; it takes no unit.
    const bool status = chiller && d.roomStatus && !d.roomStatus->isEmpty();
    const QString figure = status ? *d.roomStatus : tempNumberAt(d.roomTemp, scale);
    _figure->setText(figure);
    _figure->setUnit(status ? QString() : QStringLiteral("°C"), uiFont(21), colors::muted(), 10);
    _figure->setAccessibleName(spokenCaption + QLatin1Char(' ') + (status ? figure : figure + QStringLiteral(" °C")));
    _figure->setAccessibleDescription(QStringLiteral("Main temperature"));

    const QStringList captions{QStringLiteral("Setpoint"), chiller ? QStringLiteral("Probe 1") : QStringLiteral("Coil"),
                               QStringLiteral("Differential"), QStringLiteral("Resolution")};
    const QStringList values{fmtTempAt(shownSetpoint(d), scale),
                             chiller ? fmtProbe(d.probe1Temp, d.probe1Status, scale) : fmtTempAt(d.coilTemp, scale),
                             fmtTempAt(d.differential, scale),
                             (scale == 1.0 ? QStringLiteral("1") : QStringLiteral("0.1")) + QStringLiteral(" °C")};
    for (int i = 0; i < 4; ++i) {
        _columnCaptions[i]->setText(captions[i].toUpper());
        _columnCaptions[i]->setAccessibleName(captions[i]);
        _columnValues[i]->setText(values[i]);
        _columnValues[i]->setAccessibleName(captions[i] + QLatin1Char(' ') + spokenTemp(values[i]));
    }
}

} // namespace keldra
