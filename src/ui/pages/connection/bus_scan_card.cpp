/*
 * Runs a search for controllers on one serial port and shows what answers, row by row, while it is
 * going. startOrStop checks the port and the two fields, then starts a coroutine whose progress
 * calls fill _hits and the rows and whose outcome closes the run. The flags _scanning and
 * _stopAsked, the hits and the service's link state feed _refresh, which sets what is enabled and
 * visible, so code that changes them has to call it afterwards. The coroutine can outlive the
 * card, which is why its callbacks hold a guarded pointer.
 */
#include "pages/connection/bus_scan_card.h"

#include "bus/modbus_rtu.h"
#include "bus/modbus_service.h"
#include "catalogue/controller_registry.h"
#include "base/atomic_file.h"
#include "site/site_monitor.h"
#include "shell/theme.h"
#include "widgets/icons.h"
#include "widgets/shown_refresh.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include <qcoro/qcorotask.h>

namespace keldra {

namespace {

// A set error means the scan failed; without one the card still has to tell a finished scan from a
// stopped one, which it does by _stopAsked.
struct ScanOutcome {
    QList<BusScanHit> hits;
    std::optional<QString> error;
};

// Catches every failure: the card's callback always receives an outcome. The port owners live
// as long as the service, which outlives every page.
QCoro::Task<ScanOutcome> runScan(SerialDeviceInfo port, BusScanOptions options, const ControllerRegistry &registry,
                                 BusScanProgress progress, std::function<bool()> stop, PortOwners &owners) {
    try {
        // Awaited into a variable first: g++ 12 destroys a co_await result inside a braced
        // initialiser twice.
        QList<BusScanHit> hits = co_await scanBus(std::move(port), std::move(options), registry, std::move(progress),
                                                  std::move(stop), nullptr, &owners);
        co_return ScanOutcome{std::move(hits), std::nullopt};
    } catch (const ModbusException &e) {
        // The exception is told apart by its exact text, so a change of that wording would let the
        // raw message through to the user.
        const QString text = e.message() == QStringLiteral("Disconnected")
                                 ? QStringLiteral("The adapter went away during the scan — check the cable")
                                 : e.message();
        co_return ScanOutcome{{}, text};
    } catch (const PortInUse &e) {
        co_return ScanOutcome{{}, e.message()};
    } catch (const std::exception &e) {
        co_return ScanOutcome{{}, QString::fromUtf8(e.what())};
    }
}

} // namespace

// Joins the parts that are known. A hit without a code for slave 5 gives "Slave 5 · 9600 baud ·
// answers, but refuses the controller code"; code 5002 without a model gives "unknown model (code
// 5002)" as the third part.
QString busScanHitText(const BusScanHit &hit) {
    QStringList parts{QStringLiteral("Slave %1").arg(hit.slave), QStringLiteral("%1 baud").arg(hit.baud)};
    if (!hit.code)
        parts << QStringLiteral("answers, but refuses the controller code");
    else if (hit.model.isEmpty())
        parts << QStringLiteral("unknown model (code %1)").arg(*hit.code);
    else
        parts << hit.model;
    if (hit.revision)
        parts << QStringLiteral("revision %1").arg(*hit.revision);
    QString text = parts.join(QStringLiteral(" · "));
    // Added after the join so that the code follows the revision without a separator. An unknown
    // model has its code in the text already, so it is not repeated here.
    if (hit.code && !hit.model.isEmpty())
        text += QStringLiteral(" (code %1)").arg(*hit.code);
    return text;
}

// The service is kept by reference and must outlive the card. The closing _refresh reads and sets
// the widgets made here, so a widget it uses has to be created above that call.
BusScanCard::BusScanCard(ModbusService &service, QWidget *parent)
    : SectionCard(QStringLiteral("Find controllers on this bus"), nullptr, nullptr, parent), _service(service) {
    setObjectName(QStringLiteral("busScanCard"));
    _portBox = new QComboBox(this);
    _portBox->setObjectName(QStringLiteral("busScanPortBox"));
    _portBox->setAccessibleName(QStringLiteral("Port to search"));
    connect(_portBox, &QComboBox::currentIndexChanged, this, &BusScanCard::_refresh);
    body()->addWidget(_portBox);
    _portLine = makeLabel(QString(), uiFont(12), colors::muted(), this);
    _portLine->setObjectName(QStringLiteral("busScanPort"));
    _portLine->setWordWrap(true);
    body()->addWidget(_portLine);

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(12);
    fields->setVerticalSpacing(4);
    _slaves = new QLineEdit(QStringLiteral("1-247"), this);
    _slaves->setObjectName(QStringLiteral("busScanSlaves"));
    _slaves->setAccessibleName(QStringLiteral("Slave addresses"));
    _bauds = new QLineEdit(QString::number(service.baud()), this);
    _bauds->setObjectName(QStringLiteral("busScanBauds"));
    _bauds->setAccessibleName(QStringLiteral("Baud rates"));
    fields->addWidget(makeLabel(QStringLiteral("Slave addresses"), uiFont(12), colors::muted(), this), 0, 0);
    fields->addWidget(makeLabel(QStringLiteral("Baud rates"), uiFont(12), colors::muted(), this), 0, 1);
    fields->addWidget(_slaves, 1, 0);
    fields->addWidget(_bauds, 1, 1);
    body()->addLayout(fields);

    _find = new QPushButton(this);
    _find->setObjectName(QStringLiteral("busScanFind"));
    _find->setCursor(Qt::PointingHandCursor);
    _find->setIconSize(QSize(18, 18));
    connect(_find, &QPushButton::clicked, this, &BusScanCard::startOrStop);
    connect(_slaves, &QLineEdit::returnPressed, this, &BusScanCard::startOrStop);
    connect(_bauds, &QLineEdit::returnPressed, this, &BusScanCard::startOrStop);
    body()->addWidget(_find, 0, Qt::AlignLeft);

    _progress = new QProgressBar(this);
    _progress->setObjectName(QStringLiteral("busScanProgress"));
    _progress->setTextVisible(false);
    _progress->setFixedHeight(6);
    _progress->hide();
    body()->addWidget(_progress);
    _progressLine = makeLabel(QString(), uiFont(12), colors::muted(), this);
    _progressLine->setObjectName(QStringLiteral("busScanProgressLine"));
    _progressLine->setWordWrap(true);
    body()->addWidget(_progressLine);
    _error = makeLabel(QString(), uiFont(12), colors::alarmRed(), this);
    _error->setObjectName(QStringLiteral("busScanError"));
    _error->setWordWrap(true);
    _error->hide();
    body()->addWidget(_error);
    _results = new QVBoxLayout;
    _results->setSpacing(6);
    body()->addLayout(_results);
    _addAll = new QPushButton(QStringLiteral("Add all found"), this);
    _addAll->setObjectName(QStringLiteral("busScanAddAll"));
    _addAll->setProperty("outlined", true);
    _addAll->setCursor(Qt::PointingHandCursor);
    _addAll->setAccessibleName(QStringLiteral("Add all found slaves to the site"));
    _addAll->hide();
    connect(_addAll, &QPushButton::clicked, this, &BusScanCard::addAllFound);
    body()->addWidget(_addAll, 0, Qt::AlignLeft);
    _addAllLine = makeLabel(QString(), uiFont(12), colors::muted(), this);
    _addAllLine->setObjectName(QStringLiteral("busScanAddAllLine"));
    _addAllLine->setWordWrap(true);
    _addAllLine->hide();
    body()->addWidget(_addAllLine);

    redrawWhileShown(_service, this, [this] { _refresh(); });
    _refresh();
}

// Null takes the offer away, as _refresh hides the button without a site. The monitor is not
// owned, so it has to stay alive while it is set here.
void BusScanCard::setSite(SiteMonitor *site) {
    _site = site;
    _refresh();
}

void BusScanCard::addAllFound() {
    if (!_site || _scanning || _hits.isEmpty())
        return;
    QList<BusScanHit> answering;
    for (const BusScanHit &hit : _hits) {
        if (hit.code)
            answering.append(hit);
    }
    QColor colour = colors::muted();
    QString text;
    try {
        // Uses the port that was scanned, not port(): the user may have chosen another one in the
        // box since. The returned count picks the wording, with 0 meaning nothing new.
        const int added = _site->addFoundOn(_scannedPort, answering);
        text = added == 0 ? QStringLiteral("Every slave found is on the site already")
               : added == 1 ? QStringLiteral("1 slave added to the site of %1").arg(_scannedPort.name())
                            : QStringLiteral("%1 slaves added to the site of %2").arg(added).arg(_scannedPort.name());
    } catch (const FileWriteError &e) {
        text = QStringLiteral("The site was not saved: ") + e.message();
        colour = colors::alarmRed();
    }
    _addAllLine->setText(text);
    setLabelColour(_addAllLine, colour);
    _addAllLine->show();
}

void BusScanCard::setPorts(const QList<SerialDeviceInfo> &ports) {
    if (ports == _ports)
        return;
    // Read before _ports changes, because the box's index points into the old list.
    const auto chosen = port();
    _ports = ports;
    // Clearing and filling the box would emit currentIndexChanged and run _refresh against a
    // half-filled box; the one call at the end replaces those.
    const QSignalBlocker quiet(_portBox);
    _portBox->clear();
    for (const SerialDeviceInfo &info : _ports)
        _portBox->addItem(info.description().isEmpty() ? info.name() : info.name() + QStringLiteral(" — ") + info.description());
    // The choice is followed by id, not by place: with B chosen in A, B, a new list C, A, B
    // selects index 2. If B has gone, index 0 is taken.
    int index = 0;
    for (int i = 0; i < _ports.size(); ++i) {
        if (chosen && _ports[i].id() == chosen->id())
            index = i;
    }
    _portBox->setCurrentIndex(_ports.isEmpty() ? -1 : index);
    _refresh();
}

// Works because the box holds one item per entry of _ports in the same order. With no ports the
// index is -1 and there is no value.
std::optional<SerialDeviceInfo> BusScanCard::port() const {
    const int index = _portBox->currentIndex();
    if (index < 0 || index >= _ports.size())
        return std::nullopt;
    return _ports.at(index);
}

void BusScanCard::_refresh() {
    // Connecting counts as in use too, so the rows' buttons stay off until the link is fully down.
    const bool linkInUse = _service.state() != LinkState::disconnected;
    const auto chosen = port();
    // The connection holds the chosen port (connected, or connecting to it); another port may be searched.
    const bool portConnected =
        !_scanning && chosen && _service.portOwners().holder(*chosen) == PortUse::connection;
    _portBox->setEnabled(!_scanning && !_ports.isEmpty());
    if (!chosen)
        _portLine->setText(QStringLiteral("Choose a USB adapter or type a port path above, then search its bus."));
    else if (portConnected)
        _portLine->setText(PortOwners::refusal(*chosen, PortUse::connection, PortUse::busScan));
    else
        _portLine->setText(QStringLiteral("Asks every address of the bus on %1 for its controller code.")
                               .arg(chosen->name()));
    _find->setText(_scanning ? QStringLiteral("Stop") : QStringLiteral("Find controllers"));
    // The filled button carries dark text on the accent: its icon is dark too.
    _find->setIcon(glyphIcon(_scanning ? Glyph::close : Glyph::search, colors::background(), 18));
    // While scanning this is the Stop button, which goes dead after the first press because the
    // scan needs a moment to notice the request. Otherwise it needs a port that the connection
    // does not hold.
    _find->setEnabled(_scanning ? !_stopAsked : (chosen.has_value() && !portConnected));
    _slaves->setEnabled(!_scanning);
    _bauds->setEnabled(!_scanning);
    for (QPushButton *button : _connectButtons)
        button->setEnabled(!_scanning && !linkInUse);
    const bool anyAnswered = std::any_of(_hits.cbegin(), _hits.cend(), [](const BusScanHit &h) { return h.code.has_value(); });
    _addAll->setVisible(_site && !_scanning && anyAnswered);
}

void BusScanCard::startOrStop() {
    if (_scanning) {
        // This just leaves a request: the scan sees it the next time it calls the stop function,
        // and the outcome callback then ends the run.
        _stopAsked = true;
        _refresh();
        return;
    }
    const auto chosen = port();
    if (!chosen)
        return;
    _error->hide();
    // Enter in a field reaches here with the button disabled: say why nothing starts.
    if (const auto held = _service.portOwners().holder(*chosen)) {
        _error->setText(PortOwners::refusal(*chosen, *held, PortUse::busScan));
        _error->show();
        return;
    }
    // Both fields are parsed before anything is cleared, so a typing error leaves the previous
    // results in place. If both are wrong, the slave message is the one shown.
    const auto slaves = parseSlaveList(_slaves->text());
    const auto bauds = parseBaudList(_bauds->text());
    if (!slaves || !bauds) {
        _error->setText(!slaves ? QStringLiteral("Slave addresses are numbers from 1 to 247, as in 1-247 or 1,3,10-20")
                                : QStringLiteral("Baud rates are a list such as 9600, 19200"));
        _error->show();
        return;
    }
    BusScanOptions options;
    options.slaves = *slaves;
    options.bauds = *bauds;
    options.parity = _service.parity();

    _hits.clear();
    _addAllLine->hide();
    // These pointers belong to the rows deleted below; _refresh walks the list, so it must be
    // emptied too.
    _connectButtons.clear();
    // takeAt hands over the item, and deleting an item does not delete its widget, so both are
    // deleted.
    while (QLayoutItem *item = _results->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _scanning = true;
    _stopAsked = false;
    _asked = 0;
    // The same addresses are asked at each rate: 1-247 at two rates makes 494.
    const int total = int(slaves->size() * bauds->size());
    _progress->setRange(0, total);
    _progress->setValue(0);
    _progress->show();
    _progressLine->setText(QStringLiteral("Asked 0 of %1 addresses").arg(total));
    _refresh();

    // The scan may still be running when the card is destroyed. The pointer then turns null:
    // progress does nothing and stop returns true, which asks the scan to end.
    QPointer<BusScanCard> self(this);
    const auto progress = [self](int done, int all, const BusScanHit *hit) {
        if (!self)
            return;
        if (hit) {
            self->_hits.append(*hit);
            self->_addHitRow(*hit);
        }
        self->_asked = done;
        self->_progress->setValue(done);
        self->_progressLine->setText(QStringLiteral("Asked %1 of %2 addresses · %3 found")
                                         .arg(done)
                                         .arg(all)
                                         .arg(self->_hits.size()));
    };
    const auto stop = [self] { return !self || self->_stopAsked; };
    // Set before the call below, since the task starts running at once and _addHitRow copies this
    // port into the rows.
    _scannedPort = *chosen;
    // The callback is tied to this card and dropped if the card is gone, so it may use the members
    // directly.
    QCoro::connect(runScan(*chosen, options, _service.registry(), progress, stop, _service.portOwners()), this,
                   [this, total](const ScanOutcome &outcome) {
                       _scanning = false;
                       _progress->hide();
                       if (outcome.error) {
                           _error->setText(*outcome.error);
                           _error->show();
                       }
                       // A failure outranks a stop request, and _stopAsked is read here before it
                       // is reset below.
                       const BusScanEnd end = outcome.error ? BusScanEnd::failed
                                              : _stopAsked  ? BusScanEnd::stopped
                                                            : BusScanEnd::complete;
                       _progressLine->setText(busScanEndText(_asked, total, int(_hits.size()), end));
                       _stopAsked = false;
                       _refresh();
                   });
}

void BusScanCard::_addHitRow(const BusScanHit &hit) {
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *text = makeLabel(busScanHitText(hit), monoFont(12), colors::text(), row);
    text->setWordWrap(true);
    auto *button = new QPushButton(QStringLiteral("Connect"), row);
    button->setProperty("outlined", true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(QStringLiteral("Connect to slave %1 at %2 baud").arg(hit.slave).arg(hit.baud));
    // The copies keep the row's own target: the reference to the hit is the progress call's, and
    // _scannedPort is a member that a later scan overwrites.
    const SerialDeviceInfo scanned = _scannedPort;
    connect(button, &QPushButton::clicked, this, [this, scanned, hit] { Q_EMIT chosen(scanned, hit.baud, hit.slave); });
    layout->addWidget(text, 1);
    layout->addWidget(button);
    _results->addWidget(row);
    _connectButtons.append(button);
    button->setEnabled(false); // until the scan ends
}

} // namespace keldra
