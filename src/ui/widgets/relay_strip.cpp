/*
 * Draws a controller's relays as a card of small columns and keeps them current. setRelays()
 * compares the new list with the stored one: equal definitions only pass the on/off states to the
 * existing cells, whose pills animate, while a changed list replaces the cells. Measuring and
 * moving both go through _place(), so the height reported to a parent layout matches the rows that
 * are laid out. _relays and _cells run in parallel, index by index, and change together in
 * setRelays().
 */
#include "widgets/relay_strip.h"

#include "shell/theme.h"
#include "widgets/components.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace keldra {

namespace {

constexpr int cardMarginX = 16;
constexpr int cardMarginY = 14;
constexpr int cellSpacing = 14;
constexpr int rowSpacing = 12;

QColor mix(const QColor &a, const QColor &b, double t) {
    auto channel = [t](float x, float y) { return x + (y - x) * static_cast<float>(t); };
    return QColor::fromRgbF(channel(a.redF(), b.redF()), channel(a.greenF(), b.greenF()), channel(a.blueF(), b.blueF()),
                            channel(a.alphaF(), b.alphaF()));
}

} // namespace

QString relaySpokenText(const RelayState &relay) {
    return relay.def.label + (relay.on ? QStringLiteral(" on") : QStringLiteral(" off"));
}

// --- RelayPill ------------------------------------------------------------------------------

RelayPill::RelayPill(QWidget *parent) : QWidget(parent), _animation(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _animation->setDuration(animationMs);
    _animation->setEasingCurve(QEasingCurve::InOutQuad);
    // The animation only moves _progress, which paintEvent() turns into colours; _on already holds
    // the final state while it runs.
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _progress = value.toDouble();
        update();
    });
    // Set here because setOn(false) on a new pill returns early and would leave it without a name.
    setAccessibleName(QStringLiteral("OFF"));
}

bool RelayPill::isAnimating() const { return _animation->state() == QAbstractAnimation::Running; }

void RelayPill::setOn(bool on, bool animate) {
    // An unchanged state leaves a running animation alone, so repeated notifications do not
    // restart it.
    if (on == _on)
        return;
    _on = on;
    setAccessibleName(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
    _animation->stop();
    const double target = on ? 1.0 : 0.0;
    // A hidden pill jumps straight to its end look, so it does not play an old change once it is
    // shown.
    if (!animate || !isVisible()) {
        _progress = target;
        update();
        return;
    }
    // Starting from the current look rather than from 0 or 1 lets a pill that is switched back
    // halfway turn round without a jump.
    _animation->setStartValue(_progress);
    _animation->setEndValue(target);
    _animation->start();
}

void RelayPill::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = _progress;
    const QColor green = colors::okGreen();
    // The inset of 3 leaves room for the three glow outlines, which grow by one pixel each. At the
    // hinted 46 by 24 the box is 40 by 18 and the radius 9, giving fully round ends.
    const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
    const double radius = box.height() / 2;
    // The soft glow of a lit pill: a few widening, fading outlines.
    if (t > 0) {
        painter.setBrush(Qt::NoBrush);
        for (int i = 1; i <= 3; ++i) {
            painter.setPen(QPen(withOpacity(green, 0.10 * t / i), 1.0));
            painter.drawRoundedRect(box.adjusted(-i, -i, i, i), radius + i, radius + i);
        }
    }
    const QColor fill = mix(QColor(0x1A, 0x21, 0x2B), withOpacity(green, 0.14), t);
    const QColor border = mix(colors::line(), green, t);
    painter.setPen(QPen(border, 1.0 + 0.2 * t));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
    painter.setFont(monoFont(10, QFont::Bold, 0.6));
    painter.setPen(mix(colors::muted(), green, t));
    // The word changes at the midpoint of the animation, while the colours blend all the way.
    painter.drawText(box, Qt::AlignCenter, t >= 0.5 ? QStringLiteral("ON") : QStringLiteral("OFF"));
}

// --- One relay's column ----------------------------------------------------------------------

class RelayStrip::Cell : public QWidget {
public:
    explicit Cell(const RelayState &relay, QWidget *parent) : QWidget(parent) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(5);
        auto *top = new QHBoxLayout;
        top->setSpacing(4);
        // This stretch and the one after the tag centre the icon and tag as a pair; without a tag
        // the icon is centred alone.
        top->addStretch(1);
        auto *icon = new QLabel(this);
        icon->setPixmap(glyphPixmap(relay.def.icon, colors::muted(), 12));
        top->addWidget(icon);
        if (!relay.def.tag.isEmpty()) {
            auto *tag = makeLabel(relay.def.tag, monoFont(9.5, QFont::DemiBold), colors::muted(), this);
            tag->setObjectName(QStringLiteral("relayTag"));
            top->addWidget(tag);
        }
        top->addStretch(1);
        column->addLayout(top);
        pill = new RelayPill(this);
        column->addWidget(pill, 0, Qt::AlignHCenter);
        auto *label = makeLabel(relay.def.label, uiFont(11), colors::muted(), this);
        label->setObjectName(QStringLiteral("relayLabel"));
        label->setAlignment(Qt::AlignHCenter);
        column->addWidget(label, 0, Qt::AlignHCenter);
        set(relay, false);
    }

    // Refreshes only the pill and the accessible texts. Icon, tag and label are fixed by the
    // constructor, which is why setRelays() builds new cells when a definition differs.
    void set(const RelayState &relay, bool animate) {
        pill->setOn(relay.on, animate);
        setAccessibleName(relaySpokenText(relay));
        setAccessibleDescription(relay.def.tag.isEmpty() ? QStringLiteral("Relay output")
                                                         : QStringLiteral("Relay output ") + relay.def.tag);
    }

    RelayPill *pill = nullptr;
};

