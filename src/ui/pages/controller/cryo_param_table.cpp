#include "pages/controller/cryo_param_table.h"

#include "bus/modbus_service.h"
#include "pages/controller/controller_widgets.h"
#include "pages/parameters/param_groups.h"
#include "shell/theme.h"
#include "widgets/shown_refresh.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace keldra {

namespace {

constexpr int codeWidth = 74;
constexpr int registerWidth = 210;
constexpr int valueWidth = 96;

} // namespace

class CryoParamTable::Row : public QWidget {
public:
    explicit Row(QWidget *parent) : QWidget(parent) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 9, 0, 9);
        row->setSpacing(12);
        code = new OneLineLabel(QString(), this);
        code->setFont(monoFont(12.5, QFont::DemiBold));
        setLabelColour(code, colors::accent());
        code->setFixedWidth(codeWidth);
        code->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        name = new OneLineLabel(QString(), this);
        name->setFont(uiFont(13.5));
        setLabelColour(name, colors::text());
        reg = new OneLineLabel(QString(), this);
        reg->setFont(monoFont(11.5));
        setLabelColour(reg, colors::muted());
        reg->setFixedWidth(registerWidth);
        reg->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        value = new OneLineLabel(QString(), this);
        value->setFont(uiFont(13.5, QFont::DemiBold));
        setLabelColour(value, colors::text());
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setFixedWidth(valueWidth);
        value->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        row->addWidget(code);
        row->addWidget(name, 1);
        row->addWidget(reg);
        row->addWidget(value);
    }

    void set(const QStringList &texts) {
        code->setText(texts[0]);
        name->setText(texts[1]);
        reg->setText(texts[2]);
        value->setText(texts[3]);
        // Long option labels are cut in their column; the tooltip has them whole.
        name->setToolTip(texts[1]);
        value->setToolTip(texts[3]);
        setAccessibleName(texts[1] + QStringLiteral(" (") + texts[0] + QStringLiteral(") ") + texts[3]);
        setAccessibleDescription(QStringLiteral("Register ") + texts[2]);
    }
    QStringList texts() const { return {code->text(), name->text(), reg->text(), value->text()}; }

    OneLineLabel *code, *name, *reg, *value;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setPen(QColor(0x15, 0x1C, 0x26));
        painter.drawLine(0, 0, width(), 0);
    }
};

CryoParamTable::CryoParamTable(ModbusService &service, QWidget *parent)
    : CryoPanel(nullptr, 22, false, parent), _service(service) {
    setObjectName(QStringLiteral("cryoParamTable"));
    body()->setSpacing(0);
    _header = new QWidget(this);
    auto *header = new QHBoxLayout(_header);
    header->setContentsMargins(0, 0, 0, 10);
    header->setSpacing(12);
    auto *code = new CryoLabel(QStringLiteral("Code"), _header);
    code->setFixedWidth(codeWidth);
    auto *reg = new CryoLabel(QStringLiteral("Register · range"), _header);
    reg->setFixedWidth(registerWidth);
    auto *value = new CryoLabel(QStringLiteral("Value"), _header);
    value->setFixedWidth(valueWidth);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(code);
    header->addWidget(new CryoLabel(QStringLiteral("Parameter"), _header), 1);
    header->addWidget(reg);
    header->addWidget(value);
    body()->addWidget(_header);
    for (int i = 0; i < maxRows; ++i) {
        auto *row = new Row(this);
        body()->addWidget(row);
        _rows.append(row);
    }
    _placeholder = makeLabel(QString(), uiFont(13), colors::muted(), this);
    _placeholder->setObjectName(QStringLiteral("paramPlaceholder"));
    _placeholder->setAlignment(Qt::AlignCenter);
    _placeholder->setMinimumHeight(40);
    body()->addWidget(_placeholder);
    // A table that gains rows takes its new height before it places them (not squeezed into the
    // old one for a pass).
    layout()->setSizeConstraint(QLayout::SetMinimumSize);
    _more.setSingleShot(true);
    _more.setInterval(0);
    connect(&_more, &QTimer::timeout, this, &CryoParamTable::_refresh);
    redrawWhileShown(_service, this, [this] { _refresh(); });
    _refresh();
    // The rows' fonts would each be looked up and loaded in the reply that first fills the table;
    // they load once the page is built instead, in a pass of their own.
    QTimer::singleShot(0, this, [row = _rows.first()] {
        for (const QLabel *label : {row->code, row->name, row->reg, row->value})
            QFontMetricsF(label->font()).horizontalAdvance(QStringLiteral("0"));
    });
}

QList<QStringList> CryoParamTable::rows() const {
    QList<QStringList> out;
    for (Row *row : _rows)
        if (!row->isHidden())
            out.append(row->texts());
    return out;
}

QString CryoParamTable::placeholder() const { return _placeholder->isHidden() ? QString() : _placeholder->text(); }

void CryoParamTable::_refresh() {
    // The definitions in use for the model (a pack's list replaces the built-in one): a table of
    // other definitions would put names to values that do not belong to them.
    QList<QStringList> shown;
    for (const QList<ParamDef> all = _service.params(); const ParamDef &def : all) {
        if (shown.size() >= maxRows)
            break;
        if (!def.writable)
            continue;
        const auto value = _service.cachedValue(def);
        if (!value)
            continue;
        const ParamDef e = _service.effective(def);
        shown.append({e.code, e.name,
                      QString::number(e.displayNumber()) + QStringLiteral(" · ") +
                          scannerRangeLabel(e, _service.dashboard().model, _service.decimalsFor(e)),
                      _service.fmtParam(e, value)});
    }
    // A read-all fills the whole table in one reply; laying out and painting every new row in
    // that one pass holds the loop for milliseconds. New rows come in a few per pass, the next
    // ones once the loop has painted these (from fresh values; rows already shown update at once).
    const qsizetype count = std::min(shown.size(), _showing + rowsPerPass);
    // Each row shown or hidden on its own would lay out the table and the page around it once
    // more: the table's layout waits until this pass's rows are set, then runs once.
    layout()->setEnabled(false);
    for (qsizetype i = 0; i < _rows.size(); ++i) {
        if (i < count)
            _rows[i]->set(shown[i]);
        _rows[i]->setVisible(i < count);
    }
    _showing = count;
    if (count < shown.size())
        _more.start();
    _header->setVisible(!shown.isEmpty());
    _placeholder->setVisible(shown.isEmpty());
    _placeholder->setText(_service.state() == LinkState::connected
                              ? QStringLiteral("Read the parameters to see them here")
                              : QStringLiteral("Connect to a controller to see its parameters"));
    layout()->setEnabled(true);
    layout()->activate();
}

} // namespace keldra
