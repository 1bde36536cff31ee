/*
 * Turns one scanner channel into words and colours, then paints them as a card. The free functions
 * hold the rules for text and colour and keep no state, so the alarms page can use some of them
 * too. ChannelTile::setChannel hands their results to child widgets, which store them and repaint
 * when something differs. Fitting depends on the current width: the reading shrinks first and is
 * then cut, while the caption wraps first and is then cut.
 */
#include "pages/scanner/channel_tile.h"

#include "shell/theme.h"
#include "widgets/alarm_lamp.h"
#include "widgets/components.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace keldra {

namespace {

// The size the reading starts at and the smallest it may shrink to.
constexpr double readingMaxPx = 30;
// Once this size is reached the reading is cut with an ellipsis instead of shrinking further.
constexpr double readingMinPx = 12;

// Qt rejects a pixel size of zero or less, hence the floor of 1. The reading is both measured and
// drawn with this font, so a measured width holds for the painted text.
QFont readingFont(double px) {
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(qMax(1, qRound(px)));
    font.setBold(true);
    return font;
}

// Shared by the chip's size hint and its painting; if the two used different fonts, the label
// could outgrow its box.
QFont chipFont() { return monoFont(10, QFont::Bold, 0.6); }

// An empty result means there is nothing to say, and channelSpokenText then leaves the part out.
// The unknown state splits in two: with a clip status of 9 it gives "clip status 9", without one
// "not read".
QString spokenState(const ScannerChannel &channel) {
    switch (channel.state()) {
    case ChannelState::measuring: return {};
    case ChannelState::skipped: return QStringLiteral("skipped");
    case ChannelState::saturatedLow: return QStringLiteral("saturated low");
    case ChannelState::saturatedHigh: return QStringLiteral("saturated high");
    case ChannelState::saturatedBoth: return QStringLiteral("saturated low and high");
    case ChannelState::unknown:
        return channel.clipStatus ? QStringLiteral("clip status %1").arg(*channel.clipStatus)
                                  : QStringLiteral("not read");
    }
    return {};
}

} // namespace

// Must cover the same states as spokenState, which words them for speech. An empty result makes
// ChannelStateChip hide itself.
QString channelChipText(const ScannerChannel &channel) {
    switch (channel.state()) {
    case ChannelState::measuring: return {};
    case ChannelState::skipped: return QStringLiteral("SKIPPED");
    case ChannelState::saturatedLow: return QStringLiteral("SAT LOW");
    case ChannelState::saturatedHigh: return QStringLiteral("SAT HIGH");
    case ChannelState::saturatedBoth: return QStringLiteral("SAT LOW+HIGH");
    case ChannelState::unknown:
        return channel.clipStatus ? QStringLiteral("CLIP %1").arg(*channel.clipStatus) : QStringLiteral("NOT READ");
    }
    return {};
}

QString channelTileCaption(const ScannerChannel &channel, const QList<ParamDef> &params) {
    QString caption = scannerChannelCaption(channel, params);
    // The mask shows the value as an unsigned 16-bit word, so -1 appears as 65535. The value is
    // dereferenced without a check, so this relies on inputOpen() being true only when a process
    // value is present.
    if (channel.inputOpen())
        caption += QStringLiteral(" · PV raw %1").arg(*channel.processValue & 0xFFFF);
    return caption;
}

// Joins the parts in a fixed order: number, reading, state, alarms. Channel 5 with no value, no
// open input, an unknown state and no clip status gives "Channel 5, no value, not read".
QString channelSpokenText(const ScannerChannel &channel) {
    QStringList parts{QStringLiteral("Channel %1").arg(channel.number)};
    const QString reading = channel.reading();
    if (channel.value()) {
        const QString unit = channel.unit();
        // Without a unit the reading stands alone, so no trailing space is left before the comma.
        parts << (unit.isEmpty() ? reading : reading + QLatin1Char(' ') + unit);
    } else if (channel.inputOpen()) {
        parts << QStringLiteral("input open");
    } else {
        parts << QStringLiteral("no value");
    }
    if (const QString state = spokenState(channel); !state.isEmpty())
        parts << state;
    if (channel.alarm1)
        parts << QStringLiteral("alarm 1 active");
    if (channel.alarm2)
        parts << QStringLiteral("alarm 2 active");
    return parts.join(QStringLiteral(", "));
}

// A missing value is tested first, so a saturated channel without a value is still muted, not
// amber.
QColor channelReadingColour(const ScannerChannel &channel) {
    if (!channel.value())
        return colors::muted();
    return channel.saturated() ? colors::warmAmber() : Qt::white;
}

// Alarm comes before saturation: a channel with both gets the red border, and its saturation shows
// in the chip.
QColor channelBorderColour(const ScannerChannel &channel) {
    if (channel.alarm1 || channel.alarm2)
        return colors::alarmRed();
    return channel.saturated() ? colors::warmAmber() : colors::line();
}

// ---- ElidedText ----------------------------------------------------------------------------

