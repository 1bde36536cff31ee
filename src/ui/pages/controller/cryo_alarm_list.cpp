#include "pages/controller/cryo_alarm_list.h"

#include "bus/dashboard_alarms.h"
#include "bus/modbus_service.h"
#include "shell/theme.h"
#include "widgets/components.h"
#include "widgets/shown_refresh.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace keldra {

namespace {

QPixmap dot(const QColor &colour, int size) {
    QPixmap pixmap(size * 2, size * 2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0, 0, size * 2, size * 2));
    painter.end();
    pixmap.setDevicePixelRatio(2.0);
    return pixmap;
}

} // namespace

class CryoAlarmList::Entry : public QWidget {
public:
    explicit Entry(QWidget *parent) : QWidget(parent) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(10);
        auto *marker = new QLabel(this);
        marker->setPixmap(dot(colors::alarmRed(), 7));
        marker->setFixedSize(7, 18);
        marker->setAlignment(Qt::AlignCenter);
        row->addWidget(marker, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        code = makeLabel(QString(), monoFont(11.5, QFont::DemiBold, 0.4), colors::alarmRed(), this);
        code->setObjectName(QStringLiteral("alarmCode"));
        name = makeLabel(QString(), uiFont(13.5), colors::text(), this);
        name->setObjectName(QStringLiteral("alarmName"));
        name->setWordWrap(true);
        texts->addWidget(code);
        texts->addWidget(name);
        row->addLayout(texts, 1);
    }
    void set(const QString &codeText, const QString &nameText) {
        code->setText(codeText);
        name->setText(nameText);
        setAccessibleName(QStringLiteral("Alarm ") + codeText + QStringLiteral(", ") + nameText);
    }
    QLabel *code;
    QLabel *name;
};

CryoAlarmList::CryoAlarmList(ModbusService &service, QWidget *parent) : QWidget(parent), _service(service) {
    setObjectName(QStringLiteral("cryoAlarmList"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new CryoLabel(QStringLiteral("Active alarms"), this));
    _list = new QVBoxLayout;
    _list->setSpacing(8);
    column->addLayout(_list);
    _none = new QWidget(this);
    auto *noneRow = new QHBoxLayout(_none);
    noneRow->setContentsMargins(0, 0, 0, 0);
    noneRow->setSpacing(8);
    noneRow->addWidget(makeLabel(QStringLiteral("—"), uiFont(13.5), colors::muted(), _none));
    auto *noneText = makeLabel(QStringLiteral("No active alarms"), uiFont(13.5), colors::muted(), _none);
    noneText->setObjectName(QStringLiteral("noAlarms"));
    noneRow->addWidget(noneText, 1);
    column->addWidget(_none);
    redrawWhileShown(_service, this, [this] { _refresh(); });
    _refresh();
}

QList<QPair<QString, QString>> CryoAlarmList::entries() const {
    QList<QPair<QString, QString>> out;
    for (Entry *entry : _entries)
        if (!entry->isHidden())
            out.append({entry->code->text(), entry->name->text()});
    return out;
}

bool CryoAlarmList::showsNoAlarms() const { return !_none->isHidden(); }

void CryoAlarmList::_refresh() {
    const DashboardData &d = _service.dashboard();
    const QStringList codes = activeAlarmCodes(d);
    const AlarmNameMap names = alarmRowsForModel(d);
    while (_entries.size() < codes.size()) {
        auto *entry = new Entry(this);
        _list->addWidget(entry);
        _entries.append(entry);
    }
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        if (i < codes.size())
            _entries[i]->set(codes[i], names.name(codes[i]).value_or(codes[i]));
        _entries[i]->setVisible(i < codes.size());
    }
    _none->setVisible(codes.isEmpty());
}

} // namespace keldra
