#include "pages/meter/meter_home_page.h"

#include "bus/modbus_service.h"
#include "pages/meter/meter_display.h"
#include "pages/scanner/scanner_read_control.h"
#include "shell/theme.h"
#include "widgets/components.h"
#include "widgets/page_scroll_area.h"
#include "widgets/shown_refresh.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace keldra {

namespace {

constexpr int maxColumns = 3;
constexpr int cardGap = 10;

QFrame *divider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(colors::line().name()));
    return line;
}

} // namespace

MeterHomePage::MeterHomePage(ModbusService &service, QWidget *parent) : QWidget(parent), _service(service) {
    setObjectName(QStringLiteral("meterHomePage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new PageScrollArea(this);
    outer->addWidget(scroll);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(14, 18, 14, 24);
    column->setSpacing(14);
    scroll->setBody(content);

    _control = new ScannerReadControl(_service, content);
    column->addWidget(_control);

    // Columns are layouts of the one content widget, so that moving a card never reparents it.
    _columnRow = new QHBoxLayout;
    _columnRow->setSpacing(cardGap);
    for (int c = 0; c < maxColumns; ++c) {
        auto *layout = new QVBoxLayout;
        layout->setSpacing(cardGap);
        layout->addStretch(1);
        _columnRow->addLayout(layout, 1);
        _columnLayouts.append(layout);
    }
    column->addLayout(_columnRow);

    const MeterReadings none;
    for (const MeterCardSpec &spec : meterCards()) {
        auto *card = new SectionCard(spec.title, nullptr, nullptr, content);
        QList<KvRow *> rows;
        for (const MeterRowSpec &r : spec.rows) {
            if (r.dividerBefore)
                card->body()->addWidget(divider(card));
            KvRow *row = meterRow(r.label, std::nullopt, r.unit, r.decimals, card);
            setMeterRowText(row, meterRowText(r, none), true);
            card->body()->addWidget(row);
            rows.append(row);
        }
        _cards.append(card);
        _rows.append(rows);
    }

    _note = makeLabel(QString(), uiFont(12), colors::grey(), content);
    _note->setObjectName(QStringLiteral("meterNote"));
    _note->setAlignment(Qt::AlignCenter);
    _note->setWordWrap(true);
    column->addWidget(_note);
    column->addStretch(1);

    redrawWhileShown(_service, this, [this] { _refresh(); });
    _arrange();
    _refresh();
}

QList<QStringList> MeterHomePage::columnTitles() const {
    QList<QStringList> titles;
    for (int c = 0; c < _columns; ++c) {
        QStringList column;
        QVBoxLayout *layout = _columnLayouts[c];
        for (int i = 0; i < layout->count(); ++i)
            if (auto *card = qobject_cast<SectionCard *>(layout->itemAt(i)->widget()))
                column << card->title();
        titles << column;
    }
    return titles;
}

KvRow *MeterHomePage::row(const QString &card, const QString &label) const {
    for (int k = 0; k < _cards.size(); ++k) {
        if (_cards[k]->title() != card)
            continue;
        for (KvRow *r : _rows[k])
            if (r->label() == label)
                return r;
    }
    return nullptr;
}

QString MeterHomePage::note() const { return _note->text(); }

void MeterHomePage::_refresh() {
    const DashboardData &d = _service.dashboard();
    const MeterReadings &readings = d.meter;
    const QList<MeterCardSpec> &specs = meterCards();
    for (int k = 0; k < specs.size(); ++k) {
        for (int i = 0; i < specs[k].rows.size(); ++i) {
            const MeterRowSpec &spec = specs[k].rows[i];
            setMeterRowText(_rows[k][i], meterRowText(spec, readings), meterRowMissing(spec, readings));
        }
    }
    _note->setText(d.lastUpdate ? QStringLiteral("Measurements read from 30000 upward with function 04. Check one "
                                                 "against a known supply before trusting the rest.")
                                : QStringLiteral("Waiting for the first read"));
}

void MeterHomePage::_arrange() {
    const int columns = meterCardColumns(window()->width());
    if (columns == _columns)
        return;
    _columns = columns;
    // The same cards move to their new columns; nothing is created again.
    for (SectionCard *card : std::as_const(_cards))
        for (QVBoxLayout *layout : std::as_const(_columnLayouts))
            layout->removeWidget(card);
    const QList<QList<int>> layout = meterCardLayout(int(_cards.size()), columns);
    for (int c = 0; c < maxColumns; ++c) {
        // An unused column holds only its stretch and takes no room.
        _columnRow->setStretch(c, c < columns ? 1 : 0);
        if (c >= columns)
            continue;
        QVBoxLayout *target = _columnLayouts[c];
        for (int k : layout[c])
            target->insertWidget(target->count() - 1, _cards[k]);
    }
}

void MeterHomePage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _arrange();
}

void MeterHomePage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _arrange();
}

} // namespace keldra
