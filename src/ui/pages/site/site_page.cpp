/*
 * Shows the site's slaves as a grid of tiles in the order the SiteMonitor gives, with a summary, a
 * problem line and the editor below. The monitor's changed signal leads to _sync(), which makes
 * and drops tiles, while slaveChanged updates a single tile through _onSlave(). Both end in
 * _reorder(), which lays the grid out again only when the order differs or the caller forces it. A
 * click on a tile goes to choose(), which switches the active slave in a coroutine, one at a time,
 * and emits homeRequested on success.
 */
#include "pages/site/site_page.h"

#include "bus/modbus_service.h"
#include "pages/site/site_editor.h"
#include "pages/site/site_tile.h"
#include "shell/navigator.h"
#include "shell/theme.h"
#include "site/site_monitor.h"
#include "widgets/components.h"

#include <QGridLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace keldra {

namespace {

constexpr int tileWidth = 300; // the width a wide grid gives each column at least
const QMargins wideMargins(24, 20, 24, 28);
const QMargins narrowMargins(16, 16, 16, 24); // the editor's buttons still fit 360 px

// Catches every failure: the page's callback always hears how the switch went.
QCoro::Task<std::optional<QString>> switchTo(SiteMonitor &site, int slave) {
    try {
        const ModbusService &service = site.service();
        // Read before the await, since makeActive() may change the service's slave; the message
        // below compares against it. An empty result means success, a string is the error to show.
        const int before = service.slaveId();
        if (co_await site.makeActive(slave))
            co_return std::nullopt;
        // As a connection to a silent slave says it; and where the window stays.
        const std::optional<LinkTransport> transport =
            service.device() ? std::optional(service.device()->transport()) : std::nullopt;
        QString message = ModbusService::noResponseMessage(transport, slave);
        // The addition is made only if the link is up and still on the earlier slave; otherwise
        // the claim that it is still shown would be false.
        if (service.state() == LinkState::connected && service.slaveId() == before)
            message += QStringLiteral("; slave %1 is still shown").arg(before);
        co_return message;
    } catch (const std::exception &e) {
        co_return QString::fromUtf8(e.what());
    }
}

} // namespace

SitePage::SitePage(SiteMonitor &site, Navigator &nav, QWidget *parent) : QWidget(parent), _site(site), _nav(nav) {
    setObjectName(QStringLiteral("sitePage"));
    const PageColumn page = centredPageColumn(this, 1400, wideMargins, 16);
    _scroll = page.scroll;
    _content = page.content;

    auto *head = new QVBoxLayout;
    head->setSpacing(2);
    head->addWidget(new CryoLabel(QStringLiteral("Site"), _content));
    _summary = makeLabel(QString(), uiFont(13), colors::muted(), _content);
    _summary->setObjectName(QStringLiteral("siteSummary"));
    _summary->setWordWrap(true);
    head->addWidget(_summary);
    page.column->addLayout(head);

    _problem = makeLabel(QString(), uiFont(13), colors::alarmRed(), _content);
    _problem->setObjectName(QStringLiteral("siteProblem"));
    _problem->setTextFormat(Qt::PlainText); // a path or a file's words inside
    _problem->setWordWrap(true);
    _problem->hide();
    page.column->addWidget(_problem);

    _tileBox = new QWidget(_content);
    _tileBox->setObjectName(QStringLiteral("siteTiles"));
    _grid = new QGridLayout(_tileBox);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setSpacing(14);
    page.column->addWidget(_tileBox);

    _editor = new SiteEditor(site, _content);
    page.column->addWidget(_editor);
    page.column->addStretch(1);

    connect(&_site, &SiteMonitor::changed, this, &SitePage::_sync);
    connect(&_site, &SiteMonitor::slaveChanged, this, &SitePage::_onSlave);
    // Comes last because _sync() uses the grid, the problem line and the summary, and _reorder()
    // reaches into _editor for the tab order.
    _sync();
}

// _narrow has to be set before _updateColumns(), which reads it to choose between one column and a
// count taken from the width.
void SitePage::setNarrow(bool narrow) {
    if (narrow == _narrow)
        return;
    _narrow = narrow;
    _scroll->widget()->layout()->setContentsMargins(narrow ? narrowMargins : wideMargins);
    _updateColumns();
}

QList<SiteTile *> SitePage::tiles() const {
    QList<SiteTile *> out;
    for (const int slave : _order)
        out.append(_tiles.value(slave));
    return out;
}

void SitePage::_sync() {
    const QList<SlaveOverview> slaves = _site.slavesAlarmsFirst();
    // Tiles of slaves gone from the site go; new slaves get one; the others stay as they are.
    QList<int> present;
    for (const SlaveOverview &s : slaves)
        present.append(s.slave);
    for (auto it = _tiles.begin(); it != _tiles.end();) {
        if (!present.contains(it.key())) {
            // deleteLater() leaves the tile alive until control returns to the event loop, in case
            // one of its own signals is still being delivered. Hiding it and taking it out of the
            // grid removes it from view at once.
            it.value()->deleteLater();
            it.value()->hide();
            _grid->removeWidget(it.value());
            it = _tiles.erase(it);
        } else {
            ++it;
        }
    }
    bool added = false;
    for (const SlaveOverview &s : slaves) {
        SiteTile *tile = _tiles.value(s.slave);
        if (!tile) {
            tile = new SiteTile(s.slave, _tileBox);
            ++_tilesMade;
            // Captures the slave number by value; s refers to an element of a list that is gone
            // when the click comes.
            connect(tile, &QAbstractButton::clicked, this, [this, slave = s.slave] { choose(slave); });
            _tiles.insert(s.slave, tile);
            tile->setOverview(s);
            // A new tile has no cell in the grid yet, so the layout is forced.
            added = true;
        } else if (tile->isActiveSlave() != s.active) {
            // The shown device changed: only the tiles it left and reached.
            tile->setOverview(s);
        }
    }
    _reorder(added);

    // A load error and a save error can stand together, one on each line.
    QStringList problems;
    if (!_site.loadError().isEmpty())
        problems << _site.loadError();
    if (!_site.saveError().isEmpty())
        problems << QStringLiteral("The site could not be saved: ") + _site.saveError();
    const QString problem = problems.join(u'\n');
    if (_problem->text() != problem)
        _problem->setText(problem);
    _problem->setVisible(!problem.isEmpty());
    _updateSummary();
}

