#pragma once
// The lines of the comparison page and the column header above them. Both place their cells
// with the same column geometry, so the header stays aligned with every line at any width.

#include "config/config_service.h"

#include <QCheckBox>
#include <QLabel>
#include <QRect>
#include <QWidget>

namespace keldra {

// Where the cells of a line go: an optional check-box column, "PARAMETER" (wide), "CURRENT" and
// "PDF" (equal, narrower) and "STATUS" (fixed).
// Narrow windows get tighter gaps and a larger share for the values, so that a value with its
// unit still fits.
struct ComparisonColumns {
    static constexpr int narrow = 560;
    QRect check, parameter, current, file, status;
    int padding = 12; // left and right inside a line

    static ComparisonColumns place(int width, int height, bool withCheck);
};

// A label that shows as much of its text as fits and an ellipsis; its whole text stays its text
// (and so what screen readers hear). Its width comes from the layout, not from the text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text = QString(), QWidget *parent = nullptr);
    // Up to this many lines, broken between words; the last one ends in the ellipsis.
    void setMaxLines(int lines);
    // How many lines the text takes at that width (at most the maximum).
    int linesAt(int width) const;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    bool isElided() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _maxLines = 1;
};

// The check box of a line, drawn to stand out on the dark surface: an outlined square, filled
// with the accent and a tick when checked, faint when the line cannot be written. Still a real
// check box to the keyboard and to screen readers.
class LineCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit LineCheckBox(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {24, 24}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

// The summary above the list: the chips on the left and a text button on the right, on one
// line while they fit beside each other, the button on a line of its own under the chips in a
// narrow window.
class ComparisonSummary : public QWidget {
    Q_OBJECT
public:
    explicit ComparisonSummary(QWidget *parent = nullptr);
    // Children of this widget, placed in the order given; the button goes last.
    void setItems(QList<QWidget *> chips, QWidget *button);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    int _chipsWidth() const;
    int _lineHeight() const;
    bool _oneLine(int width) const;
    void _place();

    QList<QWidget *> _chips;
    QWidget *_button = nullptr;
};

class ComparisonHeader : public QWidget {
    Q_OBJECT
public:
    ComparisonHeader(bool withCheck, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool _withCheck;
    QLabel *_parameter;
    QLabel *_current;
    QLabel *_file;
    QLabel *_status;
    QLabel *_note = nullptr;
};

// One line of the comparison: (check box), code and name over the label, the device's value,
// the file's value and the state. A changed line has a faint warm amber background.
class ComparisonLine : public QWidget {
    Q_OBJECT
public:
    // rawFileValues: the file is of the older foreign layout, whose values are raw register
    // counts; they are shown without the device's unit, which belongs to engineering values.
    ComparisonLine(const ConfigDiff &diff, bool withCheck, bool rawFileValues = false, QWidget *parent = nullptr);

    const ConfigDiff &diff() const { return _diff; }
    // Only when the page was opened to write; enabled only for applicable lines.
    QCheckBox *checkBox() const { return _check; }
    QString currentText() const;
    QString fileText() const;
    QString statusText() const;
    // Why the line cannot be written, shown under it; empty when nothing stands in the way.
    QString noteText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ConfigDiff _diff;
    QCheckBox *_check = nullptr;
    QLabel *_code = nullptr;
    ElidedLabel *_name;
    ElidedLabel *_label;
    QLabel *_current;
    QLabel *_file;
    QLabel *_status;
    QLabel *_note = nullptr;
};

// A value with its unit ("4.0 °C"); an option label or "—" stays alone.
QString valueWithUnit(const QString &value, const QString &unit);

} // namespace keldra
