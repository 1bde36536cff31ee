/*
 * Lays out and paints the comparison table: its column header, its lines with an optional check
 * box, and the summary above them. ComparisonColumns::place turns a width into cell rectangles,
 * and the header and the lines both call it on resize, so they line up when they have the same
 * width and the same withCheck. A line fills its labels once, in its constructor; a resize only
 * refits fonts and moves the labels. ElidedLabel breaks its text with one helper for measuring and
 * for painting, so the reserved height matches what is drawn.
 */
#include "pages/configuration/comparison_row.h"

#include "shell/theme.h"
#include "widgets/components.h"
#include "widgets/icons.h"

#include <QCheckBox>
#include <QEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTextLayout>

namespace keldra {

namespace {

// In pixels. The cells of a line keep this height even when a note makes the widget taller.
constexpr int lineHeight = 58;
constexpr int headerHeight = 30;

QFont captionFont() { return uiFont(10.5, QFont::DemiBold, 1.2); }

// A value of one long word ("Requested") cannot wrap: in a narrow column its font gives way
// until the word fits, so nothing of it is cut off.
void fitLongestWord(QLabel *label, const QFont &base, int width) {
    // Longest by number of characters, not by measured width. With no text it stays empty and the
    // base font is kept.
    QString longest;
    for (const QString &word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word.size() > longest.size())
            longest = word;
    }
    // Starts from the base font and not from the label's present one, so a word that shrank in a
    // narrow column grows back when the column widens.
    QFont font = base;
    // The theme's fonts are sized in pixels.
    while (font.pixelSize() > 10 && QFontMetrics(font).horizontalAdvance(longest) > width)
        font.setPixelSize(font.pixelSize() - 1);
    // A QFont is sized either in pixels or in points and reports -1 for the other, so just one of
    // the two loops can run. Each stops at its smallest size even if the word is still too wide.
    while (font.pixelSize() <= 0 && font.pointSizeF() > 7.5 && QFontMetrics(font).horizontalAdvance(longest) > width)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    // Skipping an equal font spares the label a needless font change and relayout on resizes that
    // alter nothing.
    if (font != label->font())
        label->setFont(font);
}

// A column caption in a narrow column: its letters close up first, then its size gives way.
void fitCaption(QLabel *label, const QFont &base, int width) {
    QFont font = base;
    // minimumSizeHint measures with the label's own font, so a font has to be set on the label
    // before it can be measured. The base goes first, so that a caption in a widened column gets
    // its spacing back.
    label->setFont(font);
    if (label->minimumSizeHint().width() > width) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
        label->setFont(font);
    }
    while (label->minimumSizeHint().width() > width && font.pointSizeF() > 6.5) {
        font.setPointSizeF(font.pointSizeF() - 0.25);
        label->setFont(font);
    }
}

