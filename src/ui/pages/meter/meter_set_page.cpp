#include "pages/meter/meter_set_page.h"

#include "bus/modbus_service.h"
#include "pages/meter/meter_display.h"
#include "pages/scanner/scanner_read_control.h"
#include "pages/scanner/scanner_set_page.h"
#include "shell/theme.h"
#include "widgets/components.h"
#include "widgets/icons.h"
#include "widgets/shown_refresh.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace keldra {

QList<ParamGroup> meterSetupGroups() {
    return {
        {{6, 7, 8, 9, 10, 12}, QString(), Glyph::meter, QStringLiteral("Network, CT and PT ratios, run hour selection"),
         QStringLiteral("CT and PT")},
        {{13, 14, 15}, QString(), Glyph::link, QStringLiteral("Slave ID, baud rate and parity"),
         QStringLiteral("Communications")},
        {{5}, QString(), Glyph::padlock, QStringLiteral("Front-panel password (40006)"), QStringLiteral("Password")},
        {{0, 1, 3, 4, 16}, QString(), Glyph::chip, QStringLiteral("PVR key, software revision, device ID"),
         QStringLiteral("Device")},
    };
}

ParamGroup meterResetGroup() {
    return {{17, 18, 19, 20, 21, 22}, QString(), Glyph::restart, QStringLiteral("40018 to 40023"),
            QStringLiteral("Reset and factory default")};
}

MeterSetPage::MeterSetPage(PageContext &ctx, QWidget *parent) : QWidget(parent), _ctx(ctx) {
    setObjectName(QStringLiteral("meterSetPage"));
    const PageColumn page = centredPageColumn(this, 820, QMargins(16, 18, 16, 24), 12);
    QWidget *content = page.content;
    QVBoxLayout *column = page.column;

    _control = new ScannerReadControl(_ctx.service, content);
    column->addWidget(_control);

    for (const ParamGroup &group : meterSetupGroups()) {
        auto *row = new EntryRow(group.icon, group.title, group.subtitle, content);
        row->setFramed(true);
        connect(row, &QAbstractButton::clicked, this, [this, group] { openParamGroup(_ctx, group); });
        column->addWidget(row);
        _groups.append(row);
    }

    auto *how = new SectionCard(QStringLiteral("How this meter is being read"), nullptr, nullptr, content);
    how->setObjectName(QStringLiteral("meterReadingCard"));
    const auto kv = [how](const QString &label) {
        auto *row = new KvRow(label, QStringLiteral("--"), std::nullopt, how);
        row->setAccessibleName(label);
        how->body()->addWidget(row);
        return row;
    };
    _from = kv(QStringLiteral("Measurements from"));
    _order = kv(QStringLiteral("Float order"));
    _orderFrom = kv(QStringLiteral("Order from"));
    _runHourFrom = kv(QStringLiteral("Run hour from"));
    auto *line = new QFrame(how);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(colors::line().name()));
    how->body()->addWidget(line);
    auto *note = makeLabel(QStringLiteral("Energy counters as they came off the wire — four registers each, most "
                                          "significant first, hex."),
                           uiFont(12), colors::grey(), how);
    note->setWordWrap(true);
    how->body()->addWidget(note);
    for (const MeterRawRowSpec &spec : meterCounterRawRows()) {
        auto *raw = meterRawWordsRow(spec.label, QStringLiteral("--"), how);
        how->body()->addWidget(raw);
        _raw.append(raw);
    }
    const MeterRawRowSpec runHour = meterRunHourRawRow(MeterReadings());
    auto *runHourRaw = meterRawWordsRow(runHour.label, QStringLiteral("--"), how);
    how->body()->addWidget(runHourRaw);
    _raw.append(runHourRaw);
    column->addWidget(how);

    column->addSpacing(4);
    column->addWidget(new CryoLabel(QStringLiteral("Reset"), content));
    auto *resetCard = new CryoPanel(nullptr, 14, false, content);
    resetCard->setObjectName(QStringLiteral("meterResetCard"));
    auto *warning = new QHBoxLayout;
    warning->setSpacing(10);
    auto *icon = new QLabel(resetCard);
    icon->setPixmap(glyphPixmap(Glyph::warning, colors::warmAmber(), 20));
    icon->setFixedSize(20, 20);
    icon->setAccessibleName(QStringLiteral("Warning"));
    auto *warningText = makeLabel(QStringLiteral("These six registers destroy readings that cannot be recovered. "
                                                 "Writing 1 to Reset kWh wipes the total active energy counter a bill "
                                                 "is raised from."),
                                  uiFont(12.5, QFont::Medium), colors::warmAmber(), resetCard);
    warningText->setObjectName(QStringLiteral("meterResetWarning"));
    warningText->setWordWrap(true);
    warning->addWidget(icon, 0, Qt::AlignTop);
    warning->addWidget(warningText, 1);
    resetCard->body()->addLayout(warning);
    const ParamGroup reset = meterResetGroup();
    _reset = new EntryRow(reset.icon, reset.title, reset.subtitle, resetCard);
    _reset->setObjectName(QStringLiteral("meterResetRow"));
    connect(_reset, &QAbstractButton::clicked, this, [this] { openParamGroup(_ctx, meterResetGroup()); });
    resetCard->body()->addWidget(_reset);
    column->addWidget(resetCard);
    column->addStretch(1);

    redrawWhileShown(_ctx.service, this, [this] { _refresh(); });
    _refresh();
}

QString MeterSetPage::readingValue(const QString &label) const {
    for (const KvRow *row : {_from, _order, _orderFrom, _runHourFrom})
        if (row->label() == label)
            return row->value();
    return {};
}

void MeterSetPage::_refresh() {
    const ModbusService &service = _ctx.service;
    const MeterReadings &readings = service.dashboard().meter;
    const auto set = [](KvRow *row, const QString &value) {
        if (row->value() == value && row->accessibleDescription() == value)
            return;
        row->setValue(value);
        row->setAccessibleDescription(value);
    };
    set(_from, meterMeasurementsFrom(service.inputShift()));
    set(_order, meterFloatOrderName(service.floatOrder()));
    set(_orderFrom, meterOrderFrom(service.floatOrderSettled()));
    set(_runHourFrom, meterRunHourSource(readings));
    const QList<MeterRawRowSpec> counters = meterCounterRawRows();
    for (int i = 0; i < counters.size(); ++i)
        _raw[i]->set(counters[i].label, meterRawWords(readings, counters[i].addr, counters[i].count));
    const MeterRawRowSpec runHour = meterRunHourRawRow(readings);
    _raw.last()->set(runHour.label, meterRawWords(readings, runHour.addr, runHour.count));
}

} // namespace keldra
