/*
 * Checks a laid-out widget tree and turns what it finds into lines of text. layoutFaults hands a
 * visible root to walk, which looks at the widget itself first (the width of a scrolled body, cut
 * label or button text), then at its shown children against its rectangle and against one another,
 * and then goes down into those children. All levels append to one list, so a parent's findings
 * come before those of its children. Geometry is read as it stands, so pending layout has to run
 * first, which is what settleLayout is for.
 */
#include "layout_check.h"

#include "pages/configuration/comparison_row.h"
#include "pages/controller/controller_widgets.h"
#include "widgets/components.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QWidget>

namespace keldra::test {

namespace {

QString shortText(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The result stays within 48 characters: a text of 48 is kept whole, one of 49 becomes its
    // first 47 and an ellipsis.
    return text.size() > 48 ? text.left(47) + QChar(0x2026) : text;
}

QString textOf(const QWidget *w) {
    if (auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    if (auto *edit = qobject_cast<const QLineEdit *>(w))
        return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    return w->accessibleName();
}

QString oneWidget(const QWidget *w) {
    QString out = QString::fromLatin1(w->metaObject()->className());
    if (auto *card = qobject_cast<const SectionCard *>(w))
        out += QStringLiteral(" '") + card->title() + QLatin1Char('\'');
    else if (const QString text = textOf(w); !text.isEmpty())
        out += QStringLiteral(" '") + shortText(text) + QLatin1Char('\'');
    if (!w->objectName().isEmpty())
        out += QStringLiteral(" #") + w->objectName();
    return out;
}

bool isViewport(const QWidget *w) {
    // The viewport is a direct child of its scroll area, so looking one parent up is enough.
    auto *area = w && w->parentWidget() ? qobject_cast<const QAbstractScrollArea *>(w->parentWidget()) : nullptr;
    return area && area->viewport() == w;
}

QString rectText(const QRect &r) {
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A text label whose words do not fit the room it was given.
std::optional<QString> cutText(const QLabel *label) {
    // Rich text is left out, and so is any text that merely looks like markup, whatever the
    // label's format says.
    if (label->text().isEmpty() || label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text()))
        return std::nullopt;
    if (auto *elided = qobject_cast<const ElidedLabel *>(label)) {
        if (!elided->isElided())
            return std::nullopt;
        QString missing;
        if (elided->toolTip() != elided->text())
            missing += QStringLiteral(" not its tooltip ('") + shortText(elided->toolTip()) + QStringLiteral("')");
        // The query takes a non-const object, hence the cast. Without an interface the name stays
        // empty and counts as missing.
        QAccessibleInterface *access = QAccessible::queryAccessibleInterface(const_cast<ElidedLabel *>(elided));
        const QString name = access ? access->text(QAccessible::Name) : QString();
        // The name may say more than the text, so containing it is enough; the tooltip has to be
        // equal.
        if (!name.contains(elided->text()))
            missing += QStringLiteral(" not its accessible name ('") + shortText(name) + QStringLiteral("')");
        if (missing.isEmpty())
            return std::nullopt;
        return QStringLiteral("ends in an ellipsis, and the whole text is%1").arg(missing);
    }
    if (auto *line = qobject_cast<const OneLineLabel *>(label)) {
        if (line->shownText() == line->text())
            return std::nullopt;
        // Meant to cut: then the whole text must still reach the reader.
        QString missing;
        if (line->toolTip() != line->text())
            missing += QStringLiteral(" not its tooltip ('") + shortText(line->toolTip()) + QStringLiteral("')");
        QAccessibleInterface *access = QAccessible::queryAccessibleInterface(const_cast<OneLineLabel *>(line));
        const QString name = access ? access->text(QAccessible::Name) : QString();
        if (!name.contains(line->text()))
            missing += QStringLiteral(" not its accessible name ('") + shortText(name) + QStringLiteral("')");
        if (missing.isEmpty())
            return std::nullopt;
        return QStringLiteral("shows '%1', and the whole text is%2").arg(line->shownText(), missing);
    }
    if (label->wordWrap()) {
        // The height is asked for at the width the label really has: three lines of 16 px need 48,
        // so a label 32 px high is reported.
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height())
            return QStringLiteral("wrapped text needs %1 px of height, has %2").arg(needed).arg(label->height());
        return std::nullopt;
    }
    // Without wrapping, the minimum hint is as wide as the longest line.
    const int needed = label->minimumSizeHint().width();
    if (needed > label->width())
        return QStringLiteral("text needs %1 px, has %2 (cut)").arg(needed).arg(label->width());
    return std::nullopt;
}

void walk(const QWidget *w, QStringList &faults) {
    auto fault = [&](const QWidget *at, const QString &what) {
        faults.append(describeWidget(at) + QStringLiteral(": ") + what);
    };

    // Only areas that never show a horizontal bar count; elsewhere a wide body can be scrolled
    // into view.
    if (auto *area = qobject_cast<const QScrollArea *>(w);
        area && area->widget() && area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
        const int body = area->widget()->width();
        const int view = area->viewport()->width();
        if (body > view) {
            // What pushes it: the deepest widget that reaches past the viewport's right edge.
            const QWidget *past = nullptr;
            // Starting at -1 lets the first widget past the edge win; after that only a strictly
            // deeper one replaces it. If no visible child reaches past, the message names the body
            // alone.
            int depth = -1;
            for (const QWidget *d : area->widget()->findChildren<QWidget *>()) {
                // The right edge is measured in the body's coordinates: in a viewport of 800 px, a
                // widget ending at 800 passes and one ending at 801 is past.
                if (!d->isVisible() || d->mapTo(area->widget(), QPoint(d->width(), 0)).x() <= view)
                    continue;
                int level = 0;
                for (const QWidget *up = d; up != area->widget(); up = up->parentWidget())
                    ++level;
                if (level > depth) {
                    depth = level;
                    past = d;
                }
            }
            fault(area->widget(), QStringLiteral("page body is %1 px wide, its viewport %2 px%3")
                                      .arg(body)
                                      .arg(view)
                                      .arg(past ? QStringLiteral("; past the edge: ") + describeWidget(past) : QString()));
        }
    }
    if (auto *label = qobject_cast<const QLabel *>(w)) {
        if (const auto cut = cutText(label))
            fault(w, *cut);
    } else if (qobject_cast<const QPushButton *>(w) || qobject_cast<const QToolButton *>(w)) {
        // Both classes derive from QAbstractButton, so the static_cast holds.
        const auto *button = static_cast<const QAbstractButton *>(w);
        // An icon-only tool button (a field's search or clear icon) draws no text: its text is
        // its name for a screen reader, not something that can be cut.
        const auto *tool = qobject_cast<const QToolButton *>(w);
        const bool drawsText = !tool || tool->toolButtonStyle() != Qt::ToolButtonIconOnly;
        if (drawsText && !button->text().isEmpty() && button->width() < button->minimumSizeHint().width())
            fault(w, QStringLiteral("button needs %1 px, has %2 (text cut)")
                         .arg(button->minimumSizeHint().width())
                         .arg(button->width()));
    }

    QList<const QWidget *> shown;
    for (const QObject *child : w->children()) {
        auto *c = qobject_cast<const QWidget *>(child);
        // Child windows have coordinates of their own, and hidden or zero-sized widgets cover
        // nothing. What is dropped here is not walked either, so an open dialog needs its own call
        // with itself as root.
        if (!c || c->isWindow() || !c->isVisible() || c->width() <= 0 || c->height() <= 0)
            continue;
        shown.append(c);
    }
    // A scrolled body may be taller than its viewport and is moved by the scroll bar; its width
    // is held against the viewport above.
    if (!isViewport(w)) {
        // Child geometry and the parent's rect share one coordinate system: a child at x 90, 20 px
        // wide, leaves a parent of 100 px.
        for (const QWidget *c : shown)
            if (!w->rect().contains(c->geometry()))
                fault(c, QStringLiteral("reaches out of its parent (%1 in %2×%3)")
                             .arg(rectText(c->geometry()))
                             .arg(w->width())
                             .arg(w->height()));
        // A sheet or scrim laid over the whole of its parent covers the others by design.
        auto overlay = [&](const QWidget *c) { return c->geometry() == w->rect(); };
        // Starting j after i takes each pair once, and the finding goes to the earlier sibling.
        // Neighbours that only touch, such as 0 to 49 and 50 to 99, do not intersect.
        for (qsizetype i = 0; i < shown.size(); ++i)
            for (qsizetype j = i + 1; j < shown.size(); ++j)
                if (!overlay(shown[i]) && !overlay(shown[j]) && shown[i]->geometry().intersects(shown[j]->geometry()))
                    fault(shown[i], QStringLiteral("overlaps %1 (%2 and %3)")
                                        .arg(oneWidget(shown[j]), rectText(shown[i]->geometry()),
                                             rectText(shown[j]->geometry())));
    }
    for (const QWidget *c : shown)
        walk(c, faults);
}

} // namespace

QString describeWidget(const QWidget *widget) {
    QString out = oneWidget(widget);
    int named = 0;
    // Ancestors without an object name are passed over unless they are cards, and do not use up
    // one of the three places.
    for (const QWidget *up = widget->parentWidget(); up && named < 3; up = up->parentWidget()) {
        if (up->objectName().isEmpty() && !qobject_cast<const SectionCard *>(up))
            continue;
        out += QStringLiteral(" in ") + oneWidget(up);
        ++named;
    }
    return out;
}

QStringList layoutFaults(const QWidget *root) {
    QStringList faults;
    // A null or hidden root also gives an empty list, so the window must be shown before an empty
    // result means anything.
    if (root && root->isVisible())
        walk(root, faults);
    return faults;
}

void settleLayout() {
    for (int i = 0; i < 6; ++i) {
        // One layout pass can post the next, for a parent or a resized child, hence several
        // rounds.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Closed pages go, so that they no longer hold the window's minimum size.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // processEvents alone may leave deferred deletes waiting, which is why they are sent
        // explicitly above. Pointers to closed pages are dangling after this call.
        QApplication::processEvents();
    }
}

} // namespace keldra::test
