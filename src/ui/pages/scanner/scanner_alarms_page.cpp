/*
 * Shows the scanner's alarms in three cards: the active ones, the lamps and reading of each
 * channel, and the two raw status registers. The constructor creates the rows for all channels
 * once, and _refresh later only changes their text, colour and visibility from the service's
 * dashboard data. Wording and colours come from the functions the channel tiles use, so both
 * places describe a channel alike.
 */
#include "pages/scanner/scanner_alarms_page.h"

#include "bus/dashboard_alarms.h"
#include "bus/modbus_service.h"
#include "catalogue/scanner.h"
#include "pages/scanner/channel_tile.h"
#include "pages/scanner/scanner_read_control.h"
#include "shell/theme.h"
#include "widgets/alarm_lamp.h"
#include "widgets/components.h"
#include "widgets/icons.h"
#include "widgets/shown_refresh.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace keldra {

// Gives the low 16 bits as four hex digits and as a decimal number: 163 becomes "0x00A3 · 163" and
// -1 becomes "0xFFFF · 65535". Only the digits are put in upper case, so the "0x" prefix stays as
// it is.
QString scannerStatusRegisterText(int value) {
    const int word = value & 0xFFFF;
    return QStringLiteral("0x") + QStringLiteral("%1").arg(word, 4, 16, QLatin1Char('0')).toUpper() +
           QStringLiteral(" · ") + QString::number(word);
}

ScannerAlarmsPage::ScannerAlarmsPage(ModbusService &service, QWidget *parent) : QWidget(parent), _service(service) {
    setObjectName(QStringLiteral("scannerAlarmsPage"));
    const PageColumn page = centredPageColumn(this, 820, QMargins(16, 18, 16, 24), 14);
    QWidget *content = page.content;
    QVBoxLayout *column = page.column;

    _control = new ScannerReadControl(_service, content);
    column->addWidget(_control);

    auto *active = new SectionCard(QStringLiteral("Active Alarms"), nullptr, nullptr, content);
    active->setObjectName(QStringLiteral("activeAlarmsCard"));
    // The order of appending matters, because _refresh finds a row by its index: channel n, alarm
    // a sits at 2 * (n - 1) + (a - 1), so CH3 alarm 2 is row 5.
    for (int n = 1; n <= scannerChannelCount; ++n) {
        for (int alarm = 1; alarm <= 2; ++alarm) {
            auto *row = new KvRow(QStringLiteral("CH%1 · Alarm %2").arg(n).arg(alarm), QStringLiteral("ALARM"),
                                  colors::alarmRed(), active);
            row->setAccessibleName(row->label());
            row->setAccessibleDescription(row->value());
            // Rows start hidden and are shown by _refresh, so an alarm that comes or goes needs no
            // widget created or deleted.
            row->hide();
            active->body()->addWidget(row);
            _alarmRows.append(row);
        }
    }
    // Icon and text share one parent widget, so a single setVisible switches both.
    _noAlarms = new QWidget(active);
    auto *quiet = new QHBoxLayout(_noAlarms);
    quiet->setContentsMargins(0, 0, 0, 0);
    quiet->setSpacing(10);
    auto *check = new QLabel(_noAlarms);
    check->setPixmap(glyphPixmap(Glyph::check, colors::okGreen(), 20));
    check->setFixedSize(20, 20);
    quiet->addWidget(check);
    auto *quietText = makeLabel(QStringLiteral("No active alarms"), uiFont(13, QFont::Medium), colors::okGreen(), _noAlarms);
    quietText->setObjectName(QStringLiteral("noActiveAlarms"));
    quiet->addWidget(quietText, 1);
    active->body()->addWidget(_noAlarms);
    column->addWidget(active);

    auto *channels = new SectionCard(QStringLiteral("Channel Alarms"), nullptr, nullptr, content);
    channels->setObjectName(QStringLiteral("channelAlarmsCard"));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    for (int n = 1; n <= scannerChannelCount; ++n) {
        ChannelLine line;
        line.name = makeLabel(QStringLiteral("CH%1").arg(n), monoFont(11.5, QFont::Medium), colors::grey(), channels);
        line.reading = makeLabel(QStringLiteral("--"), monoFont(13, QFont::DemiBold), colors::text(), channels);
        // Keeps the column from collapsing around a short reading such as "--".
        line.reading->setMinimumWidth(64);
        line.caption = new ElidedText(1, uiFont(12), colors::muted(), channels);
        line.lamp1 = new AlarmLamp(QStringLiteral("A1"), false, channels);
        line.lamp2 = new AlarmLamp(QStringLiteral("A2"), false, channels);
        const int r = n - 1;
        grid->addWidget(line.name, r, 0, Qt::AlignVCenter);
        grid->addWidget(line.reading, r, 1, Qt::AlignVCenter);
        grid->addWidget(line.caption, r, 2, Qt::AlignVCenter);
        grid->addWidget(line.lamp1, r, 3, Qt::AlignVCenter);
        grid->addWidget(line.lamp2, r, 4, Qt::AlignVCenter);
        // The position in _lines is the channel number minus one, which _refresh relies on.
        _lines.append(line);
    }
    // The caption column takes the spare width, which holds the lamps at the right edge.
    grid->setColumnStretch(2, 1);
    channels->body()->addLayout(grid);
    column->addWidget(channels);

    auto *registers = new SectionCard(QStringLiteral("Alarm Status Registers"), nullptr, nullptr, content);
    registers->setObjectName(QStringLiteral("statusRegistersCard"));
    _status1 = new KvRow(QStringLiteral("40126 · Alarm-1 status"), QString(), std::nullopt, registers);
    _status2 = new KvRow(QStringLiteral("40127 · Alarm-2 status"), QString(), std::nullopt, registers);
    registers->body()->addWidget(_status1);
    registers->body()->addWidget(_status2);
    auto *note = makeLabel(QStringLiteral("Each register covers all eight channels. Bit 0 is read as CH1, which the "
                                          "register map does not confirm — hold these values against a channel known "
                                          "to be in alarm."),
                           uiFont(12), colors::muted(), registers);
    note->setObjectName(QStringLiteral("statusRegistersNote"));
    note->setWordWrap(true);
    registers->body()->addWidget(note);
    column->addWidget(registers);
    column->addStretch(1);

    redrawWhileShown(_service, this, [this] { _refresh(); });
    // Fills the page straight away. This must stay last, since _refresh uses the rows, lines and
    // registers created above.
    _refresh();
}

