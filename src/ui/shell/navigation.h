#pragma once
// The navigation pieces of the main screen: sidebar items, bottom-bar destinations and pills.

#include "widgets/icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>
#include <QPixmap>
#include <QWidget>

namespace keldra {

// A rounded label: text in one colour over an optional fill and outline.
class Pill : public QWidget {
    Q_OBJECT
public:
    explicit Pill(QWidget *parent = nullptr);
    void set(const QString &text, const QColor &textColour, const QColor &fill, const QColor &outline);
    void setTextFont(const QFont &font);
    QString text() const { return _text; }
    QColor textColour() const { return _textColour; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    QColor _textColour, _fill, _outline;
    QFont _font;
    QPixmap _picture; // the pill as drawn at its size
};

// One entry of the wide sidebar; selected: accent text, a 2-px accent bar and a faint accent fill.
class SidebarItem : public QAbstractButton {
    Q_OBJECT
    // Read by the accessible interface: which entry is shown.
    Q_PROPERTY(bool selected READ isSelected)
public:
    SidebarItem(Glyph glyph, const QString &label, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    QSize sizeHint() const override { return {200, 42}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Glyph _glyph;
    bool _selected = false;
};

// One destination of the narrow bottom navigation: icon over an always shown label.
class BottomNavItem : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected)
public:
    BottomNavItem(Glyph glyph, const QString &label, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    QSize sizeHint() const override { return {72, 64}; }
    // Narrower than the hint when up to seven share a 360 px window: its label, or a least width.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Glyph _glyph;
    bool _selected = false;
};

} // namespace keldra
