/*
 * Builds the settings tab and keeps it in step with the Modbus service. The constructor makes the
 * fixed entries, and _onService then fills in what depends on the device: the parameter groups,
 * whether the configuration can be used, the read-only state, the register count and the
 * connection text. Clicks go the other way, to the service or to functions that open pages through
 * the page context. The history row is separate: it exists only if there is a recorder and follows
 * that recorder's own signal. Entries and switch paint their background with one shared function
 * and lay their labels over it.
 */
#include "pages/settings/settings_page.h"

#include "history/history_recorder.h"

#include "bus/modbus_service.h"
#include "pages/settings/about_page.h"
#include "pages/parameters/param_groups.h"
#include "shell/theme.h"
#include "widgets/components.h"
#include "widgets/icons.h"
#include "widgets/shown_refresh.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace keldra {

namespace {

// A small heading above a card; the margin of 10 at the top sets it off from the card before it.
QLabel *caption(const QString &text, QWidget *parent) {
    auto *label = makeLabel(text, uiFont(11, QFont::Bold, 1.4), colors::muted(), parent);
    label->setContentsMargins(4, 10, 0, 0);
    return label;
}

// A card surface whose entries sit edge to edge, split by thin lines.
class EntryCard : public QFrame {
public:
    explicit EntryCard(QWidget *parent) : QFrame(parent) {
        _list = new QVBoxLayout(this);
        // The 1 px margin leaves the painted border free; with 0 the entries would cover it.
        _list->setContentsMargins(1, 1, 1, 1);
        _list->setSpacing(0);
    }
    QVBoxLayout *list() const { return _list; }
    void add(QWidget *entry) {
        // The line goes in before an entry, never after it, so neither the first nor the last
        // entry has a line at the card's edge. Three entries give five items in the layout.
        if (_list->count() > 0) {
            auto *line = new QFrame(this);
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("background: %1;").arg(colors::line().name()));
            _list->addWidget(line);
        }
        _list->addWidget(entry);
    }
    void clear() {
        // Takes out the separators as well as the entries, so the next add() finds an empty list
        // and starts without a line. takeAt() hands over the layout item but does not delete its
        // widget, hence the two deletes.
        while (QLayoutItem *item = _list->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half the pen's width, so the 1 px border fills one pixel row.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(colors::line(), 1));
        painter.setBrush(colors::card());
        painter.drawRoundedRect(box, 16, 16);
    }

private:
    QVBoxLayout *_list;
};

// The box is 34 wide whatever the glyph's size, so titles start at the same place in entries with
// icons of 18, 20 or 22 px. The group badge has the same width.
QLabel *iconLabel(Glyph glyph, const QColor &colour, int size, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setPixmap(glyphPixmap(glyph, colour, size));
    label->setFixedSize(34, 34);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The group's code in a small accent badge, or its icon when it has no code.
QLabel *groupBadge(const ParamGroup &group, QWidget *parent) {
    auto *badge = new QLabel(parent);
    badge->setFixedSize(34, 26);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px; color: %2;")
                             .arg(css(withOpacity(colors::accent(), 0.15)), colors::accent().name()));
    // A code of nothing but spaces counts as no code; _rebuildGroups makes the same test for the
    // accessible name.
    if (group.code.trimmed().isEmpty()) {
        badge->setPixmap(glyphPixmap(group.icon, colors::accent(), 17));
    } else {
        badge->setText(group.code);
        badge->setFont(uiFont(12, QFont::Bold));
    }
    return badge;
}

QLabel *tintedIcon(Glyph glyph, QWidget *parent) {
    auto *label = iconLabel(glyph, colors::accent(), 18, parent);
    label->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(css(withOpacity(colors::accent(), 0.12))));
    return label;
}

// Paints the background only; the texts and icons are child labels drawn on top. It takes any
// button, so the entries and the read-only switch look alike when hovered, pressed or focused.
void paintEntry(QAbstractButton *button) {
    QPainter painter(button);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Qt::transparent;
    // Pressed comes before hovered, as a pressed entry is normally also under the mouse. A
    // disabled button matches neither branch and stays transparent.
    if (button->isEnabled() && button->isDown())
        fill = withOpacity(colors::accent(), 0.08);
    else if (button->isEnabled() && button->underMouse())
        fill = withOpacity(colors::accent(), 0.04);
    // The 2 px inset leaves room for the 1.5 px focus ring, which would otherwise be cut off at
    // the button's edge.
    const QRectF box = QRectF(button->rect()).adjusted(2, 2, -2, -2);
    painter.setPen(button->hasFocus() ? QPen(withOpacity(colors::accent(), 0.7), 1.5) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 12, 12);
}

