/*
 * Builds the cards of a controller's Alarms tab and keeps them in step with the dashboard data.
 * _refresh() is the way in: it lets _build() make the cards when the model differs from the one
 * they were built for, then writes the current values into the existing rows. Both steps take the
 * alarm list from alarmStatusRows(), whose length and order depend on the model alone, so status
 * lines and rows can be paired by index. The query methods at the end read back what the widgets
 * show rather than the data.
 */
#include "pages/controller/controller_alarms_page.h"

#include "bus/dashboard_alarms.h"
#include "bus/modbus_service.h"
#include "catalogue/controller_registry.h"
#include "pages/controller/controller_display.h"
#include "pages/controller/controller_widgets.h"
#include "shell/navigator.h"
#include "shell/theme.h"
#include "widgets/components.h"
#include "widgets/icons.h"
#include "widgets/relay_strip.h"
#include "widgets/shown_refresh.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace keldra {

namespace {

const QString rcx3050 = QStringLiteral("RCX 3050");
const QString vm140 = QStringLiteral("VM 140");
// The number of log lines built for the card, and so the limit of what it shows: codes after the
// tenth in the dashboard data are left out.
constexpr int faultLogSize = 10;
// The fault log registers 40–49 of the "VM 140" carry the codes of "Fault1" (register 40).
constexpr int vm140FaultLogReg = 40;

// The icon carries no text, so the whole line takes the text as its accessible name.
QWidget *iconLine(Glyph glyph, const QColor &iconColour, const QString &text, QWidget *parent) {
    auto *line = new QWidget(parent);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);
    auto *icon = new QLabel(line);
    icon->setPixmap(glyphPixmap(glyph, iconColour, 20));
    row->addWidget(icon);
    auto *label = makeLabel(text, uiFont(14), colors::text(), line);
    row->addWidget(label, 1);
    line->setAccessibleName(text);
    return line;
}

} // namespace

// Each table row is either added or merged by its code, whatever the fault bits say. The result
// therefore has the same length and order for every reading of one model, which _refresh() relies
// on to update the status lines by index.
QList<AlarmStatusRow> alarmStatusRows(const DashboardData &d) {
    QList<AlarmStatusRow> rows;
    const FaultWords words = faultWordsOf(d);
    const bool merge = d.model == rcx3050;
    for (const AlarmRow &row : alarmTable(d.model)) {
        const bool on = alarmRowActive(d.model, words, row);
        if (merge) {
            // Looks for an earlier entry with the same code; a linear search is enough for a table
            // of this kind.
            auto it =
                std::find_if(rows.begin(), rows.end(), [&row](const AlarmStatusRow &r) { return r.code == row.code; });
            if (it != rows.end()) {
                // A later row that is on replaces the entry in place, name included; one that is
                // off changes nothing. With one code off at its first place and on at its second,
                // the first place shows the second row's name and ALARM. If both are on, the later
                // name is shown.
                if (on)
                    *it = AlarmStatusRow{row.code.toString(), row.name.toString(), true};
                continue;
            }
        }
        rows.append({row.code.toString(), row.name.toString(), on});
    }
    return rows;
}

