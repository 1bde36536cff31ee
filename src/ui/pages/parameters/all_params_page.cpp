#include "pages/parameters/all_params_page.h"

#include "bus/modbus_service.h"
#include "catalogue/scanner.h"
#include "shell/theme.h"
#include "widgets/accessible_controls.h"
#include "widgets/busy_spinner.h"
#include "widgets/components.h"
#include "widgets/icons.h"

#include <QAction>
#include <algorithm>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace keldra {

namespace {

constexpr int rowHeight = 62;
constexpr int rowGap = 8;

QCoro::Task<void> readAllOf(ModbusService &service, ModbusService::Progress progress) {
    try {
        co_await service.readAllParams(std::move(progress));
    } catch (const ModbusException &) {
        // A lost link ends the pass; the page shows what was read before it.
    }
}

// Draws one row as the row widget of the group pages looks: badge, names, value, pencil.
class ParamRowDelegate : public QStyledItemDelegate {
public:
    ParamRowDelegate(ParamListModel *model, ParamFilterModel *filter, QObject *parent)
        : QStyledItemDelegate(parent), _model(model), _filter(filter) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override {
        return {option.rect.width(), rowHeight + rowGap};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const int row = _filter->mapToSource(index).row();
        if (row < 0)
            return;
        const ParamRowContent c = _model->content(row);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(option.rect.adjusted(0, rowGap / 2, 0, -rowGap / 2)).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool focused = option.state & QStyle::State_HasFocus;
        const bool hover = option.state & QStyle::State_MouseOver;
        painter->setPen(QPen(focused ? withOpacity(colors::accent(), 0.7) : colors::line(), focused ? 1.5 : 1));
        painter->setBrush(hover ? colors::raisedTop() : colors::card());
        painter->drawRoundedRect(box, 12, 12);

        const QRect inner = box.toRect().adjusted(14, 8, -14, -8);
        int left = inner.left();
        int right = inner.right();

        // Badge.
        const QFont badgeFont = monoFont(12, QFont::Bold);
        const QColor badgeColour = paramBadgeColour(c.altInForce);
        const int badgeWidth = qMax(48, QFontMetrics(badgeFont).horizontalAdvance(c.badge) + 14);
        const QRectF badge(left, inner.center().y() - 12, badgeWidth, 24);
        painter->setPen(QPen(withOpacity(badgeColour, 0.45), 1));
        painter->setBrush(withOpacity(badgeColour, 0.10));
        painter->drawRoundedRect(badge, 6, 6);
        painter->setPen(badgeColour);
        painter->setFont(badgeFont);
        painter->drawText(badge, Qt::AlignCenter, c.badge);
        left += badgeWidth + 12;

        const QFont titleFont = uiFont(14, QFont::Medium);
        const QFont subFont = uiFont(12);
        const int titleHeight = QFontMetrics(titleFont).height();
        const int subHeight = QFontMetrics(subFont).height();
        // Narrow rows give the title the first line and share the second between the register
        // and the value, so that neither the name nor the value is cut short.
        const bool narrow = right - left - 26 < 360;
        const int narrowTop = inner.top() + (inner.height() - titleHeight - 26) / 2;
        // The pencil (or the reading mark) stands level with the value.
        const QRect markLine = narrow ? QRect(inner.left(), narrowTop + titleHeight + 2, inner.width(), 24) : inner;

        // Pencil on writable rows, or the reading mark while a tap reads.
        if (_model->isReading(row)) {
            painter->setFont(uiFont(11.5));
            painter->setPen(colors::accent());
            const QString reading = QStringLiteral("reading…");
            const int w = QFontMetrics(painter->font()).horizontalAdvance(reading);
            painter->drawText(QRect(right - w, markLine.top(), w, markLine.height()), Qt::AlignVCenter, reading);
            right -= w + 10;
        } else if (c.writable) {
            painter->drawPixmap(right - 16, markLine.center().y() - 8, glyphPixmap(Glyph::pencil, colors::muted(), 16));
            right -= 16 + 10;
        }

        if (narrow) {
            const int top = narrowTop;
            drawTitle(painter, c, QRect(left, top, right - left, titleHeight), titleFont);
            const QRect line(left, top + titleHeight + 2, right - left, 24);
            const int valueRight = drawValue(painter, c, line, (right - left) * 3 / 5);
            drawSubtitle(painter, c, QRect(left, line.top(), qMax(0, valueRight - left), line.height()), subFont);
        } else {
            const int valueRight = drawValue(painter, c, QRect(left, inner.top(), right - left, inner.height()),
                                             qMax(60, (right - left) * 2 / 5));
            const int width = qMax(0, valueRight - left);
            const int top = inner.top() + (inner.height() - titleHeight - subHeight - 2) / 2;
            drawTitle(painter, c, QRect(left, top, width, titleHeight), titleFont);
            drawSubtitle(painter, c, QRect(left, top + titleHeight + 2, width, subHeight), subFont);
        }
        painter->restore();
    }

private:
    // Draws the value at the right end of `box`, at most `room` wide; returns where the space
    // left of it ends.
    static int drawValue(QPainter *painter, const ParamRowContent &c, const QRect &box, int room) {
        if (c.chip) {
            const QFont chipFont = uiFont(12.5, QFont::DemiBold);
            const QFontMetrics m(chipFont);
            const QString text = m.elidedText(c.value, Qt::ElideRight, room - 16);
            const int w = m.horizontalAdvance(text) + 16;
            const QRectF chip(box.right() - w, box.center().y() - 11.5, w, 24);
            painter->setPen(Qt::NoPen);
            painter->setBrush(withOpacity(colors::accent(), 0.12));
            painter->drawRoundedRect(chip, 6, 6);
            painter->setPen(colors::accent());
            painter->setFont(chipFont);
            painter->drawText(chip, Qt::AlignCenter, text);
            return box.right() - w - 12;
        }
        const QFont valueFont = monoFont(14, QFont::Bold);
        const QFontMetrics m(valueFont);
        const QString text = m.elidedText(c.value, Qt::ElideRight, room);
        const int w = m.horizontalAdvance(text);
        painter->setFont(valueFont);
        painter->setPen(c.valueKnown ? colors::text() : colors::muted());
        painter->drawText(QRect(box.right() - w, box.top(), w, box.height()), Qt::AlignVCenter, text);
        return box.right() - w - 12;
    }

