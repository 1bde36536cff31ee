/*
 * Builds the comparison page and runs its two long jobs, writing chosen lines to the controller
 * and saving a PDF report. Handlers change a few members (_selected, _changedOnly, _message,
 * _report, _busy) and then call _redraw, which brings the widgets into line with them. A write
 * goes from _apply through a confirmation box to _writeLines, which tests the link again before it
 * starts the job. Both jobs share _busy, so neither starts while the other runs. Their outcome
 * arrives in a callback bound to the page, which clears _busy and redraws.
 */
#include "pages/configuration/comparison_page.h"

#include "bus/modbus_service.h"
#include "pages/configuration/comparison_row.h"
#include "shell/navigation.h"
#include "shell/theme.h"
#include "widgets/components.h"
#include "widgets/icons.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace keldra {

namespace {

constexpr int contentMaxWidth = 1040;

// The write button's icon while a write runs: a turning arc in the button's text colour.
QIcon spinnerIcon(int step, const QColor &colour) {
    // 40 device pixels at a ratio of 2 make a 20 pixel icon, the icon size set on the write
    // button.
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is changed again and copied into the
        // icon.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour, 4, Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock. The
        // minus sign makes the arc turn clockwise by 30 degrees a step: step 3 starts at -90
        // degrees, which is six o'clock, and 12 steps close the circle.
        painter.drawArc(QRectF(6, 6, 28, 28), -step * 30 * 16, 270 * 16);
    }
    pixmap.setDevicePixelRatio(2.0);
    return QIcon(pixmap);
}

// Dark icon colour for the write button while something is selected; with an empty selection
// _redraw uses the muted colour.
QColor onAccent() { return QColor(0x06, 0x16, 0x1A); }

// Derives a chip's whole look from one colour, by passing it on at full strength and at opacities
// 0.12 and 0.4.
void setChip(Pill *chip, const QString &text, const QColor &colour) {
    chip->setTextFont(monoFont(11, QFont::DemiBold, 0.3));
    chip->set(text, colour, withOpacity(colour, 0.12), withOpacity(colour, 0.4));
}

} // namespace

ComparisonPage *ComparisonPage::show(PageContext &ctx, std::shared_ptr<ConfigService> configs,
                                     ConfigSnapshot fileSnapshot, QList<ConfigDiff> diffs, bool allowApply,
                                     DesktopHooks hooks) {
    auto *page = new ComparisonPage(ctx, std::move(configs), std::move(fileSnapshot), std::move(diffs), allowApply);
    // The hooks are set before the page is pushed. No redraw is needed for them, since the button
    // that depends on them stays hidden until a report has been saved.
    page->setDesktopHooks(std::move(hooks));
    ctx.nav.push(page);
    return page;
}