ElidedText::ElidedText(int maxLines, const QFont &font, const QColor &colour, QWidget *parent)
    : QWidget(parent), _maxLines(qMax(1, maxLines)), _colour(colour) {
    setFont(font);
    // Ignored lets the layout set the width whatever the text's length, so a long caption cannot
    // widen its parent.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Room for the full number of lines is kept even for a short text, so the surroundings do not
    // move when the text changes. Two lines of 17.2 px give 34.4, rounded up to 35.
    setFixedHeight(qCeil(QFontMetricsF(font).lineSpacing() * _maxLines));
}

// Returning early on an equal text avoids a new layout, a repaint and a repeated accessible name
// on each data refresh.
void ElidedText::setText(const QString &text) {
    if (text == _text)
        return;
    _text = text;
    setAccessibleName(text);
    _relayout();
    update();
}

void ElidedText::setColour(const QColor &colour) {
    if (colour == _colour)
        return;
    _colour = colour;
    update();
}

QSize ElidedText::sizeHint() const {
    return {qCeil(QFontMetricsF(font()).horizontalAdvance(_text)) + 2, height()};
}

QSize ElidedText::minimumSizeHint() const { return {20, height()}; }

// Breaks the text into at most _maxLines lines for the given width and reports through elided
// whether anything was cut. Both _relayout and paintEvent use it, so the tooltip and the painted
// text follow the same breaks. The pointer must not be null.
QStringList ElidedText::_lines(int width, bool *elided) const {
    *elided = false;
    QStringList lines;
    if (_text.isEmpty() || width <= 0)
        return lines;
    const QFontMetricsF metrics(font());
    QTextLayout layout(_text, font());
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line has no text range until its width is set, so this must come before textStart()
        // and textLength() are read.
        line.setLineWidth(width);
        const QString part = _text.mid(line.textStart(), line.textLength());
        // With _maxLines 2 this holds on the second pass, when one line is stored; with 1 it holds
        // at once, and the whole text is cut to a single line.
        if (lines.size() == _maxLines - 1) {
            // The last line takes the rest of the text, cut where it no longer fits.
            const QString rest = _text.mid(line.textStart());
            const QString cut = metrics.elidedText(rest, Qt::ElideRight, width);
            *elided = cut != rest;
            lines << cut;
            break;
        }
        // Trimming drops the space at which the line was broken.
        lines << part.trimmed();
    }
    layout.endLayout();
    return lines;
}

// Runs the line breaking only for its flag. Width and text both decide the result, so setText and
// resizeEvent each call this; otherwise the tooltip could be stale.
void ElidedText::_relayout() {
    bool elided = false;
    _lines(width(), &elided);
    _elided = elided;
    setToolTip(elided ? _text : QString());
}

void ElidedText::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _relayout();
}

void ElidedText::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(_colour);
    painter.setFont(font());
    bool elided = false;
    const QStringList lines = _lines(width(), &elided);
    const QFontMetricsF metrics(font());
    // drawText takes the baseline, not the top edge, so the first line starts one ascent down.
    double y = metrics.ascent();
    for (const QString &line : lines) {
        painter.drawText(QPointF(0, y), line);
        y += metrics.lineSpacing();
    }
}

// ---- The reading: one line, shrunk until it fits ------------------------------------------

