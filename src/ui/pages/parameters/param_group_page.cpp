/*
 * Lists the parameters of one group and reads them from the device in turn. Rows are built once in
 * the constructor; from then on _onService() decides which are hidden, redraws the others and
 * settles the note and the empty text. refresh() starts a coroutine that goes through the
 * registers, and the visible spinner doubles as the sign that a pass is running. The reader passes
 * no values to the rows: they are refreshed when the service reports a change and once more when
 * the pass ends.
 */
#include "pages/parameters/param_group_page.h"

#include "bus/modbus_service.h"
#include "catalogue/controller_registry.h"
#include "pages/parameters/param_groups.h"
#include "pages/parameters/param_row.h"
#include "shell/theme.h"
#include "widgets/busy_spinner.h"
#include "widgets/components.h"
#include "widgets/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace keldra {

namespace {

// One parameter after the other, so that polls and writes can pass in between; a lost link
// ends the pass. Takes its arguments by value: the page may close while it runs.
QCoro::Task<void> readGroup(ModbusService &service, QList<ParamDef> defs) {
    for (const ParamDef &def : defs) {
        // Tested again before each read, because the link can drop while the previous one is
        // awaited.
        if (service.state() != LinkState::connected)
            co_return;
        try {
            co_await service.readParam(def);
        } catch (const ModbusException &) {
            // A failed read ends the pass as well: if 33 fails in the list 30, 33, 34, then 34 is
            // not asked for.
            co_return;
        }
    }
}

} // namespace

HiddenRowsNote::HiddenRowsNote(QWidget *parent) : QLabel(parent) {
    setObjectName(QStringLiteral("hiddenRowsNote"));
    setFont(uiFont(12));
    setLabelColour(this, colors::muted());
    setWordWrap(true);
    setContentsMargins(4, 6, 4, 0);
    hide();
}

void HiddenRowsNote::setKinds(bool dcHidden, bool resolutionHidden) {
    const QString text = hiddenRowsNoteText({dcHidden, resolutionHidden});
    // This runs on each change the service reports, so the text is set just when it differs, which
    // spares a new layout.
    if (text != this->text())
        setText(text);
    setVisible(!text.isEmpty());
}

// The base class is initialised first and builds the page title from code and title, so both are
// still intact when they are moved into the members.
ParamGroupPage::ParamGroupPage(PageContext ctx, QString code, QString title, QList<int> addrs, QWidget *parent)
    : StackedPage(paramGroupTitle(code, title), parent), _ctx(ctx), _code(std::move(code)),
      _groupTitle(std::move(title)), _addrs(std::move(addrs)), _model(ctx.service.dashboard().model) {
    setObjectName(QStringLiteral("paramGroupPage"));

    _refresh = new QToolButton(this);
    _refresh->setObjectName(QStringLiteral("refreshGroup"));
    _refresh->setIcon(glyphIcon(Glyph::refresh, colors::accent(), 22));
    _refresh->setIconSize(QSize(22, 22));
    _refresh->setFixedSize(40, 40);
    _refresh->setAccessibleName(QStringLiteral("Refresh"));
    _refresh->setToolTip(QStringLiteral("Read these parameters again (F5)"));
    _refresh->setCursor(Qt::PointingHandCursor);
    connect(_refresh, &QToolButton::clicked, this, &ParamGroupPage::refresh);
    _spinner = new BusySpinner(20, QStringLiteral("Reading"), this);
    _spinner->hide();
    addHeaderAction(_spinner);
    addHeaderAction(_refresh);
    auto *f5 = new QShortcut(QKeySequence::Refresh, this);
    // Limits F5 to the page that has the focus, so another page in the same window does not react
    // to it.
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, &ParamGroupPage::refresh);

    const PageColumn page = centredPageColumn(this, 760, QMargins(16, 16, 16, 24), 8);
    page.scroll->setFocusPolicy(Qt::NoFocus);
    QWidget *content = page.content;
    QVBoxLayout *column = page.column;

    for (int addr : _addrs) {
        const auto def = _ctx.registry.param(_model, addr);
        // An address the registry does not know for this model gets no row. If none is known, the
        // empty text says so.
        if (!def)
            continue;
        auto *row = new ParamRow(_ctx, *def, content);
        column->addWidget(row);
        _rows.append(row);
    }
    _note = new HiddenRowsNote(content);
    column->addWidget(_note);
    _empty = makeLabel(QString(), uiFont(14), colors::muted(), content);
    _empty->setObjectName(QStringLiteral("emptyGroupText"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    _empty->setContentsMargins(12, 48, 12, 48);
    column->addWidget(_empty);
    column->addStretch(1);

    connect(&_ctx.service, &ModbusService::changed, this, &ParamGroupPage::_onService);
    _onService();
    // Set before refresh(), which clears it at once when there is nothing to read or no link. The
    // other way round, the page would stay marked as loading.
    _loading = true;
    refresh();
}

// Asks for a row's own hidden state, not for its visibility on screen, so the answer also holds
// while the page is covered.
QList<ParamRow *> ParamGroupPage::visibleRows() const {
    QList<ParamRow *> shown;
    for (ParamRow *row : _rows)
        if (!row->isHidden())
            shown.append(row);
    return shown;
}

QString ParamGroupPage::emptyText() const { return _empty->isHidden() ? QString() : _empty->text(); }

QString ParamGroupPage::hiddenNote() const { return _note->isHidden() ? QString() : _note->text(); }

void ParamGroupPage::refresh() {
    // The spinner is shown exactly while a pass runs, so a second press of F5 does not start
    // another one.
    if (!_spinner->isHidden())
        return;
    QList<ParamDef> defs;
    // Hidden rows are read too, whatever the current input types leave out.
    for (ParamRow *row : _rows)
        defs.append(row->def());
    if (defs.isEmpty() || _ctx.service.state() != LinkState::connected) {
        _loading = false;
        return;
    }
    _spinner->show();
    _refresh->hide();
    // With this as the context, leaving the page drops the continuation, so it does not touch
    // widgets that are gone.
    QCoro::connect(readGroup(_ctx.service, defs), this, [this] {
        _loading = false;
        _spinner->hide();
        _refresh->show();
        _onService();
    });
}

void ParamGroupPage::_onService() {
    const ModbusService &service = _ctx.service;
    const DashboardData &d = service.dashboard();
    const bool connected = service.state() == LinkState::connected;
    _refresh->setEnabled(connected);

    HiddenKinds hidden;
    if (d.isScanner()) {
        QList<int> shown;
        // Built from the rows and not from _addrs, so the note does not explain a register this
        // model lacks.
        for (ParamRow *row : _rows)
            shown.append(row->def().addr);
        hidden = scannerHiddenKinds(shown, d.channels);
    }
    int visible = 0;
    for (ParamRow *row : _rows) {
        const bool hide = d.isScanner() && scannerHiddenRow(row->def().addr, d.channels);
        if (row->isHidden() != hide)
            row->setHidden(hide);
        if (!hide) {
            row->refresh();
            ++visible;
        }
    }
    _note->setKinds(hidden.dc, hidden.resolution);
    // An empty address list and a list without a single known register leave the page equally
    // bare, but are worded differently.
    const QString empty = visible == 0 ? emptyGroupText(_groupTitle, _model, _addrs.isEmpty()) : QString();
    if (empty != _empty->text())
        _empty->setText(empty);
    _empty->setVisible(!empty.isEmpty());
}

void openParamGroup(PageContext &ctx, const ParamGroup &group) {
    ctx.nav.push(new ParamGroupPage(ctx, group.code, group.title, group.addrs));
}

} // namespace keldra