// The counts and the selection come first, because the chips and the final _redraw read them.
// _redraw uses nearly all widgets without a null test, so it may run only once they exist; _write
// and _spinner are the exception and are created together, only with _allowApply.
ComparisonPage::ComparisonPage(PageContext ctx, std::shared_ptr<ConfigService> configs, ConfigSnapshot fileSnapshot,
                               QList<ConfigDiff> diffs, bool allowApply, QWidget *parent)
    : StackedPage(QStringLiteral("Comparison"), parent), _ctx(ctx), _configs(std::move(configs)),
      _file(std::move(fileSnapshot)), _diffs(std::move(diffs)), _allowApply(allowApply),
      _hooks(platformDesktopHooks()) {
    setObjectName(QStringLiteral("comparisonPage"));

    int changed = 0;
    for (const ConfigDiff &d : std::as_const(_diffs)) {
        // Counts every differing line, also those that cannot be written, so this number may be
        // larger than _applicable.
        changed += d.changed ? 1 : 0;
        if (d.applicable()) {
            ++_applicable;
            // Everything that can be written starts out ticked. The label is the key of the
            // selection, so it has to be unique among the lines.
            _selected.insert(d.label);
        }
    }
    // Another controller's file is compared, never written.
    if (_allowApply && _configs->applyRefusal()) {
        _message = *_configs->applyRefusal();
        _messageColour = colors::warmAmber();
        _refused = true;
        _applicable = 0;
    }
    // The selection is emptied when nothing may be written. This keeps _apply from finding any
    // lines and the write button disabled.
    if (!_allowApply || _refused)
        _selected.clear();

    _pdf = new QToolButton(this);
    _pdf->setObjectName(QStringLiteral("comparisonPdf"));
    _pdf->setIcon(glyphIcon(Glyph::pdf, colors::accent(), 22));
    _pdf->setIconSize(QSize(22, 22));
    _pdf->setFixedSize(40, 40);
    _pdf->setToolTip(QStringLiteral("Export comparison PDF"));
    _pdf->setAccessibleName(QStringLiteral("Export comparison PDF"));
    _pdf->setCursor(Qt::PointingHandCursor);
    _pdf->setFocusPolicy(Qt::StrongFocus);
    _pdf->setStyleSheet(QStringLiteral("QToolButton:focus { border: 1px solid %1; }").arg(colors::accent().name()));
    connect(_pdf, &QToolButton::clicked, this, &ComparisonPage::_exportPdf);
    addHeaderAction(_pdf);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget(this);
    content->setMaximumWidth(contentMaxWidth);
    // The side stretches have factor 0 and the content 1, so the content grows up to its maximum
    // width first; only the space beyond that goes to the sides and centres it.
    outer->addStretch(0);
    outer->addWidget(content, 1);
    outer->addStretch(0);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 10, 12, 14);
    column->setSpacing(10);

    auto *summary = new ComparisonSummary(content);
    _matchChip = new Pill(summary);
    _matchChip->setObjectName(QStringLiteral("matchChip"));
    _changedChip = new Pill(summary);
    _changedChip->setObjectName(QStringLiteral("changedChip"));
    _totalChip = new Pill(summary);
    _totalChip->setObjectName(QStringLiteral("totalChip"));
    setChip(_matchChip, QStringLiteral("%1 Match").arg(_diffs.size() - changed), colors::okGreen());
    setChip(_changedChip, QStringLiteral("%1 Changed").arg(changed), colors::alarmRed());
    setChip(_totalChip, QStringLiteral("%1 Total").arg(_diffs.size()), colors::muted());
    _changedOnlyButton = new QPushButton(summary);
    _changedOnlyButton->setObjectName(QStringLiteral("changedOnly"));
    _changedOnlyButton->setCursor(Qt::PointingHandCursor);
    _changedOnlyButton->setAutoDefault(false);
    _changedOnlyButton->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid transparent;"
                       " padding: 6px 10px; }"
                       "QPushButton:hover { background: %2; }"
                       "QPushButton:focus { border-color: %1; }")
            .arg(colors::accent().name(), css(withOpacity(colors::accent(), 0.08))));
    connect(_changedOnlyButton, &QPushButton::clicked, this, [this] { setChangedOnly(!_changedOnly); });
    summary->setItems({_matchChip, _changedChip, _totalChip}, _changedOnlyButton);
    column->addWidget(summary);

    if (_file.foreign) {
        // The sheet said it while the device was read; the page keeps saying it, since the file's
        // column holds raw counts beside the device's engineering values.
        auto *note = makeLabel(foreignFileNotice(), uiFont(12), colors::warmAmber(), content);
        note->setObjectName(QStringLiteral("foreignNote"));
        note->setWordWrap(true);
        column->addWidget(note);
    }

    _headerBox = new QWidget(content);
    auto *headerRow = new QHBoxLayout(_headerBox);
    headerRow->setContentsMargins(0, 0, 0, 0);
    // Header and lines must get the same flag: with a check-box column in only one of them the
    // parameter column would start 36 pixels apart.
    _header = new ComparisonHeader(_allowApply, _headerBox);
    headerRow->addWidget(_header);
    column->addWidget(_headerBox);

    _scroll = new QScrollArea(content);
    _scroll->setObjectName(QStringLiteral("comparisonList"));
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setFrameShape(QFrame::NoFrame);
    // Focusable, so that the arrow keys and Page Down scroll it; the frame shows the keyboard is here.
    _scroll->setFocusPolicy(Qt::StrongFocus);
    _scroll->setAccessibleName(QStringLiteral("Comparison lines"));
    _scroll->setStyleSheet(QStringLiteral("QScrollArea#comparisonList { border: 1px solid transparent; border-radius: 8px; }"
                                          "QScrollArea#comparisonList:focus { border-color: %1; }")
                               .arg(css(withOpacity(colors::accent(), 0.6))));
    // Has no parent yet; _scroll->setWidget below takes ownership of it and so of the lines.
    auto *list = new QWidget;
    auto *listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(2);
    for (const ConfigDiff &d : std::as_const(_diffs)) {
        auto *line = new ComparisonLine(d, _allowApply, _file.foreign, list);
        if (QCheckBox *check = line->checkBox()) {
            // The handler keeps its own copy of the label and passes that to _toggle as the key.
            const QString label = d.label;
            connect(check, &QCheckBox::toggled, this, [this, label](bool on) { _toggle(label, on); });
        }
        listColumn->addWidget(line);
        _lines.append(line);
    }
    // The text is chosen once, since _diffs does not change afterwards. With lines present the
    // label can only appear under "Changed only", when the filter has hidden them all.
    _empty = makeLabel(_diffs.isEmpty() ? QStringLiteral("This comparison has no lines")
                                        : QStringLiteral("No changed lines: the controller matches the file"),
                       uiFont(13), colors::muted(), list);
    _empty->setObjectName(QStringLiteral("comparisonEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    _empty->setContentsMargins(0, 28, 0, 28);
    listColumn->addWidget(_empty);
    listColumn->addStretch(1);
    _scroll->setWidget(list);
    // The viewport is resized when the vertical scroll bar comes or goes, even if the page keeps
    // its size; eventFilter then realigns the header.
    _scroll->viewport()->installEventFilter(this);
    column->addWidget(_scroll, 1);

    auto *messageRow = new QHBoxLayout;
    messageRow->setSpacing(10);
    _messageLabel = makeLabel(QString(), uiFont(12), colors::muted(), content);
    _messageLabel->setObjectName(QStringLiteral("comparisonMessage"));
    _messageLabel->setWordWrap(true);
    // The message can hold file paths and error texts; as plain text they are shown literally and
    // not read as markup.
    _messageLabel->setTextFormat(Qt::PlainText);
    _messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    messageRow->addWidget(_messageLabel, 1);
    _openReport = new QPushButton(glyphIcon(Glyph::pdf, colors::accent(), 16), QStringLiteral("Open PDF"), content);
    _openReport->setObjectName(QStringLiteral("openReport"));
    _openReport->setProperty("outlined", true);
    _openReport->setCursor(Qt::PointingHandCursor);
    _openReport->setAutoDefault(false);
    _openReport->setStyleSheet(QStringLiteral("QPushButton:focus { border: 2px solid %1; }").arg(colors::accent().name()));
    connect(_openReport, &QPushButton::clicked, this, [this] {
        if (!_report)
            return;
        // A missing hook and one that returns false end in the same message, which still names the
        // path of the saved file.
        if (!_hooks.openUrl || !_hooks.openUrl(QUrl::fromLocalFile(_report->path))) {
            _message = QStringLiteral("Saved ") + _report->path +
                       QStringLiteral(" · nothing on this computer could open it");
            _redraw();
        }
    });
    messageRow->addWidget(_openReport, 0, Qt::AlignVCenter);
    column->addLayout(messageRow);

    if (_allowApply) {
        _write = new QPushButton(content);
        _write->setObjectName(QStringLiteral("writeButton"));
        _write->setMinimumHeight(46);
        _write->setIconSize(QSize(20, 20));
        _write->setCursor(Qt::PointingHandCursor);
        _write->setAutoDefault(true);
        _write->setStyleSheet(QStringLiteral("QPushButton { font-size: 15px; }"
                                             "QPushButton:focus { border: 2px solid %1; }")
                                  .arg(colors::text().name()));
        connect(_write, &QPushButton::clicked, this, &ComparisonPage::_apply);
        column->addWidget(_write);
        _spinner = new QTimer(this);
        _spinner->setInterval(80);
        connect(_spinner, &QTimer::timeout, this, [this] {
            // Twelve steps of 80 ms make one turn in just under a second. The step is kept when
            // the timer stops, so the next run goes on from there.
            _spinnerStep = (_spinnerStep + 1) % 12;
            _write->setIcon(spinnerIcon(_spinnerStep, colors::muted()));
        });
    }

    // Reading order: the summary's button, the list, every check box in list order, then the
    // write button.
    setTabOrder(_changedOnlyButton, _scroll);
    // setTabOrder places its second widget right after its first, so the chain has to be built
    // front to back, each check box following the one before. Without check boxes, the list itself
    // leads on to the report button.
    QWidget *previous = _scroll;
    for (ComparisonLine *line : std::as_const(_lines)) {
        if (QCheckBox *check = line->checkBox()) {
            setTabOrder(previous, check);
            previous = check;
        }
    }
    setTabOrder(previous, _openReport);
    if (_write)
        setTabOrder(_openReport, _write);
    _redraw();
}

void ComparisonPage::setChangedOnly(bool on) {
    if (on == _changedOnly)
        return;
    _changedOnly = on;
    _redraw();
}

// Runs for changes made by the user; _redraw blocks the signal when it sets the boxes itself.
void ComparisonPage::_toggle(const QString &label, bool on) {
    if (on)
        _selected.insert(label);
    else
        _selected.remove(label);
    _redraw();
}

// Gathers the chosen lines, refuses early if the link or the read-only switch forbids writing, and
// asks for confirmation. Nothing is written here: that is left to _writeLines, after the answer.
void ComparisonPage::_apply() {
    if (_busy || !_allowApply)
        return;
    QList<ConfigDiff> lines;
    // Walks _diffs and not the set, because a QSet has no fixed order; the lines are passed on in
    // the order of the list.
    for (const ConfigDiff &d : std::as_const(_diffs)) {
        if (d.applicable() && _selected.contains(d.label))
            lines.append(d);
    }
    if (lines.isEmpty())
        return;
    // Said before asking: a confirmed write that could only fail line by line tells the user less.
    if (_ctx.service.state() != LinkState::connected) {
        _message = QStringLiteral("Not connected to a controller");
        _redraw();
        return;
    }
    if (_ctx.service.readOnly()) {
        _message = ModbusService::readOnlyMessage();
        _redraw();
        return;
    }
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("writeConfirmation"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Write to controller?"));
    box->setText(QStringLiteral("Write to controller?"));
    box->setInformativeText(QStringLiteral("%1 parameters will be changed on the connected %2. This affects how the "
                                           "plant runs.")
                                .arg(lines.size())
                                .arg(_ctx.service.dashboard().model));
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *write = box->addButton(QStringLiteral("Write"), QMessageBox::AcceptRole);
    // A second Enter must not write to a live plant: Cancel is the default.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The lines are captured by value, so what is written is exactly what the question counted,
    // whatever happens to the selection meanwhile. Any way of closing the box other than the Write
    // button writes nothing.
    connect(box, &QMessageBox::finished, this, [this, box, write, lines] {
        if (box->clickedButton() == write)
            _writeLines(lines);
    });
    // open() returns at once and the answer comes through finished, so the event loop keeps
    // running and the link state can change before then.
    box->open();
}

void ComparisonPage::_writeLines(QList<ConfigDiff> lines) {
    if (_busy)
        return;
    // The link or the switch may have changed while the question was open.
    if (_ctx.service.state() != LinkState::connected) {
        _message = QStringLiteral("Not connected to a controller");
        _redraw();
        return;
    }
    if (_ctx.service.readOnly()) {
        _message = ModbusService::readOnlyMessage();
        _redraw();
        return;
    }
    // Set before _redraw, which disables the check boxes, the write button and the PDF button from
    // it. Clearing the message and the report removes the result of the previous job from view.
    _busy = true;
    _message.reset();
    _report.reset();
    _redraw();
    // With the page as context, the callback is dropped if the page is destroyed before the job
    // ends. The compared values are not updated by it: the lines still show the state from before
    // the write.
    QCoro::connect(applyLines(_configs, _ctx.service, std::move(lines)), this, [this](const ApplyOutcome &outcome) {
        _busy = false;
        _message = applyOutcomeText(outcome);
        // A line the controller does not hold, or one that failed, is not a quiet outcome.
        _messageColour = outcome.error || !outcome.report.allWritten() ? colors::warmAmber() : colors::muted();
        _redraw();
    });
}

// Takes all of _diffs, so neither "Changed only" nor the ticks have an effect on the report.
void ComparisonPage::_exportPdf() {
    if (_busy)
        return;
    _busy = true;
    _message.reset();
    _report.reset();
    _redraw();
    // Laid out and written on the background thread; the page hears the outcome only while it exists.
    QCoro::connect(exportReport(_configs, _file, _diffs), this, [this](const ReportOutcome &outcome) {
        if (outcome.saved) {
            // Keeping the saved file is what lets _redraw show the "Open PDF" button; after a
            // failure _report stays empty and the button hidden.
            _report = *outcome.saved;
            _message = QStringLiteral("Saved ") + outcome.saved->path;
            _messageColour = colors::muted();
        } else {
            _message = outcome.error;
        }
        _busy = false;
        _redraw();
    });
}

// Sets the widgets from the page's state and changes none of that state, so it can be called after
// any change and more than once.
void ComparisonPage::_redraw() {
    _changedOnlyButton->setText(_changedOnly ? QStringLiteral("Show all") : QStringLiteral("Changed only"));
    int shown = 0;
    for (ComparisonLine *line : std::as_const(_lines)) {
        const bool visible = !_changedOnly || line->diff().changed;
        line->setVisible(visible);
        shown += visible ? 1 : 0;
        if (QCheckBox *check = line->checkBox()) {
            // Without the blocker setChecked would emit toggled, and _toggle would call _redraw
            // again from inside this loop.
            const QSignalBlocker quiet(check);
            check->setChecked(_selected.contains(line->diff().label));
            // Replaces the enabled state the line gave its box, adding the page's own reasons: a
            // running job or a refused file.
            check->setEnabled(line->diff().applicable() && !_busy && !_refused);
        }
    }
    _empty->setVisible(shown == 0);

    const bool hasMessage = _message && !_message->isEmpty();
    _messageLabel->setVisible(hasMessage);
    _messageLabel->setText(hasMessage ? *_message : QString());
    setLabelColour(_messageLabel, _messageColour);
    _messageLabel->setAccessibleName(_messageLabel->text());
    // Needs a saved file, no running job and a hook that can open it; otherwise there would be
    // nothing for a click to do.
    _openReport->setVisible(_report.has_value() && !_busy && bool(_hooks.openUrl));
    _pdf->setEnabled(!_busy);

    if (_write) {
        // Counts the selection against the lines that can be written: 3 ticked of 7 reads "Write 3
        // of 7 to controller".
        _write->setText(_selected.isEmpty() ? QStringLiteral("Nothing selected to write")
                                            : QStringLiteral("Write %1 of %2 to controller")
                                                  .arg(_selected.size())
                                                  .arg(_applicable));
        _write->setEnabled(!_busy && !_selected.isEmpty());
        if (_busy) {
            // A redraw can come while a job runs, for example from "Changed only"; starting the
            // timer again would restart its interval and make the arc stutter.
            if (!_spinner->isActive()) {
                _write->setIcon(spinnerIcon(_spinnerStep, colors::muted()));
                _spinner->start();
            }
        } else {
            _spinner->stop();
            _write->setIcon(glyphIcon(Glyph::upload, _selected.isEmpty() ? colors::muted() : onAccent(), 20));
        }
    }
}

void ComparisonPage::_alignHeader() {
    // The list's scroll bar takes width from the lines: the header gives up the same.
    const int bar = qMax(0, _scroll->width() - _scroll->viewport()->width());
    if (auto *layout = _headerBox->layout(); layout && layout->contentsMargins().right() != bar)
        layout->setContentsMargins(0, 0, bar, 0);
}

bool ComparisonPage::eventFilter(QObject *watched, QEvent *event) {
    // Only observes the resize; the event goes on to the base class and the viewport.
    if (_scroll && watched == _scroll->viewport() && event->type() == QEvent::Resize)
        _alignHeader();
    return StackedPage::eventFilter(watched, event);
}

} // namespace keldra