// --- RelayStrip ----------------------------------------------------------------------------

RelayStrip::RelayStrip(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("relayStrip"));
    setAccessibleName(QStringLiteral("Relays"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets a parent layout ask heightForWidth(), as a narrower strip wraps into more rows and
    // needs more height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void RelayStrip::setRelays(const QList<RelayState> &relays) {
    // The sizes are compared first, so the loop never indexes past the end of _relays; it stops at
    // the first definition that differs.
    bool sameDefs = relays.size() == _relays.size();
    for (qsizetype i = 0; sameDefs && i < relays.size(); ++i)
        sameDefs = relays[i].def == _relays[i].def;
    _relays = relays;
    if (sameDefs) {
        for (qsizetype i = 0; i < relays.size(); ++i)
            _cells[i]->set(relays[i], true);
        return;
    }
    // Another model: its own relays.
    qDeleteAll(_cells);
    // qDeleteAll() leaves the deleted pointers in the list, so it has to be emptied before the new
    // cells go in.
    _cells.clear();
    for (const RelayState &relay : relays) {
        auto *cell = new Cell(relay, this);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        cell->show();
        _cells.append(cell);
    }
    updateGeometry();
    // Placed at once, because the strip may keep its size and then no resize event would do it.
    _place(width(), true);
}

// The pills belong to their cells: the pointers go stale when setRelays() rebuilds the columns.
QList<RelayPill *> RelayStrip::pills() const {
    QList<RelayPill *> out;
    for (Cell *cell : _cells)
        out.append(cell->pill);
    return out;
}

// With apply false this only measures; with apply true it also moves the cells, which a const
// method can do as they are reached through pointers. Without cells it returns just the two
// vertical margins, 28.
int RelayStrip::_place(int width, bool apply) const {
    const int available = std::max(1, width - 2 * cardMarginX);
    // How many cells fit on a row with the minimum spacing; the rows then share the cells
    // evenly (six relays in two rows of three, not five and one).
    auto fitFrom = [&](qsizetype first, qsizetype cap) {
        int used = 0;
        qsizetype end = first;
        while (end < _cells.size() && end - first < cap) {
            const int next = used + (end > first ? cellSpacing : 0) + _cells[end]->sizeHint().width();
            // The first cell of a row is taken even if it is wider than the space, so each call
            // advances and both loops below end.
            if (end > first && next > available)
                break;
            used = next;
            ++end;
        }
        return end;
    };
    qsizetype rows = 0;
    for (qsizetype i = 0; i < _cells.size(); i = fitFrom(i, _cells.size()))
        ++rows;
    // Rounded up. Six cells 60 wide in a strip 400 wide have 368 available: five fit (356), so two
    // rows are needed and perRow is (6 + 2 - 1) / 2 = 3.
    const qsizetype perRow = rows > 0 ? (_cells.size() + rows - 1) / rows : 0;

    int y = cardMarginY;
    qsizetype i = 0;
    while (i < _cells.size()) {
        const qsizetype end = fitFrom(i, perRow);
        int used = 0;
        int rowHeight = 0;
        for (qsizetype k = i; k < end; ++k) {
            used += _cells[k]->sizeHint().width() + (k > i ? cellSpacing : 0);
            rowHeight = std::max(rowHeight, _cells[k]->sizeHint().height());
        }
        // The free space shared out evenly around and between the cells.
        const double gap = std::max(0.0, double(available - used) / double(end - i + 1));
        // In that example a row of three uses 208, leaving a gap of (368 - 208) / 4 = 40: the
        // cells start at 56, 170 and 284, and the last ends 40 short of the right margin. Only the
        // final position is rounded, so errors do not add up.
        double x = cardMarginX + gap;
        for (qsizetype k = i; k < end; ++k) {
            const QSize hint = _cells[k]->sizeHint();
            if (apply)
                _cells[k]->setGeometry(qRound(x), y, hint.width(), rowHeight);
            x += hint.width() + cellSpacing + gap;
        }
        y += rowHeight;
        i = end;
        if (i < _cells.size())
            y += rowSpacing;
    }
    return y + cardMarginY;
}

int RelayStrip::heightForWidth(int width) const { return _place(width, false); }

// Counts one spacing per cell, one more than a single row uses, so at this width all cells fit
// side by side.
QSize RelayStrip::sizeHint() const {
    int width = 2 * cardMarginX;
    for (Cell *cell : _cells)
        width += cell->sizeHint().width() + cellSpacing;
    return {width, heightForWidth(width)};
}

// Wide enough for the widest cell alone; the height is that of the rows wrapped at this width.
QSize RelayStrip::minimumSizeHint() const {
    int widest = 0;
    for (Cell *cell : _cells)
        widest = std::max(widest, cell->sizeHint().width());
    const int width = widest + 2 * cardMarginX;
    return {width, heightForWidth(width)};
}

void RelayStrip::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    _place(width(), true);
}

void RelayStrip::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors::line(), 1));
    painter.setBrush(colors::card());
    // The half-pixel inset puts the centre of the one-pixel border on pixel centres, keeping it
    // sharp and inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

} // namespace keldra
