#pragma once
// Small painted pieces of the controller pages: a label that cuts its text with an ellipsis,
// a figure that shrinks to fit its width, a busy indicator and an on/off switch.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

class QTimer;

namespace keldra {

// One line, cut with "…" when it does not fit. text() and the accessibility interface keep the
// whole text, and while it is cut so does the tooltip (unless one was set of its own).
class OneLineLabel : public QLabel {
    Q_OBJECT
public:
    explicit OneLineLabel(const QString &text = QString(), QWidget *parent = nullptr);
    // Hides QLabel::setText to keep the tooltip in step; set the text through this class.
    void setText(const QString &text);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // The text as painted now.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _syncToolTip();
    bool _ownToolTip = false; // the tooltip is the cut text's, set here

    // Measuring and cutting a text shapes it: done once per text, width and font, not per paint
    // and layout pass (the parameter tables repaint on every poll).
    mutable QString _hintText;
    mutable int _hintWidth = -1;
    mutable int _minimumWidth = -1;
    mutable QString _cutFrom;
    mutable int _cutWidth = -1;
    mutable QString _cut;
};

// A large figure on one line, shrunk to fit its width, in a colour or a left-to-right gradient,
// optionally followed by a small unit that sits on the figure's baseline.
class FitFigure : public QWidget {
    Q_OBJECT
public:
    explicit FitFigure(const QFont &font, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return _text; }
    void setColour(const QColor &colour);
    void setGradient(const QColor &from, const QColor &to);
    // Shown gap px to the right of the figure.
    void setUnit(const QString &unit, const QFont &font, const QColor &colour, int gap);
    void setAlignment(Qt::Alignment alignment) { _alignment = alignment; }
    // The point size the figure is painted at now (smaller than the font's when shrunk).
    double shownPixelSize() const;
    // Figures shown side by side as one row (this one among them): all are painted at the size
    // the tightest of them fits, so that a row of captions or values reads as one.
    void shareSizeWith(const QList<FitFigure *> &row);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The size this figure's own text fits its width at.
    double _fittedPixelSize() const;

    QFont _font;
    QString _text;
    QList<FitFigure *> _row;
    QColor _from, _to;
    QString _unit;
    QFont _unitFont;
    QColor _unitColour;
    int _unitGap = 0;
    Qt::Alignment _alignment = Qt::AlignLeft;
};

// A small turning arc for work under way; it turns only while shown.
class ProgressArc : public QWidget {
    Q_OBJECT
public:
    explicit ProgressArc(int size, const QColor &colour, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {_size, _size}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int _size;
    QColor _colour;
    int _angle = 0;
    QTimer *_timer;
};

// An on/off switch that shows a state it is given. Pressing it (mouse, Space or Enter) asks for
// the other state through toggleRequested; it does not change by itself.
class CoilSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit CoilSwitch(QWidget *parent = nullptr);
    void setState(bool on);
    bool state() const { return isChecked(); }
    QSize sizeHint() const override { return {46, 26}; }

Q_SIGNALS:
    void toggleRequested(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace keldra
