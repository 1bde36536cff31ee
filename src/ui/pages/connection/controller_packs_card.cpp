/*
 * Lists the registry's controller models with their origin and runs a library sync from the
 * address field. startSync checks the address, sets _syncing and starts the coroutine runSync,
 * whose outcome returns through _finish, which stores the result text and emits synced on success.
 * _syncing and _result hold the card's state: they change first, then _refreshState redraws the
 * button, circle and labels from them. The registry's changed signal rebuilds the model grid
 * separately, so the list follows the registry and not the sync's callback.
 */
#include "pages/connection/controller_packs_card.h"

#include "catalogue/controller_registry.h"
#include "shell/theme.h"
#include "widgets/busy_spinner.h"
#include "widgets/icons.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace keldra {

namespace {

// With error set, summary is only a default value; an empty error means the sync succeeded.
struct SyncOutcome {
    SyncSummary summary;
    std::optional<QString> error;
};

// Catches every failure, so the card's callback always receives an outcome.
QCoro::Task<SyncOutcome> runSync(ControllerRegistry &registry, QString address) {
    // The address arrives by value because the coroutine can still be running after startSync's
    // own string is gone. The registry is held by reference, so it must outlive the sync.
    try {
        // Awaited into a variable first: g++ 12 destroys a co_await result inside a braced
        // initialiser twice.
        SyncSummary summary = co_await registry.sync(std::move(address));
        co_return SyncOutcome{std::move(summary), std::nullopt};
    } catch (const PackError &e) {
        co_return SyncOutcome{{}, e.message()};
    } catch (const std::exception &e) {
        co_return SyncOutcome{{}, QString::fromUtf8(e.what())};
    }
}

} // namespace

