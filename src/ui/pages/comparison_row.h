#pragma once
// The lines of the comparison page and the column header above them. Both place their cells
// with the same column geometry, so the header stays aligned with every line at any width.

#include "config/config_service.h"

#include <QLabel>
#include <QRect>
#include <QWidget>

class QCheckBox;

namespace keldra {

// Where the cells of a line go: an optional check-box column, "PARAMETER" (wide), "CURRENT" and
// "PDF" (equal, narrower) and "STATUS" (fixed).
struct ComparisonColumns {
    static constexpr int checkWidth = 36;
    static constexpr int gap = 10;
    static constexpr int padding = 12; // left and right inside a line
    QRect check, parameter, current, file, status;

    static ComparisonColumns place(int width, int height, bool withCheck);
};

// A label that shows as much of its text as fits and an ellipsis; its whole text stays its text
// (and so what screen readers hear). Its width comes from the layout, not from the text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text = QString(), QWidget *parent = nullptr);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    bool isElided() const;

protected:
    void paintEvent(QPaintEvent *event) override;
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
};

// A value with its unit ("4.0 °C"); an option label or "—" stays alone.
QString valueWithUnit(const QString &value, const QString &unit);

} // namespace keldra