// Return and the keypad's Enter are separate keys in Qt. Space is left to the base class.
bool activates(QKeyEvent *event) { return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter; }

} // namespace

// ---- Entry ------------------------------------------------------------------------------------

SettingsEntry::SettingsEntry(QWidget *leading, const QString &title, const QString &subtitle, bool chevron,
                             QWidget *parent)
    : QAbstractButton(parent) {
    setObjectName(QStringLiteral("settingsEntry"));
    // A button keeps its preferred width by default; an entry wraps its texts instead.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt repaint the button when the pointer enters or leaves; paintEntry depends on that,
    // as it looks at underMouse() only while painting.
    setAttribute(Qt::WA_Hover);
    setText(title);
    setAccessibleName(title);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 14, 12);
    row->setSpacing(14);
    // The callers pass a leading widget without a parent; from here on the entry owns it.
    leading->setParent(this);
    row->addWidget(leading, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title = makeLabel(title, uiFont(15, QFont::DemiBold), colors::text(), this);
    _subtitle = makeLabel(QString(), uiFont(12), colors::grey(), this);
    _subtitle->setWordWrap(true);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    if (chevron)
        row->addWidget(iconLabel(Glyph::chevronRight, colors::muted(), 18, this), 0, Qt::AlignVCenter);
    // Sends presses and pointer moves on a label or icon to the entry itself. This has to follow
    // the creation of the children, because a child added later would not be covered.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSubtitle(subtitle);
}

void SettingsEntry::setSubtitle(const QString &text) {
    // Service notifications set the subtitles again and again; an unchanged text ends here. An
    // empty text in the constructor also ends here, which leaves the description empty like the
    // label.
    if (_subtitle->text() == text)
        return;
    _subtitle->setText(text);
    setAccessibleDescription(text);
}

QString SettingsEntry::title() const { return _title->text(); }
QString SettingsEntry::subtitle() const { return _subtitle->text(); }

void SettingsEntry::paintEvent(QPaintEvent *) { paintEntry(this); }