// Converts to local time first: 13:05:09.120 UTC reads 14:05:09.120 on a machine one hour ahead.
// An invalid time gives an empty string.
QString lastSyncedText(const QDateTime &time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

ControllerPacksCard::ControllerPacksCard(ControllerRegistry &registry, QWidget *parent)
    : SectionCard(QStringLiteral("Controllers"), nullptr, nullptr, parent), _registry(registry) {
    setObjectName(QStringLiteral("controllerPacksCard"));
    _models = new QWidget(this);
    auto *grid = new QGridLayout(_models);
    grid->setContentsMargins(0, 0, 0, 4);
    grid->setVerticalSpacing(7);
    body()->addWidget(_models);

    body()->addWidget(makeLabel(QStringLiteral("Library address"), uiFont(12), colors::muted(), this));
    _address = new QLineEdit(this);
    _address->setObjectName(QStringLiteral("libraryAddress"));
    _address->setPlaceholderText(QStringLiteral("https://…"));
    _address->setFont(uiFont(12));
    body()->addWidget(_address);

    _syncButton = new QPushButton(this);
    _syncButton->setObjectName(QStringLiteral("syncButton"));
    _syncButton->setIconSize(QSize(18, 18));
    _syncButton->setCursor(Qt::PointingHandCursor);
    // The circle stands where the sync icon was: the button's left padding, at the icon's size.
    auto *inButton = new QHBoxLayout(_syncButton);
    inButton->setContentsMargins(16, 0, 0, 0);
    _spinner = new BusySpinner(18, QStringLiteral("Syncing controllers"), _syncButton);
    _spinner->setObjectName(QStringLiteral("syncSpinner"));
    _spinner->setColour(colors::muted());
    _spinner->hide();
    // Together with the stretch after it, this keeps the circle at the left edge whatever the
    // button's width.
    inButton->addWidget(_spinner, 0, Qt::AlignVCenter);
    inButton->addStretch(1);
    connect(_syncButton, &QPushButton::clicked, this, &ControllerPacksCard::startSync);
    connect(_address, &QLineEdit::returnPressed, this, &ControllerPacksCard::startSync);
    body()->addWidget(_syncButton, 0, Qt::AlignLeft);

    _resultLabel = makeLabel(QString(), uiFont(12), colors::okGreen(), this);
    _resultLabel->setObjectName(QStringLiteral("syncResult"));
    _resultLabel->setWordWrap(true);
    body()->addWidget(_resultLabel);
    _lastSynced = makeLabel(QString(), uiFont(11), colors::muted(), this);
    _lastSynced->setObjectName(QStringLiteral("lastSynced"));
    body()->addWidget(_lastSynced);

    // Both parts are redrawn, since the state includes the registry's last sync time as well as
    // the card's own fields.
    connect(&_registry, &ControllerRegistry::changed, this, [this] {
        _refreshModels();
        _refreshState();
    });
    // The first fill: until these run, the grid is empty and the button has neither text nor icon.
    _refreshModels();
    _refreshState();
}

// The colour is read from the wording of _result, so the prefix here must match the one _finish
// writes, and "Not stored: " the text of syncSummaryText. Failure is tested first, so an error
// message that happens to contain "Not stored: " stays red.
QColor ControllerPacksCard::resultColour() const {
    if (_result.startsWith(QStringLiteral("Sync failed")))
        return colors::alarmRed();
    // A sync that left a pack out asks to be read, though what it stored is in place.
    return _result.contains(QStringLiteral("Not stored: ")) ? colors::warmAmber() : colors::okGreen();
}

void ControllerPacksCard::startSync() {
    // The disabled button is not enough: Return in the address field also leads here while a sync
    // runs.
    if (_syncing)
        return;
    // An address of spaces alone counts as empty and starts no sync.
    const QString address = _address->text().trimmed();
    if (address.isEmpty()) {
        _result = QStringLiteral("Set the library address first");
        _refreshState();
        return;
    }
    // Set before runSync is called, because a QCoro task runs at once up to its first suspension;
    // a changed signal during that stretch already finds the card syncing.
    _syncing = true;
    _result.clear();
    _refreshState();
    // Only calls back while this card exists: a sync that ends after it closed changes nothing.
    QCoro::connect(runSync(_registry, address), this,
                   [this](const SyncOutcome &outcome) { _finish(outcome.summary, outcome.error); });
}

void ControllerPacksCard::_finish(const SyncSummary &summary, const std::optional<QString> &error) {
    _result = error ? QStringLiteral("Sync failed: ") + *error : syncSummaryText(summary);
    // Cleared before the refresh, which would otherwise leave the button disabled, and before
    // synced goes out, so its receivers see a finished card with its result in place.
    _syncing = false;
    _refreshState();
    if (!error)
        Q_EMIT synced();
}

void ControllerPacksCard::_refreshModels() {
    auto *grid = static_cast<QGridLayout *>(_models->layout());
    // takeAt only detaches the item from the layout. The label still belongs to _models, so it is
    // deleted separately, or old labels would stay on screen under the new ones.
    while (QLayoutItem *item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList models = _registry.models();
    for (int i = 0; i < models.size(); ++i) {
        // A null pack marks a model with no pack behind it: it shows its registry name and "built
        // in", where a pack of version 3 shows its displayName and "pack v3".
        const ControllerPack *pack = _registry.packFor(models[i]);
        grid->addWidget(makeLabel(pack ? pack->displayName : models[i], uiFont(13), colors::text(), _models), i, 0);
        auto *origin = pack ? makeLabel(QStringLiteral("pack v") + QString::number(pack->version), monoFont(11),
                                        colors::accent(), _models)
                            : makeLabel(QStringLiteral("built in"), monoFont(11), colors::muted(), _models);
        origin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(origin, i, 1);
    }
    grid->setColumnStretch(0, 1);
}

void ControllerPacksCard::_refreshState() {
    _syncButton->setEnabled(!_syncing);
    _syncButton->setText(_syncing ? QStringLiteral("Syncing…") : QStringLiteral("Sync controllers"));
    if (_syncing) {
        // An empty picture of the icon's size keeps the text where it was, beside the circle.
        QPixmap blank(18, 18);
        // A new QPixmap holds undefined pixels until it is filled.
        blank.fill(Qt::transparent);
        _syncButton->setIcon(QIcon(blank));
    } else {
        _syncButton->setIcon(glyphIcon(Glyph::sync, QColor(0x06, 0x16, 0x1A), 18));
    }
    _spinner->setVisible(_syncing);
    // An empty result hides the label, so it takes no room in the card.
    _resultLabel->setVisible(!_result.isEmpty());
    _resultLabel->setText(_result);
    setLabelColour(_resultLabel, resultColour());
    // Without a recorded sync the line is hidden and its text left alone.
    const auto last = _registry.lastSync();
    _lastSynced->setVisible(last.has_value());
    if (last)
        _lastSynced->setText(QStringLiteral("Last synced ") + lastSyncedText(*last));
}

} // namespace keldra