QLabel *centredLabel(const QFont &font, const QColor &colour, QWidget *parent) {
    auto *label = makeLabel(QString(), font, colour, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// The padding, the check column and the status column have set widths; parameter, current and file
// share what is left. At width 800 with a check box, x is 48 and status starts at 692, so free is
// 692 - 10 - 48 - 20 = 614. Each value gets 614 / 4 = 153 and the parameter the remaining 308.
// That puts parameter at 48, current at 366 and file at 529, which ends 10 before status.
ComparisonColumns ComparisonColumns::place(int width, int height, bool withCheck) {
    ComparisonColumns c;
    const bool tight = width < narrow;
    c.padding = tight ? 8 : 12;
    const int gap = tight ? 6 : 10;
    int x = c.padding;
    const int right = width - c.padding;
    if (withCheck) {
        const int checkWidth = tight ? 30 : 36;
        c.check = QRect(x, 0, checkWidth, height);
        x += checkWidth;
    }
    const int statusWidth = tight ? 66 : 96;
    c.status = QRect(right - statusWidth, 0, statusWidth, height);
    // The parameter's share against one share for each value column. Narrow, 270 free pixels give
    // 270 / 3.4 = 79 to a value and 112 to the parameter.
    const double parameterShare = tight ? 1.4 : 2.0;
    // One gap is taken off before the status and two between the three shared columns. In a very
    // small width the result is held at 0, so the widths never go negative.
    const int free = qMax(0, c.status.left() - gap - x - 2 * gap);
    const int valueWidth = int(free / (parameterShare + 2.0));
    // The parameter takes the remainder and not its own rounded share, so pixels lost in the
    // integer cast do not leave a hole before the status.
    const int parameterWidth = free - 2 * valueWidth;
    c.parameter = QRect(x, 0, parameterWidth, height);
    // QRect::right() is left + width - 1, hence the + 1 before the gap.
    c.current = QRect(c.parameter.right() + 1 + gap, 0, valueWidth, height);
    c.file = QRect(c.current.right() + 1 + gap, 0, valueWidth, height);
    return c;
}

QString valueWithUnit(const QString &value, const QString &unit) {
    static const QRegularExpression numberStart(QStringLiteral("^[-+]?\\.?[0-9]"));
    const QString v = value.trimmed();
    const QString u = unit.trimmed();
    if (!u.isEmpty() && numberStart.match(v).hasMatch())
        return v + QLatin1Char(' ') + u;
    return v;
}

// --- ElidedLabel ---------------------------------------------------------------------------------

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
    // Ignored lets a layout give any width without looking at the hint. Plain text matches
    // paintEvent, which draws the characters as they are and would show markup as tags.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setMaxLines(int lines) {
    // Zero or less becomes 1. Neither size hint depends on the maximum, so a repaint is enough
    // here.
    _maxLines = qMax(1, lines);
    update();
}

namespace {

// The text broken into lines of that width; the last allowed line takes the rest, elided.
QStringList lineTexts(const QString &text, const QFont &font, int width, int maxLines) {
    QStringList lines;
    if (width <= 0 || text.isEmpty())
        return lines;
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    // A word longer than the line is broken, not cut off at the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides where the line ends, so it must be set before textLength is read.
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            // Takes everything from the start of this line, not just what the layout put on it;
            // otherwise the dropped rest would leave no ellipsis.
            lines << metrics.elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

} // namespace

// At least 1, so that an empty text still reserves a line of height.
int ElidedLabel::linesAt(int width) const {
    return qMax(1, int(lineTexts(text(), font(), width, _maxLines).size()));
}

// The zero width lets the label shrink to nothing; the hints speak of one line whatever the
// maximum, and ComparisonLine works out the real height with linesAt.
QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

QSize ElidedLabel::sizeHint() const { return {fontMetrics().horizontalAdvance(text()), fontMetrics().height()}; }

// Breaks the text again at the present size and font, so the answer changes with a resize.
bool ElidedLabel::isElided() const {
    const QStringList lines = lineTexts(text(), font(), contentsRect().width(), _maxLines);
    return !lines.isEmpty() && lines.last().endsWith(QChar(0x2026));
}

// Replaces QLabel's painting entirely. Of the label's alignment only the horizontal part counts:
// the lines start at the top and follow each other by the font's line spacing.
void ElidedLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.setFont(font());
    const QRect area = contentsRect();
    const QStringList lines = lineTexts(text(), font(), area.width(), _maxLines);
    const int step = fontMetrics().lineSpacing();
    int y = area.top();
    for (const QString &line : lines) {
        painter.drawText(QRect(area.left(), y, area.width(), step), int(alignment() & Qt::AlignHorizontal_Mask) |
                                                                        Qt::AlignVCenter,
                         line);
        y += step;
    }
}

// --- LineCheckBox --------------------------------------------------------------------------------

LineCheckBox::LineCheckBox(QWidget *parent) : QCheckBox(parent) {}

void LineCheckBox::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(QPointF(0, 0), QSizeF(18, 18)).translated((width() - 18) / 2.0, (height() - 18) / 2.0);
    // Half of the 1.5 pen width is taken off on each side, so the stroke stays within the 18 pixel
    // square.
    const QRectF inner = box.adjusted(0.75, 0.75, -0.75, -0.75);
    // Tested before the checked state, so a disabled box shows an empty outline even if it is
    // checked.
    if (!isEnabled()) {
        painter.setPen(QPen(colors::line(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(inner, 5, 5);
        return;
    }
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors::accent());
        painter.drawRoundedRect(box, 5, 5);
        // The 18 pixel box less 1 on each side leaves 16 by 16 for the tick, filled from a 32 by
        // 32 source.
        painter.drawPixmap(box.adjusted(1, 1, -1, -1), glyphPixmap(Glyph::checkPlain, QColor(0x06, 0x16, 0x1A), 16),
                           QRectF(0, 0, 32, 32));
        return;
    }
    painter.setPen(QPen(underMouse() || hasFocus() ? colors::accent() : colors::muted(), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inner, 5, 5);
}

// --- ComparisonSummary ---------------------------------------------------------------------------

namespace {

// In pixels, both between neighbours on one line and between the chips and a button below them.
constexpr int summaryGap = 6;

} // namespace

ComparisonSummary::ComparisonSummary(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("comparisonSummary"));
    // Not fixed at the hint's one line: the button may need a second.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Moves nothing yet: the items get their places at the next resize or LayoutRequest.
void ComparisonSummary::setItems(QList<QWidget *> chips, QWidget *button) {
    _chips = std::move(chips);
    _button = button;
    updateGeometry();
}

// The gap is added before a chip once there is width in front of it: chips of 50, 60 and 70 give
// 50 + 66 + 76 = 192.
int ComparisonSummary::_chipsWidth() const {
    int width = 0;
    for (const QWidget *chip : _chips)
        width += chip->sizeHint().width() + (width > 0 ? summaryGap : 0);
    return width;
}

int ComparisonSummary::_lineHeight() const {
    int height = _button ? _button->sizeHint().height() : 0;
    for (const QWidget *chip : _chips)
        height = qMax(height, chip->sizeHint().height());
    return height;
}

// With no button this is true at any width, which is why heightForWidth may use _button in its
// other branch without a test.
bool ComparisonSummary::_oneLine(int width) const {
    return !_button || _chipsWidth() + summaryGap + _button->sizeHint().width() <= width;
}

// Chips of 192 and a button of 80 need 192 + 6 + 80 = 278. At 278 the height is one line, say 28;
// at 277 a button 24 high goes below and the height is 28 + 6 + 24 = 58.
int ComparisonSummary::heightForWidth(int width) const {
    return _oneLine(width) ? _lineHeight() : _lineHeight() + summaryGap + _button->sizeHint().height();
}

QSize ComparisonSummary::sizeHint() const {
    const int width = _chipsWidth() + (_button ? summaryGap + _button->sizeHint().width() : 0);
    return {width, _lineHeight()};
}

// The chips themselves never wrap, so the narrowest width is the wider of the chip row and the
// button, as when they stand one above the other.
QSize ComparisonSummary::minimumSizeHint() const {
    return {qMax(_chipsWidth(), _button ? _button->sizeHint().width() : 0), _lineHeight()};
}

void ComparisonSummary::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _place();
}

// Chips run from the left and are centred in the line's height. The button keeps to the right
// edge, with _oneLine deciding its row, as it does for heightForWidth, so the height asked for and
// the placement agree.
void ComparisonSummary::_place() {
    const int line = _lineHeight();
    int x = 0;
    for (QWidget *chip : _chips) {
        const QSize size = chip->sizeHint();
        chip->setGeometry(x, (line - size.height()) / 2, size.width(), size.height());
        x += size.width() + summaryGap;
    }
    if (_button) {
        const QSize size = _button->sizeHint();
        const int top = _oneLine(width()) ? (line - size.height()) / 2 : line + summaryGap;
        _button->setGeometry(width() - size.width(), top, size.width(), size.height());
    }
}

bool ComparisonSummary::event(QEvent *event) {
    // The button's text changes ("Changed only", "Show all"): it is placed again at its new size.
    if (event->type() == QEvent::LayoutRequest) {
        // A child that changes its hint sends this event here, as no layout is installed. The
        // parent has to hear that the needed height may differ, and the items are placed at once
        // because no resize follows if the size stays the same.
        updateGeometry();
        _place();
    }
    return QWidget::event(event);
}

// --- ComparisonHeader ----------------------------------------------------------------------------

ComparisonHeader::ComparisonHeader(bool withCheck, QWidget *parent) : QWidget(parent), _withCheck(withCheck) {
    setObjectName(QStringLiteral("comparisonHeader"));
    setFixedHeight(headerHeight);
    _parameter = makeLabel(QStringLiteral("PARAMETER"), captionFont(), colors::muted(), this);
    _current = centredLabel(captionFont(), colors::muted(), this);
    _current->setText(QStringLiteral("CURRENT"));
    _file = centredLabel(captionFont(), colors::muted(), this);
    _file->setText(QStringLiteral("PDF"));
    _status = centredLabel(captionFont(), colors::muted(), this);
    _status->setText(QStringLiteral("STATUS"));
    _parameter->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QSize ComparisonHeader::sizeHint() const { return {400, headerHeight}; }

void ComparisonHeader::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const ComparisonColumns c = ComparisonColumns::place(width(), height(), _withCheck);
    // A caption gives way in a narrow column rather than being cut.
    fitCaption(_current, captionFont(), c.current.width());
    fitCaption(_file, captionFont(), c.file.width());
    fitCaption(_status, captionFont(), c.status.width());
    _parameter->setGeometry(c.parameter);
    _current->setGeometry(c.current);
    _file->setGeometry(c.file);
    _status->setGeometry(c.status);
}

// --- ComparisonLine ------------------------------------------------------------------------------

ComparisonLine::ComparisonLine(const ConfigDiff &diff, bool withCheck, bool rawFileValues, QWidget *parent)
    : QWidget(parent), _diff(diff) {
    setObjectName(QStringLiteral("comparisonLine"));
    setFixedHeight(lineHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    const QString title = diff.code.isEmpty() ? diff.parameter : diff.code + QLatin1Char(' ') + diff.parameter;
    if (withCheck) {
        _check = new LineCheckBox(this);
        _check->setObjectName(QStringLiteral("lineCheck"));
        _check->setEnabled(diff.applicable());
        _check->setAccessibleName(QStringLiteral("Write ") + title);
        _check->setCursor(Qt::PointingHandCursor);
        // Lets eventFilter see the box gain and lose the focus, which the line itself paints.
        _check->installEventFilter(this);
    }
    if (!diff.code.isEmpty()) {
        _code = makeLabel(diff.code, monoFont(13, QFont::Bold), colors::accent(), this);
        _code->setObjectName(QStringLiteral("lineCode"));
    }
    _name = new ElidedLabel(diff.parameter, this);
    _name->setObjectName(QStringLiteral("lineName"));
    _name->setFont(uiFont(13));
    setLabelColour(_name, colors::text());
    // The label may be cut off on the line, so the tooltip carries the whole text.
    _name->setToolTip(diff.parameter);
    _name->setMaxLines(2);
    _label = new ElidedLabel(diff.label, this);
    _label->setObjectName(QStringLiteral("lineLabel"));
    _label->setFont(monoFont(11));
    _label->setToolTip(diff.label);
    setLabelColour(_label, colors::muted());

    const QFont valueFont = uiFont(13, diff.changed ? QFont::Bold : QFont::Normal);
    _current = centredLabel(valueFont, colors::text(), this);
    _current->setObjectName(QStringLiteral("lineCurrent"));
    _current->setWordWrap(true);
    _current->setText(valueWithUnit(diff.deviceValue, diff.unit));
    QString fileText = rawFileValues ? diff.fileValue.trimmed() : valueWithUnit(diff.fileValue, diff.unit);
    // Raw values fall back to the register count when the file gives no text: an empty fileValue
    // with fileRaw 250 shows "250".
    if (rawFileValues && fileText.isEmpty() && diff.fileRaw)
        fileText = QString::number(*diff.fileRaw);
    _file = centredLabel(valueFont, diff.changed ? colors::alarmRed() : colors::text(), this);
    _file->setObjectName(QStringLiteral("lineFile"));
    _file->setWordWrap(true);
    _file->setText(fileText);
    _status = centredLabel(monoFont(11, QFont::Bold, 0.8), diff.changed ? colors::alarmRed() : colors::okGreen(), this);
    _status->setObjectName(QStringLiteral("lineStatus"));
    _status->setText(diff.changed ? QStringLiteral("CHANGED") : QStringLiteral("MATCH"));
    for (QLabel *value : {_current, _file})
        value->setToolTip(value->text());
    // A changed line that cannot be written says why, in full, under itself.
    if (!diff.refusal.isEmpty() && diff.changed) {
        _note = makeLabel(diff.refusal, uiFont(12), diff.command ? colors::grey() : colors::warmAmber(), this);
        _note->setObjectName(QStringLiteral("lineNote"));
        _note->setWordWrap(true);
    }

    // The whole line is one readable item; its labels are readable one by one too.
    setAccessibleName(title);
    QString state = diff.changed ? QStringLiteral("changed") : QStringLiteral("match");
    if (_note)
        state += QStringLiteral(", not written: ") + diff.refusal;
    else if (withCheck && !diff.applicable() && diff.changed)
        state += QStringLiteral(", cannot be written");
    // Must come after the labels have their texts, as it reads them back. Giving arg all four
    // strings at once fills the places in one pass, so a "%1" inside a value is not replaced in
    // turn.
    setAccessibleDescription(QStringLiteral("%1; current %2; file %3; %4")
                                 .arg(diff.label, _current->text(), _file->text(), state));
    if (_check)
        _check->setAccessibleDescription(accessibleDescription());
}

QString ComparisonLine::currentText() const { return _current->text(); }
QString ComparisonLine::fileText() const { return _file->text(); }
QString ComparisonLine::statusText() const { return _status->text(); }
QString ComparisonLine::noteText() const { return _note ? _note->text() : QString(); }

QSize ComparisonLine::sizeHint() const { return {400, lineHeight}; }

// Places the cells within lineHeight, then lets a note extend the widget below them. The order
// matters: fonts are fitted before sizes are read from them, and the name's maximum is set before
// linesAt counts with it.
void ComparisonLine::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const ComparisonColumns c = ComparisonColumns::place(width(), lineHeight, _check != nullptr);
    if (_check) {
        const QSize box = _check->sizeHint();
        _check->setGeometry(QRect(QPoint(c.check.left(), c.check.center().y() - box.height() / 2), box));
    }
    // Code and name on the first line (the name may take a second one), the label under them;
    // the block is centred in the line.
    // A code too long to leave the name room beside it takes a line of its own, the name one
    // line under it; the code is never cut (its font gives way in the narrowest column).
    int x = c.parameter.left();
    int codeWidth = 0;
    const int step = _name->fontMetrics().lineSpacing();
    bool codeAbove = false;
    if (_code) {
        fitLongestWord(_code, monoFont(13, QFont::Bold), c.parameter.width());
        codeWidth = qMin(_code->sizeHint().width(), c.parameter.width());
        // The code may take two fifths of the column: of 308 pixels, 123. Up to that the name
        // starts 8 pixels to its right; beyond it the name moves below and is held to one line, so
        // that the block keeps to three lines.
        codeAbove = codeWidth > c.parameter.width() * 2 / 5;
        if (!codeAbove)
            x += codeWidth + 8;
    }
    _name->setMaxLines(codeAbove ? 1 : 2);
    const int nameWidth = qMax(0, c.parameter.right() + 1 - x);
    const int codeHeight = codeAbove ? step : 0;
    const int nameHeight = step * _name->linesAt(nameWidth);
    const int labelHeight = _label->fontMetrics().height();
    // With a step of 17 and a label of 14, a single name line gives (58 - 17 - 2 - 14) / 2 = 12
    // and two lines give 4. Larger fonts stop at 0 and do not start above the widget.
    const int top = qMax(0, (lineHeight - codeHeight - nameHeight - 2 - labelHeight) / 2);
    if (_code)
        _code->setGeometry(c.parameter.left(), top, codeWidth, step);
    _name->setGeometry(x, top + codeHeight, nameWidth, nameHeight);
    _label->setGeometry(c.parameter.left(), top + codeHeight + nameHeight + 2, c.parameter.width(), labelHeight);
    if (_note) {
        // The note takes the lines it needs at this width, under the parameter and the values.
        const int left = c.parameter.left();
        const int noteTop = qMax(lineHeight - 6, _label->geometry().bottom() + 3);
        const int noteWidth = qMax(40, width() - left - c.padding);
        const int noteHeight = _note->heightForWidth(noteWidth);
        _note->setGeometry(left, noteTop, noteWidth, noteHeight);
        // Setting the height brings another resize. At the same width it arrives at the same
        // height, and this test ends the round. A note 16 high at 52 gives 52 + 16 + 8 = 76.
        if (const int wanted = noteTop + noteHeight + 8; height() != wanted)
            setFixedHeight(wanted);
    }
    // The same base font as in the constructor; if the two differ, the values change their look at
    // the first resize.
    const QFont valueFont = uiFont(13, _diff.changed ? QFont::Bold : QFont::Normal);
    fitLongestWord(_current, valueFont, c.current.width());
    fitLongestWord(_file, valueFont, c.file.width());
    _current->setGeometry(c.current.adjusted(0, 4, 0, -4));
    _file->setGeometry(c.file.adjusted(0, 4, 0, -4));
    _status->setGeometry(c.status);
}

// A changed line has a tint, a focused one an accent frame; the separator is drawn only where
// there is neither.
void ComparisonLine::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 2, -1, -2);
    const bool focused = _check && _check->hasFocus();
    painter.setPen(focused ? QPen(colors::accent(), 1.5) : Qt::NoPen);
    painter.setBrush(_diff.changed ? withOpacity(colors::warmAmber(), 0.07) : QColor(Qt::transparent));
    painter.drawRoundedRect(box, 10, 10);
    if (!_diff.changed && !focused) {
        painter.setPen(QPen(colors::line(), 1));
        // Only the padding is used, and it depends on the width alone, so the check box can be
        // left out here.
        const int inset = ComparisonColumns::place(width(), height(), false).padding;
        // The half pixel puts the 1 pixel pen exactly on the last pixel row instead of blurring it
        // over two.
        painter.drawLine(QPointF(inset, height() - 0.5), QPointF(width() - inset, height() - 0.5));
    }
}

bool ComparisonLine::eventFilter(QObject *watched, QEvent *event) {
    // The check box has no text to frame: the whole line shows where the keyboard is.
    if (watched == _check && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    // The event is only watched: the box still receives it and handles the focus itself.
    return QWidget::eventFilter(watched, event);
}

} // namespace keldra