// Lists labels in channel order. isHidden() tells what was set on the row itself, whereas
// isVisible() would be false for every row while the page is not on screen.
QStringList ScannerAlarmsPage::activeRows() const {
    QStringList rows;
    for (const KvRow *row : _alarmRows)
        if (!row->isHidden())
            rows << row->label();
    return rows;
}

bool ScannerAlarmsPage::showsNoAlarms() const { return !_noAlarms->isHidden(); }

// 1 selects the first register; any other number gives the second.
QString ScannerAlarmsPage::statusValue(int which) const { return (which == 1 ? _status1 : _status2)->value(); }

void ScannerAlarmsPage::_refresh() {
    const DashboardData &d = _service.dashboard();
    const QList<ParamDef> params = _service.params();
    // One flag controls both the alarm rows and the "No active alarms" notice, so they are never
    // shown together. The lamps further down follow the channel's own flags and do not depend on
    // it.
    const bool anyActive = d.isScanner() && !activeAlarmCodes(d).isEmpty();
    for (int i = 0; i < _lines.size(); ++i) {
        // When the data holds fewer channels than the page has lines, the rest fall back to a
        // default channel with just its number set, which also clears what an earlier refresh had
        // shown.
        ScannerChannel channel;
        channel.number = i + 1;
        if (i < d.channels.size())
            channel = d.channels.at(i);
        // For CH3 i is 2, so its two alarms are rows 4 and 5.
        _alarmRows[2 * i]->setVisible(anyActive && channel.alarm1);
        _alarmRows[2 * i + 1]->setVisible(anyActive && channel.alarm2);

        const ChannelLine &line = _lines[i];
        line.reading->setText(channel.reading());
        // Set on each refresh because the colour can change while the text stays the same.
        setLabelColour(line.reading, channelReadingColour(channel));
        line.caption->setText(scannerChannelCaption(channel, params));
        line.lamp1->setOn(channel.alarm1);
        line.lamp2->setOn(channel.alarm2);
        // Set only on a change: every change is announced to a screen reader.
        if (const QString spoken = channelSpokenText(channel); spoken != line.reading->accessibleName())
            line.reading->setAccessibleName(spoken);
    }
    _noAlarms->setVisible(!anyActive);
    for (auto [row, value] : {std::pair{_status1, d.alarm1Status}, std::pair{_status2, d.alarm2Status}}) {
        const QString text = scannerStatusRegisterText(value);
        // An unchanged register is skipped to spare screen readers a repeated announcement. The
        // test for an empty name makes sure that a row is given its accessible texts at least
        // once.
        if (text == row->value() && !row->accessibleName().isEmpty())
            continue;
        row->setValue(text);
        row->setAccessibleName(row->label());
        // The label goes into the name and the value into the description, as in the alarm rows,
        // so the two are read out separately.
        row->setAccessibleDescription(text);
    }
}

} // namespace keldra