class ChannelReadingText : public QWidget {
public:
    explicit ChannelReadingText(QWidget *parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The height comes from the largest font and stays put while the reading shrinks, so the
        // row does not jump.
        setFixedHeight(qCeil(QFontMetricsF(readingFont(readingMaxPx)).height()));
    }
    void set(const QString &text, const QColor &colour) {
        if (text == _text && colour == _colour)
            return;
        _text = text;
        _colour = colour;
        setAccessibleName(text);
        update();
    }
    QString text() const { return _text; }
    QColor colour() const { return _colour; }
    QSize sizeHint() const override { return {qCeil(QFontMetricsF(readingFont(readingMaxPx)).horizontalAdvance(_text)), height()}; }
    QSize minimumSizeHint() const override { return {24, height()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        double px = readingMaxPx;
        const double full = QFontMetricsF(readingFont(px)).horizontalAdvance(_text);
        // Scales the size by the share of the text that fits. A text 200 px wide at size 30 in a
        // 120 px widget gives 30 * 120 / 200 = 18; in 60 px it would give 9, which is raised to
        // 12. Rounding down keeps the result from growing past the width, and the test for a
        // positive width prevents a division by zero.
        if (full > width() && full > 0)
            px = qMax(readingMinPx, std::floor(px * width() / full));
        const QFont font = readingFont(px);
        painter.setFont(font);
        painter.setPen(_colour);
        const QFontMetricsF metrics(font);
        // On the baseline of the full-size text, so that shrunk readings line up with the others.
        const double baseline = (height() + QFontMetricsF(readingFont(readingMaxPx)).ascent() -
                                 QFontMetricsF(readingFont(readingMaxPx)).descent()) / 2.0;
        // Still needed after shrinking, because the minimum size may be too wide and glyph widths
        // need not scale exactly.
        const QString shown = metrics.horizontalAdvance(_text) > width()
                                  ? metrics.elidedText(_text, Qt::ElideRight, width())
                                  : _text;
        painter.drawText(QPointF(0, baseline), shown);
    }

private:
    QString _text;
    QColor _colour = colors::muted();
};

// ---- ChannelStateChip -----------------------------------------------------------------------

ChannelStateChip::ChannelStateChip(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Stays hidden until setChannel brings a state that has a label.
    hide();
}

void ChannelStateChip::setChannel(const ScannerChannel &channel) {
    const QString text = channelChipText(channel);
    const QColor colour = channel.saturated() ? colors::warmAmber() : colors::muted();
    if (text != _text) {
        _text = text;
        setAccessibleName(text);
        // The size policy is fixed, so the layout must ask for sizeHint() again when the label
        // changes length.
        updateGeometry();
        update();
    }
    if (colour != _colour) {
        _colour = colour;
        update();
    }
    // A hidden chip takes no room in the row, which leaves the full width to the reading.
    setVisible(!text.isEmpty());
}

// The 12 and 6 extra pixels leave 6 at each side and 3 above and below the centred label.
QSize ChannelStateChip::sizeHint() const {
    const QFontMetrics metrics(chipFont());
    return {metrics.horizontalAdvance(_text) + 12, metrics.height() + 6};
}

void ChannelStateChip::paintEvent(QPaintEvent *) {
    if (_text.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the 1 px outline on whole pixels and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withOpacity(_colour, 0.7), 1));
    painter.setBrush(withOpacity(_colour, 0.12));
    painter.drawRoundedRect(box, 5, 5);
    painter.setPen(_colour);
    painter.setFont(chipFont());
    painter.drawText(rect(), Qt::AlignCenter, _text);
}

// ---- ChannelTile ----------------------------------------------------------------------------

ChannelTile::ChannelTile(int number, QWidget *parent) : QFrame(parent), _number(number), _border(colors::line()) {
    setObjectName(QStringLiteral("channelTile%1").arg(number));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    auto *name = makeLabel(QStringLiteral("CH%1").arg(number), monoFont(13, QFont::Bold, 0.8), colors::accent(), this);
    name->setObjectName(QStringLiteral("channelName"));
    header->addWidget(name);
    header->addStretch(1);
    _lamp1 = new AlarmLamp(QStringLiteral("A1"), false, this);
    _lamp2 = new AlarmLamp(QStringLiteral("A2"), false, this);
    header->addWidget(_lamp1);
    header->addWidget(_lamp2);
    column->addLayout(header);

    auto *readingRow = new QHBoxLayout;
    readingRow->setSpacing(8);
    _reading = new ChannelReadingText(this);
    _chip = new ChannelStateChip(this);
    // The reading takes the width the chip leaves over, so a chip that appears can make the
    // reading shrink.
    readingRow->addWidget(_reading, 1);
    readingRow->addWidget(_chip, 0, Qt::AlignVCenter);
    column->addLayout(readingRow);

    _caption = new ElidedText(2, uiFont(11.5), colors::muted(), this);
    _caption->setObjectName(QStringLiteral("channelCaption"));
    column->addWidget(_caption);

    // Runs the normal update path with a default channel, so the tile has texts and colours before
    // any data arrives. It has to follow the creation of the child widgets, which setChannel uses.
    ScannerChannel unread;
    unread.number = number;
    setChannel(unread, {});
}

// The spoken text takes its number from the channel, while the "CH" label keeps the one given to
// the constructor, so callers must pass the channel that belongs to this tile.
void ChannelTile::setChannel(const ScannerChannel &channel, const QList<ParamDef> &params) {
    _reading->set(channel.reading(), channelReadingColour(channel));
    _chip->setChannel(channel);
    _lamp1->setOn(channel.alarm1);
    _lamp2->setOn(channel.alarm2);
    _caption->setText(channelTileCaption(channel, params));
    const QColor border = channelBorderColour(channel);
    if (border != _border) {
        _border = border;
        update();
    }
    // Set only on a change: every change is announced to a screen reader.
    if (const QString spoken = channelSpokenText(channel); spoken != accessibleName())
        setAccessibleName(spoken);
    // text() returns the uncut caption, so the description is complete even when the tile shows an
    // ellipsis.
    if (_caption->text() != accessibleDescription())
        setAccessibleDescription(_caption->text());
}

QString ChannelTile::reading() const { return _reading->text(); }

QColor ChannelTile::readingColour() const { return _reading->colour(); }

QString ChannelTile::caption() const { return _caption->text(); }

// Replaces the QFrame painting altogether; the child widgets are drawn on top of this card.
void ChannelTile::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(colors::card());
    // The border colour also decides the thickness: 1 px for the plain line colour, 1.5 px for
    // alarm or saturation.
    painter.setPen(QPen(_border, _border == colors::line() ? 1 : 1.5));
    painter.drawRoundedRect(box, 14, 14);
}

} // namespace keldra