    static void drawTitle(QPainter *painter, const ParamRowContent &c, const QRect &box, const QFont &font) {
        painter->setFont(font);
        painter->setPen(colors::text());
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(c.title, Qt::ElideRight, box.width()));
    }

    static void drawSubtitle(QPainter *painter, const ParamRowContent &c, const QRect &box, const QFont &font) {
        painter->setFont(font);
        painter->setPen(colors::muted());
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(c.subtitle, Qt::ElideRight, box.width()));
    }

    ParamListModel *_model;
    ParamFilterModel *_filter;
};

} // namespace

// ---- Rows and search ----------------------------------------------------------------------------

ParamDef softwareRevisionDef() {
    ParamDef def;
    def.addr = 1;
    def.code = QStringLiteral("vEr");
    def.name = QStringLiteral("Software Revision");
    def.isFloat = false;
    def.unit = noUnit.toString();
    def.scale = ScaleRule::fixed10;
    def.min = 0;
    def.max = 65535;
    def.writable = false;
    def.space = RegSpace::holding;
    def.encoding = RegEncoding::u16;
    return def;
}

QList<ParamDef> allParamsRows(const QString &model, const QList<ParamDef> &params) {
    const auto holdingAt = [](const ParamDef &def, int addr) { return def.space == RegSpace::holding && def.addr == addr; };
    QList<ParamDef> rows;
    if (isScannerModel(model)) {
        for (const ParamDef &def : params)
            if (!holdingAt(def, 2))
                rows.append(def);
        return rows;
    }
    const auto revision = std::find_if(params.begin(), params.end(), [&](const ParamDef &def) { return holdingAt(def, 1); });
    rows.append(revision != params.end() ? *revision : softwareRevisionDef());
    for (const ParamDef &def : params)
        if (!holdingAt(def, 1))
            rows.append(def);
    return rows;
}

bool paramMatchesQuery(const ParamDef &def, const QString &query) {
    if (query.isEmpty())
        return true;
    const QString code = def.alt ? def.code + QLatin1Char('/') + def.alt->code : def.code;
    return def.dualName().toLower().contains(query) || code.toLower().contains(query) ||
           QString::number(def.displayNumber()).contains(query);
}

// ---- Model --------------------------------------------------------------------------------------

ParamListModel::ParamListModel(const ModbusService &service, QList<ParamDef> defs, QObject *parent)
    : QAbstractListModel(parent), _service(service), _defs(std::move(defs)) {}

int ParamListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_defs.size()); }

ParamRowContent ParamListModel::content(int row) const { return paramRowContent(_service, _defs.at(row)); }

QVariant ParamListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= _defs.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return paramRowSpoken(content(index.row()));
    case Qt::AccessibleDescriptionRole: return paramRowDescription(content(index.row()));
    case Qt::ToolTipRole: {
        const ParamRowContent c = content(index.row());
        return c.title + QLatin1Char('\n') + c.subtitle;
    }
    default: return {};
    }
}

void ParamListModel::setReading(int row, bool reading) {
    const int before = _reading;
    _reading = reading ? row : (_reading == row ? -1 : _reading);
    for (int r : {before, _reading})
        if (r >= 0 && r < _defs.size())
            Q_EMIT dataChanged(index(r), index(r));
}

void ParamListModel::refreshAll() {
    if (!_defs.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(_defs.size()) - 1));
}

void ParamFilterModel::setQuery(const QString &query) {
    const QString q = query.trimmed().toLower();
    if (q == _query)
        return;
    _query = q;
    invalidateFilter();
}

bool ParamFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const {
    const auto *model = static_cast<const ParamListModel *>(sourceModel());
    return paramMatchesQuery(model->def(sourceRow), _query);
}

// ---- Page ---------------------------------------------------------------------------------------

AllParamsPage::AllParamsPage(PageContext ctx, QWidget *parent)
    : StackedPage(QStringLiteral("All Parameters — ") + ctx.service.dashboard().model, parent), _ctx(ctx) {
    setObjectName(QStringLiteral("allParamsPage"));
    const ModbusService &service = _ctx.service;
    _model = new ParamListModel(service, allParamsRows(service.dashboard().model, service.params()), this);
    _filter = new ParamFilterModel(this);
    _filter->setSourceModel(_model);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 8);
    auto *content = new QWidget(this);
    content->setMaximumWidth(760);
    outer->addWidget(content, 1);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *bar = new QHBoxLayout;
    bar->setSpacing(10);
    _search = new QLineEdit(content);
    _search->setObjectName(QStringLiteral("paramSearch"));
    _search->setPlaceholderText(QStringLiteral("Search by name or register (e.g. 40170)…"));
    _search->setAccessibleName(QStringLiteral("Search parameters"));
    // The field's icons are buttons to a screen reader: each says what it does. Qt's own clear
    // button has no name, so the field has its own.
    QAction *searchIcon = _search->addAction(glyphIcon(Glyph::search, colors::muted(), 18), QLineEdit::LeadingPosition);
    searchIcon->setText(QStringLiteral("Search"));
    connect(searchIcon, &QAction::triggered, _search, [this] { _search->setFocus(Qt::OtherFocusReason); });
    QAction *clear = _search->addAction(glyphIcon(Glyph::close, colors::muted(), 16), QLineEdit::TrailingPosition);
    clear->setText(QStringLiteral("Clear search"));
    clear->setVisible(false);
    connect(clear, &QAction::triggered, _search, &QLineEdit::clear);
    connect(_search, &QLineEdit::textChanged, clear, [clear](const QString &text) { clear->setVisible(!text.isEmpty()); });
    _search->setMinimumHeight(40);
    connect(_search, &QLineEdit::textChanged, this, &AllParamsPage::setQuery);
    bar->addWidget(_search, 1);

    _readAll = new QPushButton(glyphIcon(Glyph::download, QColor(0x06, 0x16, 0x1A), 18), QStringLiteral("Read All"),
                               content);
    _readAll->setObjectName(QStringLiteral("readAllButton"));
    _readAll->setAccessibleName(QStringLiteral("Read All"));
    _readAll->setToolTip(QStringLiteral("Read every parameter from the device"));
    _readAll->setMinimumHeight(40);
    _readAll->setMinimumWidth(132);
    _readAll->setCursor(Qt::PointingHandCursor);
    auto *inButton = new QHBoxLayout(_readAll);
    inButton->setContentsMargins(14, 0, 0, 0);
    _readSpinner = new BusySpinner(16, QStringLiteral("Reading all parameters"), _readAll);
    _readSpinner->hide();
    inButton->addWidget(_readSpinner);
    inButton->addStretch(1);
    connect(_readAll, &QPushButton::clicked, this, &AllParamsPage::readAll);
    bar->addWidget(_readAll);
    column->addLayout(bar);

    _view = new PressableListView(content);
    _view->setObjectName(QStringLiteral("paramList"));
    _view->setAccessibleName(QStringLiteral("Parameters"));
    _view->setModel(_filter);
    _view->setItemDelegate(new ParamRowDelegate(_model, _filter, _view));
    _view->setUniformItemSizes(true);
    _view->setSelectionMode(QAbstractItemView::NoSelection);
    _view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setMouseTracking(true);
    _view->setFrameShape(QFrame::NoFrame);
    _view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _view->viewport()->setAttribute(Qt::WA_Hover);
    _view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    _view->setCursor(Qt::PointingHandCursor);
    // A click, Enter, Space or a row's accessible press; a double click would ask twice, the tap
    // ignores the second.
    connect(_view, &QListView::clicked, this, &AllParamsPage::_tap);
    connect(_view, &QListView::activated, this, &AllParamsPage::_tap);
    column->addWidget(_view, 1);

    auto *find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        _search->setFocus(Qt::ShortcutFocusReason);
        _search->selectAll();
    });
    setTabOrder(_search, _readAll);
    setTabOrder(_readAll, _view);

    connect(&_ctx.service, &ModbusService::changed, this, &AllParamsPage::_onService);
    _onService();
}

