/*
 * Draws the connection page and turns its buttons and fields into calls on the service. The upper
 * part is built at once; the lower cards follow after the first paint or when a method needs them,
 * so code that touches their widgets checks _lowerBuilt or calls _ensureLowerCards first.
 * Connecting, retrying and applying settings run as coroutines that catch their exceptions, and
 * their callbacks run while the page still exists. _busy spans an attempt made from an entry, a
 * scan result or the permission button and disables the entries meanwhile. Service changes come
 * back through _onService, which redraws from the service's state.
 */
#include "pages/connection/connection_page.h"

#include "pages/connection/bus_scan_card.h"
#include "link/port_access.h"
#include "widgets/components.h"
#include "pages/connection/controller_packs_card.h"
#include "catalogue/controller_registry.h"
#include "widgets/device_entry.h"
#include "pages/connection/device_identity_card.h"
#include "pages/connection/device_picker_card.h"
#include "link/known_bridges.h"
#include "link/port_owners.h"
#include "bus/modbus_service.h"
#include "catalogue/scanner.h"
#include "link/serial_link.h"
#include "shell/theme.h"
#include "widgets/shown_refresh.h"
#include "widgets/transient_message.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace keldra {

Q_LOGGING_CATEGORY(lcConnectionPage, "keldra.ui.connection")

int parseSlaveAddress(const QString &text, int current) {
    // Out-of-range numbers are clamped and unreadable text keeps the current address: "300" gives
    // 247, "0" gives 1, and "abc" with current 5 gives 5. The current value is clamped as well, so
    // the result lies in 1 to 247 on either path.
    bool ok = false;
    // Read as a 64-bit number so that an entry too long for an int, such as 99999999999, is still
    // clamped to 247 rather than taken for text.
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok)
        return qBound(1, current, 247);
    return static_cast<int>(qBound(qlonglong(1), value, qlonglong(247)));
}

namespace {

// The widgets under `widget` in the order its layouts place them (a grid row by row), then any
// it holds outside a layout.
void collectInLayoutOrder(QWidget *widget, QList<QWidget *> &out);

// Walks one layout and hands its widgets to the other overload, which may call back here for
// nested layouts. Spacers hold neither a widget nor a layout and drop out.
void collectInLayoutOrder(QLayout *layout, QList<QWidget *> &out) {
    QList<QLayoutItem *> items;
    for (int i = 0; i < layout->count(); ++i)
        items.append(layout->itemAt(i));
    // itemAt counts a grid's items as they were added, so they are sorted by row and then column:
    // an item added first at (1, 0) comes after one at (0, 1).
    if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        auto cell = [grid](QLayoutItem *item) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(grid->indexOf(item), &row, &column, &rowSpan, &columnSpan);
            return std::pair(row, column);
        };
        std::stable_sort(items.begin(), items.end(), [&](QLayoutItem *a, QLayoutItem *b) { return cell(a) < cell(b); });
    }
    for (QLayoutItem *item : items) {
        if (QWidget *w = item->widget())
            collectInLayoutOrder(w, out);
        else if (QLayout *inner = item->layout())
            collectInLayoutOrder(inner, out);
    }
}

// Lists the widget before what it contains. Children placed by a layout turn up again among the
// direct children below, and the check at the top drops those repeats; what remains there are the
// children outside a layout.
void collectInLayoutOrder(QWidget *widget, QList<QWidget *> &out) {
    if (out.contains(widget))
        return;
    out.append(widget);
    if (widget->layout())
        collectInLayoutOrder(widget->layout(), out);
    for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        collectInLayoutOrder(child, out);
}

// Widgets made after the rest of the window would come last in the Tab order: the focusable ones
// among `widgets` go right after `after`, in the order the page shows them. Their creation order
// is not that order: a field put into its captioned box later sits after the button beside it.
void placeInTabOrder(QWidget *after, QWidget *root, const QList<QWidget *> &widgets) {
    QList<QWidget *> ordered;
    collectInLayoutOrder(root, ordered);
    for (QWidget *widget : ordered) {
        // The given list limits the change to new widgets, while the walk over root supplies their
        // order. Labels and other widgets without Tab focus are passed over.
        if (widgets.contains(widget) && (widget->focusPolicy() & Qt::TabFocus)) {
            QWidget::setTabOrder(after, widget);
            // Moving the anchor on builds a chain: M followed by fields A and B gives M, A, B.
            // With a fixed anchor B would land between M and A.
            after = widget;
        }
    }
}