// The mask keeps the low 16 bits, so a negative value still gives four digits: -1 becomes 0xFFFF.
// 26 gives "1a", then "1A", then 0x001A; upper case is applied to the digits alone and leaves the
// "x" small.
QString faultWordText(int word) {
    return QStringLiteral("0x") + QString::number(word & 0xFFFF, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// The fallback serves two cases: the registry has no definition of the register, or the definition
// has no option for this code. Either way the number stays readable.
QString faultLogText(const ControllerRegistry &registry, int code) {
    if (const auto def = registry.param(vm140, vm140FaultLogReg)) {
        const auto it = def->options.find(code);
        if (it != def->options.end())
            return it->second;
    }
    return QStringLiteral("Fault code ") + QString::number(code);
}

// One row of "All Alarm Status": code, name and ALARM or OK.
class ControllerAlarmsPage::StatusLine : public QWidget {
public:
    // The labels are created first because set(), called at the end, writes to all three; the
    // state label gets its text and colour there.
    StatusLine(const AlarmStatusRow &row, QWidget *parent) : QWidget(parent) {
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(0, 3, 0, 3);
        line->setSpacing(10);
        code = makeLabel(row.code, monoFont(11, QFont::DemiBold), colors::grey(), this);
        // The fixed width lines up the names of all rows whatever the length of their codes.
        code->setFixedWidth(52);
        // Long names ("Evaporator Water Flow Switch Fault") wrap on a narrow window.
        name = makeLabel(row.name, uiFont(13.5), colors::text(), this);
        name->setWordWrap(true);
        state = makeLabel(QString(), uiFont(12.5, QFont::Bold, 0.6), colors::okGreen(), this);
        state->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(code);
        line->addWidget(name, 1);
        line->addWidget(state);
        set(row);
    }
    void set(const AlarmStatusRow &row) {
        code->setText(row.code);
        name->setText(row.name);
        state->setText(row.on ? QStringLiteral("ALARM") : QStringLiteral("OK"));
        setLabelColour(state, row.on ? colors::alarmRed() : colors::okGreen());
        // Reads the state label back, so it has to follow the setText() above.
        setAccessibleName(row.code + QStringLiteral(", ") + row.name + QStringLiteral(": ") + state->text());
    }
    QLabel *code;
    QLabel *name;
    QLabel *state;
};

// One entry of the fault log: place, text, code.
class ControllerAlarmsPage::LogLine : public QWidget {
public:
    explicit LogLine(QWidget *parent) : QWidget(parent) {
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(0, 3, 0, 3);
        line->setSpacing(12);
        place = makeLabel(QString(), monoFont(11), colors::grey(), this);
        place->setFixedWidth(22);
        text = makeLabel(QString(), uiFont(13.5), colors::text(), this);
        text->setWordWrap(true);
        value = makeLabel(QString(), monoFont(11), colors::grey(), this);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Place and code are aligned to the top so that they stay beside the first line of a text
        // that wraps.
        line->addWidget(place, 0, Qt::AlignTop);
        line->addWidget(text, 1);
        line->addWidget(value, 0, Qt::AlignTop);
    }
    // The position is counted from 1. Position 3 with code 12 is read out as "Fault 3: …(code
    // 12)", with the label between.
    void set(int position, const QString &label, int code) {
        place->setText(QString::number(position));
        text->setText(label);
        value->setText(QString::number(code));
        setAccessibleName(QStringLiteral("Fault %1: %2 (code %3)").arg(position).arg(label).arg(code));
    }
    QLabel *place;
    QLabel *text;
    QLabel *value;
};

ControllerAlarmsPage::ControllerAlarmsPage(PageContext &ctx, QWidget *parent) : QWidget(parent), _ctx(ctx) {
    setObjectName(QStringLiteral("controllerAlarmsPage"));
    // The column holds one child, the cards' holder that a model change replaces.
    _column = centredPageColumn(this, 760, QMargins(16, 20, 16, 28), 0).column;
    redrawWhileShown(_ctx.service, this, [this] { _refresh(); });
    // Builds the cards at once, without waiting for the page to be shown. The query methods rely
    // on it: several use _noActive, _low and _high without a null check.
    _refresh();
}

void ControllerAlarmsPage::_build() {
    // The cards follow the model's tables: made anew only when the model changes.
    delete _content;
    // These lists point at children of the holder just deleted, so they are emptied before
    // anything can reach a dead widget. The three pointers below are reset because not every model
    // gets those cards; _activeCard, _noActive, _low, _high and _strip need no reset, being
    // assigned anew for every model further down.
    _cards.clear();
    _activeRows.clear();
    _logLines.clear();
    _statusLines.clear();
    _rcxWords.clear();
    _logCard = nullptr;
    _noLog = nullptr;
    _faultRegister = nullptr;

    // Owns every card below as a descendant, which is why deleting this one widget clears the
    // page.
    _content = new QWidget(_column->parentWidget());
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    _column->addWidget(_content);
    const DashboardData &d = _ctx.service.dashboard();

    _activeCard = new SectionCard(QStringLiteral("Active Alarms"), nullptr, nullptr, _content);
    // Stays the last item of the card's body: _refresh() inserts the alarm rows in front of it and
    // shows it when there are none.
    _noActive = iconLine(Glyph::check, colors::okGreen(), QStringLiteral("No active alarms"), _activeCard);
    _noActive->setObjectName(QStringLiteral("noActiveAlarms"));
    _activeCard->body()->addWidget(_noActive);
    column->addWidget(_activeCard);
    _cards.append(_activeCard);

    if (d.model == vm140) {
        _logCard = new SectionCard(QStringLiteral("Fault Log · last 10"), nullptr, nullptr, _content);
        // All the lines are made up front; _refresh() fills as many as there are codes and hides
        // the rest, so a new fault needs no new layout.
        for (int i = 0; i < faultLogSize; ++i) {
            auto *line = new LogLine(_logCard);
            _logCard->body()->addWidget(line);
            _logLines.append(line);
        }
        _noLog = iconLine(Glyph::history, colors::muted(), QStringLiteral("No faults logged"), _logCard);
        _noLog->setObjectName(QStringLiteral("noFaultsLogged"));
        _logCard->body()->addWidget(_noLog);
        column->addWidget(_logCard);
        _cards.append(_logCard);
    }

    // An empty list means the model has no alarm table. The raw fault register then stands in for
    // the status card, so a fault still shows as a number.
    const QList<AlarmStatusRow> rows = alarmStatusRows(d);
    if (!rows.isEmpty()) {
        auto *card = new SectionCard(QStringLiteral("All Alarm Status"), nullptr, nullptr, _content);
        card->body()->setSpacing(2);
        for (const AlarmStatusRow &row : rows) {
            auto *line = new StatusLine(row, card);
            card->body()->addWidget(line);
            _statusLines.append(line);
        }
        column->addWidget(card);
        _cards.append(card);
    } else {
        auto *card = new SectionCard(QStringLiteral("Fault Registers"), nullptr, nullptr, _content);
        _faultRegister = new KvRow(QStringLiteral("Fault register"), QString(), std::nullopt, card);
        card->body()->addWidget(_faultRegister);
        column->addWidget(card);
        _cards.append(card);
    }

    if (d.model == rcx3050) {
        auto *card = new SectionCard(QStringLiteral("Fault Registers"), nullptr, nullptr, _content);
        // The order of these labels must match the list of words in _refresh(), which fills the
        // rows by index.
        for (const QString &label : {QStringLiteral("40027 · Digital faults"), QStringLiteral("40029 · SPPR & current"),
                                     QStringLiteral("40031 · Control probe"),
                                     QStringLiteral("40032 · Room/aux/evap probes"), QStringLiteral("40033 · HACCP")}) {
            auto *row = new KvRow(label, QString(), std::nullopt, card);
            card->body()->addWidget(row);
            _rcxWords.append(row);
        }
        column->addWidget(card);
        _cards.append(card);
    }

    auto *logged = new SectionCard(QStringLiteral("Logged Values"), nullptr, nullptr, _content);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(4);
    grid->addWidget(makeLabel(QStringLiteral("LAST LOW (LL)"), uiFont(11, QFont::Bold, 1.0), colors::muted(), logged),
                    0, 0);
    grid->addWidget(makeLabel(QStringLiteral("LAST HIGH (LH)"), uiFont(11, QFont::Bold, 1.0), colors::muted(), logged),
                    0, 1);
    _low = makeLabel(QString(), monoFont(20, QFont::Bold), colors::accent(), logged);
    _low->setObjectName(QStringLiteral("loggedLow"));
    _high = makeLabel(QString(), monoFont(20, QFont::Bold), colors::warmAmber(), logged);
    _high->setObjectName(QStringLiteral("loggedHigh"));
    grid->addWidget(_low, 1, 0);
    grid->addWidget(_high, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    logged->body()->addLayout(grid);
    column->addWidget(logged);
    _cards.append(logged);

    _strip = new RelayStrip(_content);
    column->addWidget(_strip);
    column->addStretch(1);
}

// Works in two stages: rebuild on a model change, then update in place. Every value is written on
// each call, so a freshly built card needs no values from _build().
void ControllerAlarmsPage::_refresh() {
    const DashboardData &d = _ctx.service.dashboard();
    // The test of _content covers the first call, when an empty model name would equal the initial
    // _model and nothing would be built.
    if (d.model != _model || !_content) {
        _model = d.model;
        _build();
    }
    const QList<AlarmStatusRow> rows = alarmStatusRows(d);

    QList<AlarmStatusRow> active;
    for (const AlarmStatusRow &row : rows)
        if (row.on)
            active.append(row);
    // The number of rows grows to the highest count seen for this model and does not shrink. After
    // three alarms fall to one, the second and third rows stay in the list, hidden, for the next
    // use.
    while (_activeRows.size() < active.size()) {
        // The empty label is a placeholder: it differs from any real one, so the loop below swaps
        // this row for one with the right label and the value ALARM.
        auto *row = new KvRow(QString(), QString(), colors::alarmRed(), _activeCard);
        _activeCard->body()->insertWidget(_activeRows.size(), row);
        _activeRows.append(row);
    }
    for (qsizetype i = 0; i < _activeRows.size(); ++i) {
        KvRow *row = _activeRows[i];
        if (i < active.size()) {
            // KvRow keeps its label; a row that now shows another alarm gets a new one.
            const QString label = active[i].code + QStringLiteral(" · ") + active[i].name;
            if (row->label() != label) {
                auto *fresh = new KvRow(label, QStringLiteral("ALARM"), colors::alarmRed(), _activeCard);
                _activeCard->body()->replaceWidget(row, fresh);
                delete row;
                _activeRows[i] = row = fresh;
            }
            row->setAccessibleName(label + QStringLiteral(": ALARM"));
        }
        // Acts on the replacement as well as on a kept row, and hides the spare rows past the
        // active alarms.
        row->setVisible(i < active.size());
    }
    _noActive->setVisible(active.isEmpty());

    if (_logCard) {
        // The list order gives the numbers: the code at index 0 is shown as fault 1. The card
        // exists for the "VM 140" alone, hence the check of _logCard.
        const QList<int> &codes = d.faultCodes;
        for (qsizetype i = 0; i < _logLines.size(); ++i) {
            if (i < codes.size())
                _logLines[i]->set(int(i + 1), faultLogText(_ctx.registry, codes[i]), codes[i]);
            _logLines[i]->setVisible(i < codes.size());
        }
        _noLog->setVisible(codes.isEmpty());
    }

    // Line i was built from row i of the same model's list; the second bound keeps the index
    // inside rows in any case.
    for (qsizetype i = 0; i < _statusLines.size() && i < rows.size(); ++i)
        _statusLines[i]->set(rows[i]);
    if (_faultRegister)
        _faultRegister->setValue(faultWordText(d.faultWord1));
    // Listed in the order of the labels in _build(). _rcxWords holds either five rows or none, so
    // the index stays inside this list.
    const QList<int> words{d.faultWord1, d.faultWord6, d.faultWord7, d.faultWord8, d.faultWord9};
    for (qsizetype i = 0; i < _rcxWords.size(); ++i)
        _rcxWords[i]->setValue(faultWordText(words[i]));

    _low->setText(_ctx.service.fmtTemp(d.logLow));
    // Made from the text just set, so that the spoken value cannot differ from the one on screen.
    _low->setAccessibleName(QStringLiteral("Last low ") + spokenTemp(_low->text()));
    _high->setText(_ctx.service.fmtTemp(d.logHigh));
    _high->setAccessibleName(QStringLiteral("Last high ") + spokenTemp(_high->text()));
    _strip->setRelays(relaysFor(d.model, d.relayBits));
}

// Follows the order in which _build() adds the cards. The relay strip is no card and is not
// listed.
QStringList ControllerAlarmsPage::cardTitles() const {
    QStringList titles;
    for (SectionCard *card : _cards)
        titles.append(card->title());
    return titles;
}

// isHidden() reflects the row's own setVisible(), not whether the page is on screen. The answer is
// therefore right while another tab is in front, where isVisible() would be false for every row.
QList<QPair<QString, QString>> ControllerAlarmsPage::activeRows() const {
    QList<QPair<QString, QString>> out;
    for (KvRow *row : _activeRows)
        if (!row->isHidden())
            out.append({row->label(), row->value()});
    return out;
}

bool ControllerAlarmsPage::showsNoActiveAlarms() const { return !_noActive->isHidden(); }

// Unused lines are hidden and drop out, so the result has as many entries as codes are shown; it
// is empty for a model without the log card.
QList<QStringList> ControllerAlarmsPage::faultLogLines() const {
    QList<QStringList> out;
    for (LogLine *line : _logLines)
        if (!line->isHidden())
            out.append({line->place->text(), line->text->text(), line->value->text()});
    return out;
}

// False has two meanings: faults are listed, or the model has no log card and _noLog is null.
bool ControllerAlarmsPage::showsNoFaultsLogged() const { return _noLog && !_noLog->isHidden(); }

// Status lines are not hidden one by one, so unlike the log no filter is needed.
QList<QStringList> ControllerAlarmsPage::statusLines() const {
    QList<QStringList> out;
    for (StatusLine *line : _statusLines)
        out.append({line->code->text(), line->name->text(), line->state->text()});
    return out;
}

// The raw register comes first, then the "RCX 3050" words. A model with an alarm table that is not
// an "RCX 3050" has neither and gives an empty list.
QList<QPair<QString, QString>> ControllerAlarmsPage::faultRegisterRows() const {
    QList<QPair<QString, QString>> out;
    if (_faultRegister)
        out.append({_faultRegister->label(), _faultRegister->value()});
    for (KvRow *row : _rcxWords)
        out.append({row->label(), row->value()});
    return out;
}

// Gives the formatted text, unit or placeholder included, not a number.
QString ControllerAlarmsPage::loggedLow() const { return _low->text(); }
QString ControllerAlarmsPage::loggedHigh() const { return _high->text(); }

} // namespace keldra