void SettingsEntry::keyPressEvent(QKeyEvent *event) {
    if (activates(event)) {
        event->accept();
        // click() runs the same handlers as the mouse and has no effect while the entry is
        // disabled.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// ---- Read-only switch -----------------------------------------------------------------------

ReadOnlySwitch::ReadOnlySwitch(QWidget *parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("readOnlySwitch"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setText(QStringLiteral("Read-only mode"));
    setAccessibleName(QStringLiteral("Read-only mode"));
    auto *row = new QHBoxLayout(this);
    // The right margin keeps the text clear of the painted switch: 46 for the track and 16 on
    // either side of it make 78. Change it together with the track in paintEvent.
    row->setContentsMargins(16, 12, 78, 12);
    row->setSpacing(14);
    _lock = new QLabel(this);
    _lock->setFixedSize(34, 34);
    _lock->setAlignment(Qt::AlignCenter);
    row->addWidget(_lock, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(makeLabel(QStringLiteral("Read-only mode"), uiFont(15, QFont::DemiBold), colors::text(), this));
    _subtitle = makeLabel(QString(), uiFont(12), colors::grey(), this);
    _subtitle->setObjectName(QStringLiteral("readOnlyText"));
    _subtitle->setWordWrap(true);
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    // As in SettingsEntry, the labels must not take the mouse, so that the whole row works as the
    // switch.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Starts out locked; the page replaces this with the service's real state at the end of its
    // constructor.
    showState(true);
}

// Shows a state without asking for one: setChecked() does not emit clicked, and the page listens
// to clicked, so a call from _onService does not write back to the service.
void ReadOnlySwitch::showState(bool readOnly) {
    // Set before the early return: a click has already flipped the button, and if the service kept
    // its old state, the check must be put back although the text is unchanged.
    setChecked(readOnly);
    const QString text = readOnly ? QStringLiteral("Writes to the controller are blocked")
                                  : QStringLiteral("Writes ENABLED — changes affect the live controller");
    if (_subtitle->text() == text && !_lock->pixmap().isNull())
        return;
    _closed = readOnly;
    _subtitle->setText(text);
    setLabelColour(_subtitle, readOnly ? colors::grey() : colors::warmAmber());
    _lock->setPixmap(glyphPixmap(readOnly ? Glyph::padlock : Glyph::padlockOpen,
                                 readOnly ? colors::okGreen() : colors::warmAmber(), 22));
    _lock->setAccessibleName(readOnly ? QStringLiteral("Locked") : QStringLiteral("Unlocked"));
    setAccessibleDescription(text);
    update();
}

void ReadOnlySwitch::paintEvent(QPaintEvent *) {
    paintEntry(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    // The track is painted, not a widget. In a row 400 wide it runs from 338 to 384, and it is
    // centred vertically whatever the height of the wrapped text.
    const QRectF track(width() - 16 - 46, height() / 2.0 - 13, 46, 26);
    painter.setPen(on ? Qt::NoPen : QPen(colors::muted(), 1.5));
    painter.setBrush(on ? colors::okGreen() : withOpacity(colors::warmAmber(), 0.15));
    painter.drawRoundedRect(track, 13, 13);
    const qreal knob = on ? 20 : 16;
    // The knob's centre is 13, half the track's height, from the end it rests at: with the track
    // from 338 to 384 that is 371 when on and 351 when off. On is also shown by a larger knob and
    // a filled track, so the state does not rest on colour alone.
    const QPointF centre(on ? track.right() - 13 : track.left() + 13, track.center().y());
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? QColor(0x06, 0x16, 0x1A) : colors::warmAmber());
    painter.drawEllipse(centre, knob / 2, knob / 2);
}

void ReadOnlySwitch::keyPressEvent(QKeyEvent *event) {
    if (activates(event)) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// ---- Page -------------------------------------------------------------------------------------

SettingsPage::SettingsPage(PageContext ctx, QWidget *parent) : QWidget(parent), _ctx(ctx) {
    setObjectName(QStringLiteral("settingsPage"));
    const PageColumn page = centredPageColumn(this, 760, QMargins(16, 12, 16, 28), 8);
    // Keeps the scroll area out of the Tab order, so Tab goes from entry to entry.
    page.scroll->setFocusPolicy(Qt::NoFocus);
    QWidget *content = page.content;
    QVBoxLayout *column = page.column;

    // Caption and card are kept as members because _onService hides both when there are no groups.
    _groupsCaption = caption(QStringLiteral("PARAMETERS"), content);
    column->addWidget(_groupsCaption);
    auto *groupsCard = new EntryCard(content);
    groupsCard->setObjectName(QStringLiteral("parametersCard"));
    // The member is used through its base type, as EntryCard is local to this file; _rebuildGroups
    // casts it back. That holds as long as nothing but an EntryCard is stored here.
    _groupsCard = groupsCard;
    _groupsList = groupsCard->list();
    column->addWidget(_groupsCard);

    column->addWidget(caption(QStringLiteral("CONFIGURATION"), content));
    auto *configCard = new EntryCard(content);
    _configuration = new SettingsEntry(tintedIcon(Glyph::folder, nullptr), QStringLiteral("Configuration"), QString(),
                                       true, configCard);
    _configuration->setObjectName(QStringLiteral("configurationEntry"));
    connect(_configuration, &QAbstractButton::clicked, this, [this] {
        // Only while connected: a sheet that captures or applies needs a device.
        if (_ctx.service.state() == LinkState::connected)
            openConfigurationSheet(_ctx);
    });
    configCard->add(_configuration);
    column->addWidget(configCard);

    column->addWidget(caption(QStringLiteral("SYSTEM"), content));
    auto *systemCard = new EntryCard(content);
    _readOnly = new ReadOnlySwitch(systemCard);
    // clicked carries the state after the flip, so checked is the mode the user asks for. The
    // switch shows the service's answer when _onService runs next.
    connect(_readOnly, &QAbstractButton::clicked, this, [this](bool checked) { _ctx.service.setReadOnly(checked); });
    systemCard->add(_readOnly);
    column->addWidget(systemCard);

    auto *moreCard = new EntryCard(content);
    _allParams = new SettingsEntry(iconLabel(Glyph::list, colors::grey(), 20, nullptr), QStringLiteral("All Parameters"),
                                   QString(), true, moreCard);
    _allParams->setObjectName(QStringLiteral("allParamsEntry"));
    connect(_allParams, &QAbstractButton::clicked, this, [this] { openAllParams(_ctx); });
    moreCard->add(_allParams);

    // Connection: information only, so a plain row, not a button.
    _connectionRow = new QWidget(moreCard);
    _connectionRow->setObjectName(QStringLiteral("connectionEntry"));
    _connectionRow->setAccessibleName(QStringLiteral("Connection"));
    auto *connectionLayout = new QHBoxLayout(_connectionRow);
    connectionLayout->setContentsMargins(16, 12, 14, 12);
    connectionLayout->setSpacing(14);
    connectionLayout->addWidget(iconLabel(Glyph::info, colors::grey(), 20, _connectionRow), 0, Qt::AlignVCenter);
    auto *connectionTexts = new QVBoxLayout;
    connectionTexts->setSpacing(2);
    connectionTexts->addWidget(
        makeLabel(QStringLiteral("Connection"), uiFont(15, QFont::DemiBold), colors::text(), _connectionRow));
    _connectionStatus = makeLabel(QString(), uiFont(12), colors::grey(), _connectionRow);
    _connectionStatus->setObjectName(QStringLiteral("connectionStatus"));
    _connectionStatus->setWordWrap(true);
    connectionTexts->addWidget(_connectionStatus);
    connectionLayout->addLayout(connectionTexts, 1);
    moreCard->add(_connectionRow);

    // History: where the polled values go and whether they do, information only.
    if (_ctx.history) {
        _historyRow = new QWidget(moreCard);
        _historyRow->setObjectName(QStringLiteral("historyEntry"));
        _historyRow->setAccessibleName(QStringLiteral("History"));
        auto *historyLayout = new QHBoxLayout(_historyRow);
        historyLayout->setContentsMargins(16, 12, 14, 12);
        historyLayout->setSpacing(14);
        historyLayout->addWidget(iconLabel(Glyph::info, colors::grey(), 20, _historyRow), 0, Qt::AlignVCenter);
        auto *historyTexts = new QVBoxLayout;
        historyTexts->setSpacing(2);
        historyTexts->addWidget(makeLabel(QStringLiteral("History"), uiFont(15, QFont::DemiBold), colors::text(), _historyRow));
        _historyStatus = makeLabel(QString(), uiFont(12), colors::grey(), _historyRow);
        _historyStatus->setObjectName(QStringLiteral("historyStatus"));
        _historyStatus->setWordWrap(true);
        // Lets the user select and copy the path that _showHistory puts in the second line.
        _historyStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
        historyTexts->addWidget(_historyStatus);
        historyLayout->addLayout(historyTexts, 1);
        moreCard->add(_historyRow);
        connect(_ctx.history, &HistoryRecorder::statusChanged, this, [this] { _showHistory(); });
        // Shows the current status at once, as the signal tells only of later changes.
        _showHistory();
    }

    _about = new SettingsEntry(iconLabel(Glyph::shield, colors::grey(), 20, nullptr), QStringLiteral("About & Privacy"),
                               QStringLiteral("Works offline · no data collected"), true, moreCard);
    _about->setObjectName(QStringLiteral("aboutEntry"));
    // A new page is made for each click and handed to the navigator; this page keeps no pointer to
    // it.
    connect(_about, &QAbstractButton::clicked, this, [this] { _ctx.nav.push(new AboutPrivacyPage); });
    moreCard->add(_about);
    column->addSpacing(8);
    column->addWidget(moreCard);
    column->addStretch(1);

    redrawWhileShown(_ctx.service, this, [this] { _onService(); });
    // Must stay last: it uses the entries made above, and its first rebuild of the groups puts
    // _configuration, _readOnly, _allParams and _about into the Tab order.
    _onService();
}

// Needs a recorder and the history labels; it is called only from the branch that has made both
// and from the signal connected there. While recording, the first line is "Recording", otherwise
// the recorder's own message, in amber.
void SettingsPage::_showHistory() {
    const HistoryStatus status = _ctx.history->status();
    const QString state = status.state == HistoryStatus::State::recording ? QStringLiteral("Recording") : status.message;
    const QString text = state + QStringLiteral("\n") + _ctx.history->path();
    // Comparing the text first leaves an unchanged label alone, so a selection the user has made
    // in the path is not lost.
    if (_historyStatus->text() != text) {
        _historyStatus->setText(text);
        setLabelColour(_historyStatus,
                       status.state == HistoryStatus::State::recording ? colors::grey() : colors::warmAmber());
        _historyRow->setAccessibleDescription(text);
    }
}

// Makes the group entries anew from _groups, which must be set first. The old entries are deleted,
// so the list that points to them is emptied in the same step, before anything can use it.
void SettingsPage::_rebuildGroups() {
    static_cast<EntryCard *>(_groupsCard)->clear();
    _groupEntries.clear();
    for (const ParamGroup &group : _groups) {
        auto *entry = new SettingsEntry(groupBadge(group, nullptr), group.title, group.subtitle, true, _groupsCard);
        entry->setObjectName(QStringLiteral("groupEntry"));
        // The badge with the code is a label of its own, so the code is put in front of the title
        // for screen readers. Code "A" with title "B" is read as "A B".
        entry->setAccessibleName(group.code.trimmed().isEmpty() ? group.title
                                                                : group.code + QStringLiteral(" ") + group.title);
        const ParamGroup opened = group;
        // The handler holds its own copy of the group and does not depend on the list in _groups,
        // which _onService replaces.
        connect(entry, &QAbstractButton::clicked, this, [this, opened] { openParamGroup(_ctx, opened); });
        static_cast<EntryCard *>(_groupsCard)->add(entry);
        _groupEntries.append(entry);
    }
    // Tab order follows the page from top to bottom: the new entries come first.
    QWidget *previous = nullptr;
    // New widgets join the end of the Tab order, after the fixed entries, though they stand above
    // them. Linking neighbours pair by pair repairs that: two groups and the four fixed entries
    // take five links. The connection and history rows are not buttons and are left out.
    for (QWidget *next : QList<QWidget *>(_groupEntries.begin(), _groupEntries.end()) +
                             QList<QWidget *>{_configuration, _readOnly, _allParams, _about}) {
        if (previous)
            setTabOrder(previous, next);
        previous = next;
    }
}

// Brings the page in line with the service and may run at any time after construction. Apart from
// the groups, each step sets a widget to the current value, so running it again without a change
// alters nothing.
void SettingsPage::_onService() {
    const ModbusService &service = _ctx.service;
    const QString &model = service.dashboard().model;
    const QList<ParamGroup> groups = paramGroupsFor(service);
    // Entries are made again only when the model's groups change, never per notification.
    if (groups != _groups) {
        // Stored before the rebuild, which reads _groups, and kept for the comparison in the next
        // call.
        _groups = groups;
        _rebuildGroups();
    }
    // Outside the branch above, because a first call with no groups finds nothing changed and must
    // still hide the caption and the empty card.
    _groupsCaption->setVisible(!_groups.isEmpty());
    _groupsCard->setVisible(!_groups.isEmpty());

    const bool connected = service.state() == LinkState::connected;
    // A disabled entry takes no clicks, and its subtitle then says what is missing.
    _configuration->setEnabled(connected);
    _configuration->setSubtitle(connected ? QStringLiteral("Export, import or compare parameters")
                                          : QStringLiteral("Connect to a controller to use this"));
    // Muted replaces the grey that the entry gave its subtitle when it was made.
    setLabelColour(_configuration->subtitleLabel(), colors::muted());

    // Passed on in every call, which also puts the switch back if the service did not take over a
    // click.
    _readOnly->showState(service.readOnly());
    _allParams->setSubtitle(QString::number(service.params().size()) + QStringLiteral(" registers · ") + model);
    // Label and description are set as a pair, and only for a new status text.
    if (_connectionStatus->text() != service.status()) {
        _connectionStatus->setText(service.status());
        _connectionRow->setAccessibleDescription(service.status());
    }
}

} // namespace keldra