// The page's long actions. They touch only the service and the bridge store, which live for the
// whole run; the page hears the outcome through QCoro::connect, only while it still exists.

QCoro::Task<void> applySettings(ModbusService &service, int baud, int parity, int slave) {
    // Exceptions end here in a log line and there is no result, which lets the callers pass an
    // empty callback.
    try {
        co_await service.applyPortSettings(baud, parity, slave);
    } catch (const std::exception &e) {
        qCWarning(lcConnectionPage).noquote() << "applying port settings failed:" << e.what();
    }
}

// The refusal when a bus scan holds the port (the page shows it); the service's status tells
// every other outcome.
QCoro::Task<std::optional<QString>> connectEntry(ModbusService &service, KnownBridges &bridges, SerialDeviceInfo entry,
                                                 bool disconnect, int baud, int parity, int slave) {
    try {
        if (disconnect) {
            co_await service.disconnect();
            co_return std::nullopt;
        }
        // Refused before the settings change: the search uses its own.
        if (const auto held = service.portOwners().holder(entry); held && *held != PortUse::connection)
            co_return PortOwners::refusal(entry, *held, PortUse::connection);
        // The settings go first so that the connection is opened with them. An exception here
        // skips the connect.
        co_await service.applyPortSettings(baud, parity, slave);
        const bool connected = co_await service.connect(entry);
        // Remembered after a successful connect, and just for entries with a Bluetooth address;
        // serial ports are listed by the system instead.
        if (connected && entry.bleAddress())
            bridges.remember(entry);
    } catch (const PortInUse &e) {
        // The port can be taken while the calls above are waiting, so the refusal is caught here
        // as well as checked beforehand.
        co_return e.message();
    } catch (const std::exception &e) {
        qCWarning(lcConnectionPage).noquote() << "connect" << entry.id() << "failed:" << e.what();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> retry(ModbusService &service) {
    try {
        co_await service.retryLastAttempt();
    } catch (const PortInUse &e) {
        co_return e.message();
    } catch (const std::exception &e) {
        qCWarning(lcConnectionPage).noquote() << "retry failed:" << e.what();
    }
    co_return std::nullopt;
}

struct ScanOutcome {
    QList<SerialDeviceInfo> found;
    std::optional<QString> error;
};

QCoro::Task<ScanOutcome> scan(BleCentral *ble, KnownBridges &bridges) {
    if (!ble)
        co_return ScanOutcome{{}, QStringLiteral("Bluetooth is not available")};
    try {
        QList<SerialDeviceInfo> found = co_await SerialLink::scanBle(*ble);
        // Put in the store as well, so that bleRows can go on listing a bridge that a later scan
        // misses.
        for (const SerialDeviceInfo &bridge : found)
            bridges.remember(bridge);
        co_return ScanOutcome{std::move(found), std::nullopt};
    } catch (const std::exception &e) {
        co_return ScanOutcome{{}, QString::fromUtf8(e.what())};
    }
}

const QList<int> baudRates{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

QComboBox *comboBox(QWidget *parent) {
    auto *box = new QComboBox(parent);
    box->setCursor(Qt::PointingHandCursor);
    box->setMinimumHeight(36);
    return box;
}

// The layout makes the new box the field's parent, so the field is shown, moved and deleted with
// its caption whatever parent it was created with.
QWidget *fieldWithCaption(const QString &caption, QWidget *field, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(makeLabel(caption, uiFont(12), colors::muted(), box));
    column->addWidget(field);
    return box;
}

QWidget *emptyCard(const QString &text, QWidget *parent) {
    auto *panel = new CryoPanel(nullptr, 18, false, parent);
    auto *label = makeLabel(text, uiFont(13), colors::muted(), panel);
    label->setObjectName(QStringLiteral("emptyListText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    panel->body()->addWidget(label);
    return panel;
}

// takeAt removes the item from the layout but leaves the widget alive, so both are deleted.
// Pointers to the entries kept elsewhere, as in _portEntries, are dangling after this and have to
// be cleared by the caller.
void clearList(QVBoxLayout *list) {
    while (QLayoutItem *item = list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

// Builds the upper cards and notes where later ones go. _onService comes last because it fills the
// status card, the permission button and the model box, which must exist by then.
ConnectionPage::ConnectionPage(ModbusService &service, KnownBridges &bridges, BleCentral *ble, QWidget *parent)
    : QWidget(parent), _service(service), _bridges(bridges), _ble(ble) {
    setObjectName(QStringLiteral("connectionPage"));
    const PageColumn page = centredPageColumn(this, 760, QMargins(16, 20, 16, 28), 14);
    _contentBox = page.content;
    _column = page.column;

    _column->addWidget(new ZoViziruMark(46, _contentBox));
    QWidget *statusCard = _buildStatusCard();
    // Its first picture tells that the page is on screen (the page itself, covered by its
    // children, is not painted).
    statusCard->installEventFilter(this);
    _column->addWidget(statusCard);
    // The identity card is made when it is first needed and goes here, between the status card and
    // the picker.
    _identityIndex = _column->count();
    _picker = new DevicePickerCard(_service, _contentBox);
    connect(_picker, &DevicePickerCard::picked, this, &ConnectionPage::_onService);
    _column->addWidget(_picker);
    _column->addWidget(_buildControllerCard());
    // Taken before the stretch is added, so the lower cards are inserted above it and the free
    // space stays at the bottom.
    _lowerIndex = _column->count();
    _column->addStretch(1);

    _toast = new TransientMessage(this);

    redrawWhileShown(_service, this, [this] { _onService(); });
    connect(&_service.registry(), &ControllerRegistry::changed, this, &ConnectionPage::_refreshModelBox);
    connect(&_bridges, &KnownBridges::changed, this, &ConnectionPage::_rebuildBridges);
    _onService();
}

bool ConnectionPage::eventFilter(QObject *watched, QEvent *event) {
    // The lower cards start below the fold: the window shows first, they follow a moment later.
    if (event->type() == QEvent::Paint && !_lowerBuilt && !_lowerQueued) {
        // One paint is enough: the flag and the removed filter stop further ones from queueing the
        // work again. The timer fires after this paint is through, and not at all if the page has
        // been destroyed.
        _lowerQueued = true;
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { _ensureLowerCards(); });
    }
    return QWidget::eventFilter(watched, event);
}

void ConnectionPage::_ensureLowerCards() const {
    // The cast lets const methods ask for the lower widgets too; once they are built, a call does
    // nothing.
    if (!_lowerBuilt)
        const_cast<ConnectionPage *>(this)->_buildLowerCards();
}

void ConnectionPage::_buildLowerCards() {
    // Set at the start because setPorts, called further down, asks for the lower cards itself and
    // would otherwise build them again without end.
    _lowerBuilt = true;
    const QList<QWidget *> above = _contentBox->findChildren<QWidget *>();
    int at = _lowerIndex;
    auto add = [&](QWidget *widget) { _column->insertWidget(at++, widget); };
    _packs = new ControllerPacksCard(_service.registry(), _contentBox);
    connect(_packs, &ControllerPacksCard::synced, this, &ConnectionPage::_refreshModelBox);
    add(_packs);
    add(_buildSerialCard());

    auto *refresh = new QToolButton(_contentBox);
    refresh->setObjectName(QStringLiteral("refreshPorts"));
    refresh->setIcon(glyphIcon(Glyph::refresh, colors::accent(), 20));
    refresh->setIconSize(QSize(20, 20));
    refresh->setToolTip(QStringLiteral("Refresh"));
    refresh->setAccessibleName(QStringLiteral("Refresh USB adapters"));
    refresh->setCursor(Qt::PointingHandCursor);
    connect(refresh, &QToolButton::clicked, this, &ConnectionPage::refreshPorts);
    add(_heading(QStringLiteral("USB adapters"), refresh));
    _portList = new QVBoxLayout;
    _portList->setSpacing(10);
    _column->insertLayout(at++, _portList);
    add(_buildPathCard());
    // Made after the path card: _offerScanPorts reads _path and passes the ports to _busScan, so
    // the text signal is connected once both exist.
    _busScan = new BusScanCard(_service, _contentBox);
    connect(_busScan, &BusScanCard::chosen, this, &ConnectionPage::connectFound);
    connect(_path, &QLineEdit::textChanged, this, &ConnectionPage::_offerScanPorts);
    add(_busScan);

    _scan = new QPushButton(QStringLiteral("Scan"), _contentBox);
    _scan->setObjectName(QStringLiteral("scanButton"));
    _scan->setProperty("outlined", true);
    _scan->setIconSize(QSize(18, 18));
    _scan->setCursor(Qt::PointingHandCursor);
    connect(_scan, &QPushButton::clicked, this, &ConnectionPage::scanBle);
    add(_heading(QStringLiteral("Bluetooth bridges"), _scan));
    _bridgeList = new QVBoxLayout;
    _bridgeList->setSpacing(10);
    _column->insertLayout(at++, _bridgeList);

    // Needs _portList, _path and _busScan; the next call needs the serial card's boxes and
    // _bridgeList. Both therefore wait until the cards are in place.
    setPorts(SerialLink::listDevices());
    _refreshLowerCards();

    QList<QWidget *> made = _contentBox->findChildren<QWidget *>();
    // Widgets in a window of their own, such as a combo box's popup, are left out because a Tab
    // order cannot cross windows.
    made.removeIf([&](QWidget *widget) { return above.contains(widget) || widget->window() != window(); });
    // A layout shows what it gains only on the next pass of the loop; whoever asked for a card
    // finds it on screen at once, as the rest of the page.
    if (_contentBox->isVisible()) {
        for (QWidget *widget : made) {
            // Limited to the top-level cards and headings, since what is inside follows its
            // parent. A widget hidden on purpose carries the explicit flag and stays hidden.
            if (widget->parentWidget() == _contentBox &&
                !(widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide)))
                widget->setVisible(true);
        }
    }
    placeInTabOrder(_model, _contentBox, made);
}

QWidget *ConnectionPage::_heading(const QString &text, QWidget *action) {
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 10, 0, 0);
    layout->addWidget(new CryoLabel(text, row));
    layout->addStretch(1);
    layout->addWidget(action);
    return row;
}

QWidget *ConnectionPage::_buildStatusCard() {
    auto *panel = new CryoPanel(nullptr, 20, true, this);
    panel->setObjectName(QStringLiteral("statusCard"));
    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    _statusIcon = new QLabel(panel);
    _statusIcon->setFixedSize(44, 44);
    _statusIcon->setAlignment(Qt::AlignCenter);
    row->addWidget(_statusIcon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    _statusLabel = makeLabel(QString(), monoFont(11.5, QFont::DemiBold, 1.6), colors::muted(), panel);
    _statusLabel->setObjectName(QStringLiteral("connectionLabel"));
    _statusLine = makeLabel(QString(), uiFont(15, QFont::Medium), colors::text(), panel);
    _statusLine->setObjectName(QStringLiteral("statusLine"));
    _statusLine->setWordWrap(true);
    _permissionHelp = makeLabel(QString(), uiFont(13), colors::warmAmber(), panel);
    _permissionHelp->setObjectName(QStringLiteral("permissionHelp"));
    _permissionHelp->setWordWrap(true);
    _permissionHelp->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _permissionHelp->hide();
    _identity = makeLabel(QString(), uiFont(12), colors::grey(), panel);
    _identity->setObjectName(QStringLiteral("identityLine"));
    _identity->setWordWrap(true);
    texts->addWidget(_statusLabel);
    texts->addWidget(_statusLine);
    texts->addWidget(_permissionHelp);
    texts->addWidget(_identity);
    row->addLayout(texts, 1);
    panel->body()->addLayout(row);
    _permission = new QPushButton(glyphIcon(Glyph::usb, colors::accent(), 18),
                                  QStringLiteral("Ask for USB access again"), panel);
    _permission->setObjectName(QStringLiteral("permissionButton"));
    _permission->setProperty("outlined", true);
    connect(_permission, &QPushButton::clicked, this, [this] {
        // Holds off the entries and this button until the retry has ended; the callback releases
        // them before it shows a refusal.
        _busy = true;
        _refreshEntries();
        QCoro::connect(retry(_service), this, [this](const std::optional<QString> &refused) {
            _busy = false;
            _refreshEntries();
            if (refused)
                _showTransient(*refused);
        });
    });
    panel->body()->addWidget(_permission, 0, Qt::AlignLeft);
    return panel;
}

QWidget *ConnectionPage::_buildControllerCard() {
    _model = comboBox(this);
    _model->setObjectName(QStringLiteral("modelBox"));
    // activated is emitted for a choice by the user and not for setCurrentIndex, so redrawing the
    // box does not set the override again.
    connect(_model, &QComboBox::activated, this,
            [this](int index) { _service.setModelOverride(_model->itemData(index).toString()); });
    auto *card = new SectionCard(QStringLiteral("Controller"), fieldWithCaption(QStringLiteral("Model"), _model, this),
                                 nullptr, this);
    _refreshModelBox();
    return card;
}

QWidget *ConnectionPage::_buildSerialCard() {
    auto *card = new SectionCard(QStringLiteral("Serial Settings"), nullptr, nullptr, this);
    _baud = comboBox(card);
    _baud->setObjectName(QStringLiteral("baudBox"));
    for (int rate : baudRates)
        _baud->addItem(QString::number(rate), rate);
    _parity = comboBox(card);
    _parity->setObjectName(QStringLiteral("parityBox"));
    // The data is the value the service works with, and it does not follow the row: Even is row 1
    // with value 2, Odd is row 2 with value 1. Look a parity up by findData, not by index.
    _parity->addItem(QStringLiteral("None"), 0);
    _parity->addItem(QStringLiteral("Even"), 2);
    _parity->addItem(QStringLiteral("Odd"), 1);
    // Changes the rate alone and takes the parity from the service, as the parity box does the
    // other way round. _slave is created further down, which works because it is read when the
    // user chooses.
    connect(_baud, &QComboBox::activated, this, [this](int index) {
        QCoro::connect(applySettings(_service, _baud->itemData(index).toInt(), _service.parity(),
                                     parseSlaveAddress(_slave->text(), _service.slaveId())),
                       this, [] {});
    });
    connect(_parity, &QComboBox::activated, this, [this](int index) {
        QCoro::connect(applySettings(_service, _service.baud(), _parity->itemData(index).toInt(),
                                     parseSlaveAddress(_slave->text(), _service.slaveId())),
                       this, [] {});
    });
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(12);
    grid->addWidget(fieldWithCaption(QStringLiteral("Baud rate"), _baud, card), 0, 0);
    grid->addWidget(fieldWithCaption(QStringLiteral("Parity"), _parity, card), 0, 1);
    _slave = new QLineEdit(QString::number(_service.slaveId()), card);
    _slave->setObjectName(QStringLiteral("slaveField"));
    _slave->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(_slave, &QLineEdit::editingFinished, this, &ConnectionPage::_applySettingsNow);
    grid->addWidget(fieldWithCaption(QStringLiteral("Slave ID (1–247)"), _slave, card), 1, 0, 1, 2);
    card->body()->addLayout(grid);
    return card;
}

QWidget *ConnectionPage::_buildPathCard() {
    auto *panel = new CryoPanel(nullptr, 16, false, this);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    _path = new QLineEdit(panel);
    _path->setObjectName(QStringLiteral("pathField"));
    _path->setPlaceholderText(QStringLiteral("/dev/ttys012 or COM7"));
    _pathConnect = new QPushButton(QStringLiteral("Connect"), panel);
    _pathConnect->setObjectName(QStringLiteral("pathConnect"));
    _pathConnect->setCursor(Qt::PointingHandCursor);
    connect(_pathConnect, &QPushButton::clicked, this, &ConnectionPage::connectCustomPath);
    connect(_path, &QLineEdit::returnPressed, this, &ConnectionPage::connectCustomPath);
    row->addWidget(fieldWithCaption(QStringLiteral("Custom port path"), _path, panel), 1);
    row->addWidget(_pathConnect, 0, Qt::AlignBottom);
    panel->body()->addLayout(row);
    return panel;
}

void ConnectionPage::_applySettingsNow() {
    const int slave = parseSlaveAddress(_slave->text(), _service.slaveId());
    // The field shows the address in use, so a clamped or refused entry is visible at once.
    _slave->setText(QString::number(slave));
    QCoro::connect(applySettings(_service, _service.baud(), _service.parity(), slave), this, [] {});
}

void ConnectionPage::refreshPorts() {
    if (!_lowerBuilt) {
        _ensureLowerCards(); // lists the ports as it builds
        return;
    }
    setPorts(SerialLink::listDevices());
}

void ConnectionPage::setPorts(QList<SerialDeviceInfo> ports) {
    _ensureLowerCards();
    _ports = std::move(ports);
    _rebuildPorts();
}

// A typed path is offered for scanning without becoming an entry in the adapter list. This runs on
// each keystroke; the card ignores an unchanged list and keeps the choice by id.
void ConnectionPage::_offerScanPorts() {
    QList<SerialDeviceInfo> ports = _ports;
    const QString path = _path->text().trimmed();
    if (!path.isEmpty())
        ports.append(SerialDeviceInfo::desktop(path));
    _busScan->setPorts(ports);
}

void ConnectionPage::setByIdFolder(const QString &folder) {
    _byIdFolder = folder;
    if (_lowerBuilt)
        _rebuildPorts();
}

// Answers the scan card's chosen signal: shows the found address and rate, then connects with
// them. The parity comes from the service, as it did for the scan.
void ConnectionPage::connectFound(const SerialDeviceInfo &port, int baud, int slave) {
    _ensureLowerCards();
    if (_busy)
        return;
    _busy = true;
    _refreshEntries();
    _slave->setText(QString::number(slave));
    // A rate the box does not offer, such as 14400, leaves the box as it is; the connection below
    // still uses the rate that was found.
    if (const int index = _baud->findData(baud); index >= 0) {
        const QSignalBlocker quiet(_baud);
        _baud->setCurrentIndex(index);
    }
    QCoro::connect(connectEntry(_service, _bridges, port, false, baud, _service.parity(), slave), this,
                   [this](const std::optional<QString> &refused) {
                       _busy = false;
                       _refreshEntries();
                       if (refused)
                           _showTransient(*refused);
                   });
}

void ConnectionPage::_rebuildPorts() {
    // Done before the early return, so the scan card also learns that the list is empty.
    _offerScanPorts();
    clearList(_portList);
    _portEntries.clear();
    if (_ports.isEmpty()) {
        _portList->addWidget(emptyCard(
            QStringLiteral("No serial adapters found.\nPlug in your RS485-USB adapter and refresh."), this));
        return;
    }
    // Looked up below by canonical path, so a port given through a link finds its name too.
    const QMap<QString, QString> stable = serialByIdNames(_byIdFolder);
    for (const SerialDeviceInfo &port : _ports) {
        // The by-id name carries the adapter's make and serial number: it tells two adapters apart.
        QString detail = port.description();
        if (port.path()) {
            const QString byId = stable.value(QFileInfo(*port.path()).canonicalFilePath());
            if (!byId.isEmpty())
                detail += (detail.isEmpty() ? QString() : QStringLiteral("\n")) + byId;
        }
        auto *entry = new DeviceEntry(port, Glyph::usb, detail, [this, port] { entryAction(port); }, this);
        _portList->addWidget(entry);
        _portEntries.append(entry);
    }
    _refreshEntries();
}

// Lists the last scan's bridges first, then the remembered ones the scan did not see, so a bridge
// found in both places has one row, with the scan's details.
QList<QPair<SerialDeviceInfo, QString>> ConnectionPage::bleRows() const {
    // Without a device this has no value and equals no id, so no row is marked connected.
    const auto connectedId = _service.device() ? std::optional<QString>(_service.device()->id()) : std::nullopt;
    const QString connectedDetail = QStringLiteral("BLE bridge · connected");
    QList<QPair<SerialDeviceInfo, QString>> rows;
    QSet<QString> scannedIds;
    for (const SerialDeviceInfo &bridge : _scanned) {
        scannedIds.insert(bridge.id());
        rows.append({bridge, connectedId == bridge.id() ? connectedDetail : bridge.description()});
    }
    for (const KnownBridge &known : _bridges.bridges()) {
        if (scannedIds.contains(known.id))
            continue;
        // A stored id such as "ble:X" is cut to the bare address "X"; an id without the prefix is
        // used whole. An id that is just the prefix leaves nothing and is skipped.
        const QString address = known.id.startsWith(QStringLiteral("ble:")) ? known.id.mid(4) : known.id;
        if (address.isEmpty())
            continue;
        const SerialDeviceInfo info = SerialDeviceInfo::knownWinBluetooth(address, known.name);
        rows.append({info, connectedId == info.id() ? connectedDetail
                                                    : QStringLiteral("BLE bridge · not connected · last seen ") +
                                                          lastSeenLabel(known.lastSeen)});
    }
    return rows;
}

void ConnectionPage::_rebuildBridges() {
    if (!_lowerBuilt)
        return;
    const auto rows = bleRows();
    // Runs on service redraws as well, so the entries are kept when nothing they show has changed.
    // The check for an empty layout lets the first call through, when rows and flags may already
    // match.
    if (rows == _shownBridgeRows && _scanning == _shownScanning && !_bridgeList->isEmpty()) {
        _refreshEntries();
        return;
    }
    _shownBridgeRows = rows;
    _shownScanning = _scanning;
    clearList(_bridgeList);
    _bridgeEntries.clear();
    if (rows.isEmpty()) {
        _bridgeList->addWidget(emptyCard(
            _scanning ? QStringLiteral("Scanning for BLE-RS485 bridges…")
                      : QStringLiteral("No BLE bridges found.\nPower the bridge near this device and tap Scan. "
                                       "Bridges must advertise the Nordic UART Service."),
            this));
        return;
    }
    for (const auto &[info, detail] : rows) {
        auto *entry = new DeviceEntry(info, Glyph::bluetooth, detail, [this, info] { entryAction(info); }, this);
        _bridgeList->addWidget(entry);
        _bridgeEntries.append(entry);
    }
    _refreshEntries();
}

// Works before the lower cards exist too: the two lists are empty then, and the permission button
// belongs to the status card.
void ConnectionPage::_refreshEntries() {
    const auto &device = _service.device();
    for (DeviceEntry *entry : _portEntries + _bridgeEntries)
        entry->setState(device && device->id() == entry->info().id(), _busy);
    _permission->setEnabled(!_busy);
}

// Toggles: the entry of the connected device disconnects, another connects. _busy is set before
// the coroutine starts and cleared when it ends, so a second click meanwhile does nothing.
void ConnectionPage::entryAction(const SerialDeviceInfo &entry) {
    _ensureLowerCards();
    if (_busy)
        return;
    _busy = true;
    _refreshEntries();
    const bool isConnected = _service.device() && _service.device()->id() == entry.id();
    const int slave = parseSlaveAddress(_slave->text(), _service.slaveId());
    if (!isConnected)
        _slave->setText(QString::number(slave));
    QCoro::connect(connectEntry(_service, _bridges, entry, isConnected, _service.baud(), _service.parity(), slave), this,
                   [this](const std::optional<QString> &refused) {
                       _busy = false;
                       _refreshEntries();
                       if (refused)
                           _showTransient(*refused);
                   });
}

void ConnectionPage::connectCustomPath() {
    _ensureLowerCards();
    const QString path = _path->text().trimmed();
    if (path.isEmpty())
        return;
    const int slave = parseSlaveAddress(_slave->text(), _service.slaveId());
    _slave->setText(QString::number(slave));
    QCoro::connect(connectEntry(_service, _bridges, SerialDeviceInfo::desktop(path), false, _service.baud(),
                                _service.parity(), slave),
                   this, [this](const std::optional<QString> &refused) {
                       if (refused)
                           _showTransient(*refused);
                   });
}

void ConnectionPage::scanBle() {
    _ensureLowerCards();
    if (_scanning)
        return;
    _scanning = true;
    _scan->setEnabled(false);
    _scan->setText(QStringLiteral("Scanning…"));
    // Called now for the scanning text and again at the end for the result; _scanning has to be
    // changed before either call, as the list is compared with it.
    _rebuildBridges();
    QCoro::connect(scan(_ble, _bridges), this, [this](const ScanOutcome &outcome) {
        // A failed scan keeps the bridges of the previous one.
        if (outcome.error)
            _showTransient(QStringLiteral("Bluetooth scan failed: ") + *outcome.error);
        else
            _scanned = outcome.found;
        _scanning = false;
        _scan->setEnabled(true);
        _scan->setText(QStringLiteral("Scan"));
        _rebuildBridges();
    });
}

QString ConnectionPage::transientMessage() const {
    return _toast->current();
}

void ConnectionPage::_showTransient(const QString &text) { _toast->showText(text, colors::alarmRed()); }

// Rebuilds the list when the registry changes. The row's data holds the model's key and its text
// the display name, or the key when there is no name.
void ConnectionPage::_refreshModelBox() {
    const QSignalBlocker blocker(_model);
    QStringList keys{QStringLiteral("auto")};
    _model->clear();
    _model->addItem(QStringLiteral("Auto-detect (reg 40003)"), QStringLiteral("auto"));
    for (const QString &model : _service.registry().models()) {
        const QString name = _service.registry().displayName(model);
        _model->addItem(name.isEmpty() ? model : name, model);
    }
    // findData gives -1 for an override that is not in the list, and qMax turns that into row 0,
    // the automatic choice.
    _model->setCurrentIndex(qMax(0, _model->findData(_service.modelOverride())));
}

void ConnectionPage::_setStatusTile(Glyph glyph, const QColor &colour) {
    // Drawn again only when its picture or colour changes: the page hears every poll.
    const QString key = QStringLiteral("%1/%2").arg(int(glyph)).arg(colour.rgba());
    if (key == _statusTileKey)
        return;
    _statusTileKey = key;
    // Painted at twice the size of the 44 by 44 label and marked with ratio 2 at the end, so it is
    // sharp on dense screens. The 48-pixel glyph at offset 20 is centred: 20 + 48 + 20 = 88.
    QPixmap tile(88, 88);
    tile.fill(Qt::transparent);
    {
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(colour, 0.12));
        painter.drawRoundedRect(QRectF(0, 0, 88, 88), 22, 22);
        painter.drawPixmap(QRectF(20, 20, 48, 48), glyphPixmap(glyph, colour, 24), QRectF(0, 0, 48, 48));
    }
    tile.setDevicePixelRatio(2.0);
    _statusIcon->setPixmap(tile);
}

void ConnectionPage::_refreshStatus() {
    const LinkState state = _service.state();
    const auto failure = _service.lastFailure();
    const bool permission = state != LinkState::connected &&
                            (failure == LinkFailure::permissionDenied || failure == LinkFailure::permissionUnavailable);
    Glyph glyph = Glyph::antenna;
    QColor colour = colors::accent();
    QColor labelColour = colors::muted();
    // The order is the priority: a live link, then missing permission, then a fault; with none of
    // these the neutral antenna stays.
    if (state == LinkState::connected) {
        glyph = Glyph::link;
        colour = labelColour = colors::okGreen();
    } else if (permission) {
        glyph = Glyph::padlock;
        colour = labelColour = colors::warmAmber();
    } else if (_service.faultTransport()) {
        glyph = Glyph::linkOff;
        colour = labelColour = colors::alarmRed();
    }
    _setStatusTile(glyph, colour);
    _statusLabel->setText(_service.connectionLabel());
    setLabelColour(_statusLabel, labelColour);
    _statusLine->setText(_service.status());
    _permission->setVisible(permission && _service.lastAttempt().has_value());
    // Why the system refused the port, and how to get access.
    QString help;
    if (permission && _service.lastAttempt() && _service.lastAttempt()->path())
        help = portAccessHelp(*_service.lastAttempt()->path());
    _permissionHelp->setText(help);
    _permissionHelp->setVisible(!help.isEmpty());

    QStringList identity;
    // Either part may be missing. With both known, the line reads "Software Revision 17 (40002) ·
    // Controller Code 5002 (40003)"; scanner models name their version and register differently.
    if (state == LinkState::connected) {
        if (const auto revision = _service.softwareRevision())
            identity << (isScannerModel(_service.dashboard().model)
                             ? QStringLiteral("Firmware Version %1 (40001)").arg(*revision)
                             : QStringLiteral("Software Revision %1 (40002)").arg(*revision));
        if (const auto code = _service.controllerCode())
            identity << QStringLiteral("Controller Code %1 (40003)").arg(*code);
    }
    _identity->setText(identity.join(QStringLiteral(" · ")));
    _identity->setVisible(!identity.isEmpty());
}

// Redraws from the service's state. The identity card is made on the first connection, if not
// before, and afterwards shown or hidden, not rebuilt.
void ConnectionPage::_onService() {
    _refreshStatus();
    const bool connected = _service.state() == LinkState::connected;
    if (connected)
        _ensureIdentityCard();
    if (_identityCard)
        _identityCard->setVisible(connected);
    {
        const QSignalBlocker modelBlock(_model);
        _model->setCurrentIndex(qMax(0, _model->findData(_service.modelOverride())));
    }
    if (_lowerBuilt)
        _refreshLowerCards();
    else
        _refreshEntries();
}

void ConnectionPage::_refreshLowerCards() {
    {
        const QSignalBlocker baudBlock(_baud);
        _baud->setCurrentIndex(qMax(0, _baud->findData(_service.baud())));
        const QSignalBlocker parityBlock(_parity);
        _parity->setCurrentIndex(qMax(0, _parity->findData(_service.parity())));
    }
    // _rebuildBridges returns early when there are no bridges, so the adapter entries are
    // refreshed here first.
    _refreshEntries();
    _rebuildBridges();
}

void ConnectionPage::_ensureIdentityCard() const {
    if (_identityCard)
        return;
    auto *self = const_cast<ConnectionPage *>(this);
    self->_identityCard = new DeviceIdentityCard(self->_service, self->_contentBox);
    self->_identityCard->setVisible(_service.state() == LinkState::connected);
    self->_column->insertWidget(_identityIndex, self->_identityCard);
    // The lower cards, built later, go below the controller card still.
    if (!_lowerBuilt)
        ++self->_lowerIndex;
    QList<QWidget *> inside = self->_identityCard->findChildren<QWidget *>();
    inside.removeIf([&](QWidget *widget) { return widget->window() != window(); });
    // The permission button sits at the end of the status card, so the identity card's controls
    // follow it in the Tab order.
    placeInTabOrder(_permission, self->_identityCard, inside);
}

// Makes the card if there has been no connection yet, so the result is not null; it stays hidden
// until the link is up.
DeviceIdentityCard *ConnectionPage::identityCard() const {
    _ensureIdentityCard();
    return _identityCard;
}

} // namespace keldra