void SitePage::_onSlave(int slave) {
    SiteTile *tile = _tiles.value(slave);
    const auto overview = _site.slave(slave);
    if (!tile || !overview)
        return; // a new slave: the list's notification makes its tile
    tile->setOverview(*overview);
    _reorder();
    _updateSummary();
}

// Slaves without a tile are skipped, so a call from _onSlave() that comes ahead of _sync() never
// places a null tile. With force, the grid is laid out again even for an unchanged order, as a new
// column count requires.
void SitePage::_reorder(bool force) {
    QList<int> order;
    for (const SlaveOverview &s : _site.slavesAlarmsFirst()) {
        if (_tiles.contains(s.slave))
            order.append(s.slave);
    }
    if (order == _order && !force)
        return;
    // Only when the alarm order changed: the same tiles move, focus and texts stay.
    QWidget *focused = focusWidget();
    _order = order;
    // takeAt() hands over only the layout item; deleting it leaves the tile itself alive as a
    // child of _tileBox.
    while (_grid->count() > 0)
        delete _grid->takeAt(0);
    const int columns = std::max(1, _columns);
    // Fills row by row: with 3 columns the fourth tile, index 3, lands in row 1, column 0.
    for (int i = 0; i < _order.size(); ++i) {
        SiteTile *tile = _tiles.value(_order[i]);
        _grid->addWidget(tile, i / columns, i % columns);
        tile->show();
    }
    // Tab follows the order on screen.
    QWidget *previous = nullptr;
    for (const int slave : _order) {
        SiteTile *tile = _tiles.value(slave);
        if (previous)
            QWidget::setTabOrder(previous, tile);
        previous = tile;
    }
    if (previous)
        QWidget::setTabOrder(previous, _editor->addressBox());
    // A tile just dropped by _sync() is already hidden, so it does not get the focus back while it
    // waits for deletion.
    if (focused && !focused->hasFocus() && focused->isVisible())
        focused->setFocus();
}

// A page 1000 wide leaves 1000 - 48 = 952, and 952 / 300 gives 3 columns. At 500 the division
// gives 1, but the wide layout never goes below 2, so columns can then be narrower than tileWidth.
void SitePage::_updateColumns() {
    int columns = 1;
    if (!_narrow) // the page's width less its margins: the grid's own follows later
        columns = std::clamp((width() - wideMargins.left() - wideMargins.right()) / tileWidth, 2, 4);
    if (columns == _columns)
        return;
    // Goes through all four possible columns, so that after a drop from 4 to 2 the last two lose
    // their stretch and take no share of the width.
    for (int c = 0; c < 4; ++c)
        _grid->setColumnStretch(c, c < columns ? 1 : 0);
    // Stored before _reorder(), which places tiles by it; forced because the order of slaves has
    // not changed.
    _columns = columns;
    _reorder(true);
}

void SitePage::_updateSummary() {
    const int count = int(_site.slaves().size());
    const int alarms = _site.alarmCount();
    const int silent = int(std::count_if(_site.slaves().cbegin(), _site.slaves().cend(),
                                         [](const SlaveOverview &s) { return s.state == SlaveState::noAnswer; }));
    QString text = QStringLiteral("%1 slaves on this bus · %2 in alarm").arg(count).arg(alarms);
    if (silent)
        text += QStringLiteral(" · %1 not answering").arg(silent);
    if (_summary->text() != text)
        _summary->setText(text);
}

void SitePage::choose(int slave) {
    if (_switching)
        return; // one switch at a time: the tile that started it shows its progress
    // The slave already shown needs no switch, so the request goes out directly.
    if (slave == _site.activeSlave()) {
        Q_EMIT homeRequested(slave);
        return;
    }
    SiteTile *tile = _tiles.value(slave);
    if (!tile)
        return;
    // Set before switchTo() is called, because the coroutine starts running at once; the callback
    // clears it on success and failure alike, which lets the next click through.
    _switching = slave;
    tile->setBusy(true);
    QCoro::connect(switchTo(_site, slave), this, [this, slave](const std::optional<QString> &error) {
        _switching.reset();
        // Looked up again by number, since _sync() may have removed the tile during the switch and
        // the earlier pointer could dangle.
        if (SiteTile *t = _tiles.value(slave))
            t->setBusy(false);
        if (error) {
            _nav.showMessage(*error, colors::alarmRed());
            return;
        }
        Q_EMIT homeRequested(slave);
    });
}

// Runs for every size change, but _updateColumns() returns early while the column count stays the
// same, so dragging the window does not rebuild the grid each time.
void SitePage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _updateColumns();
}

} // namespace keldra