QList<int> AllParamsPage::shownRows() const {
    QList<int> rows;
    for (int i = 0; i < _filter->rowCount(); ++i)
        rows.append(_filter->mapToSource(_filter->index(i, 0)).row());
    return rows;
}

QStringList AllParamsPage::shownCodes() const {
    QStringList codes;
    for (int row : shownRows())
        codes.append(_model->def(row).code);
    return codes;
}

void AllParamsPage::setQuery(const QString &query) {
    if (_search->text() != query)
        _search->setText(query);
    _filter->setQuery(query);
}

void AllParamsPage::readAll() {
    if (_busy || _ctx.service.state() != LinkState::connected)
        return;
    _done = 0;
    _total = int(_ctx.service.params().size());
    _setBusy(true);
    // The pass may outlive the page: progress only reaches a page that is still there.
    QPointer<AllParamsPage> self(this);
    QCoro::connect(readAllOf(_ctx.service,
                             [self](int done, int total) {
                                 if (self)
                                     self->_setProgress(done, total);
                             }),
                   this, [this] { _setBusy(false); });
}

void AllParamsPage::activateRow(int shownRow) { _tap(_filter->index(shownRow, 0)); }

void AllParamsPage::_tap(const QModelIndex &proxyIndex) {
    const QModelIndex source = _filter->mapToSource(proxyIndex);
    if (!source.isValid() || _ctx.service.state() != LinkState::connected)
        return;
    const int row = source.row();
    if (_model->isReading(row))
        return;
    _model->setReading(row, true);
    const ParamDef def = _model->def(row);
    QPointer<AllParamsPage> self(this);
    readThenEdit(
        _ctx, def, this,
        [self, row] {
            // Still on screen and not filtered away while the read ran.
            return self && self->isVisible() && self->shownRows().contains(row);
        },
        [self, row] {
            if (self)
                self->_model->setReading(row, false);
        });
}

void AllParamsPage::_setProgress(int done, int total) {
    _done = done;
    _total = total;
    if (_busy) {
        _readAll->setText(QString::number(_done) + QLatin1Char('/') + QString::number(_total));
        _readAll->setAccessibleDescription(QStringLiteral("Read %1 of %2").arg(_done).arg(_total));
    }
}

void AllParamsPage::_setBusy(bool busy) {
    _busy = busy;
    _readSpinner->setVisible(busy);
    if (busy) {
        _readAll->setIcon(QIcon());
        _setProgress(_done, _total);
    } else {
        _readAll->setIcon(glyphIcon(Glyph::download, QColor(0x06, 0x16, 0x1A), 18));
        _readAll->setText(QStringLiteral("Read All"));
        _readAll->setAccessibleDescription(QString());
    }
    _onService();
}

void AllParamsPage::_onService() {
    const bool connected = _ctx.service.state() == LinkState::connected;
    _readAll->setEnabled(connected && !_busy);
    _model->refreshAll();
}

void openAllParams(PageContext &ctx) { ctx.nav.push(new AllParamsPage(ctx)); }

} // namespace keldra
