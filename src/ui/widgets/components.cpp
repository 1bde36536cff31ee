#include "widgets/components.h"

#include "shell/theme.h"
#include "widgets/page_scroll_area.h"

#include <QScrollArea>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

namespace keldra {

namespace {

void paintSurface(QWidget *widget, qreal radius, const QBrush &fill) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(colors::line(), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
}

} // namespace

QLabel *makeLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    setLabelColour(label, colour);
    return label;
}

void setLabelColour(QLabel *label, const QColor &colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    label->setPalette(p);
}

SectionCard::SectionCard(const QString &title, QWidget *content, QWidget *action, QWidget *parent)
    : QFrame(parent), _title(title) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(18, 14, 18, 18);
    outer->setSpacing(12);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    auto *titleLabel = makeLabel(title.toUpper(), uiFont(11, QFont::Bold, 1.4), colors::muted(), this);
    titleLabel->setObjectName(QStringLiteral("sectionTitle"));
    titleLabel->setMinimumHeight(24);
    titleRow->addWidget(titleLabel);
    titleRow->addStretch(1);
    if (action)
        titleRow->addWidget(action);
    outer->addLayout(titleRow);
    _body = new QVBoxLayout;
    _body->setContentsMargins(0, 0, 0, 0);
    _body->setSpacing(10);
    outer->addLayout(_body);
    if (content)
        _body->addWidget(content);
}

void SectionCard::paintEvent(QPaintEvent *) {
    paintSurface(this, 16, colors::card());
}

KvRow::KvRow(const QString &label, const QString &value, std::optional<QColor> colour, QWidget *parent)
    : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    _label = makeLabel(label, uiFont(13), colors::grey(), this);
    _value = makeLabel(value, uiFont(13, QFont::DemiBold), colour.value_or(colors::text()), this);
    _value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long label (an alarm's name) wraps: the row never asks for more than the narrowest window has.
    _label->setWordWrap(true);
    row->addWidget(_label, 1);
    row->addWidget(_value);
}

void KvRow::setValue(const QString &value, std::optional<QColor> colour) {
    _value->setText(value);
    setLabelColour(_value, colour.value_or(colors::text()));
}

CryoLabel::CryoLabel(const QString &text, QWidget *parent) : QLabel(text.toUpper(), parent) {
    setFont(uiFont(10.5, QFont::DemiBold, 1.2));
    setLabelColour(this, colors::muted());
}

CryoPanel::CryoPanel(QWidget *content, int spacing, bool raised, QWidget *parent) : QFrame(parent), _raised(raised) {
    _body = new QVBoxLayout(this);
    _body->setContentsMargins(spacing, spacing, spacing, spacing);
    _body->setSpacing(10);
    if (content)
        _body->addWidget(content);
}

void CryoPanel::paintEvent(QPaintEvent *) {
    if (!_raised) {
        paintSurface(this, 14, colors::card());
        return;
    }
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, colors::raisedTop());
    gradient.setColorAt(1, colors::card());
    paintSurface(this, 14, gradient);
}

namespace {

// The logo shows on the sidebar and the connection page at start and on the about page later.
// Only the scaled copies are kept: the file's full size would hold most of a megabyte for as long
// as the window is open.
QPixmap logoPixmap(int height, qreal ratio) {
    // Never destroyed: pixmaps must not outlive the application object, which statics would.
    static auto &scaled = *new QHash<int, QPixmap>;
    const int pixels = qRound(height * ratio);
    if (const auto found = scaled.constFind(pixels); found != scaled.cend())
        return *found;
    // The sizes the start shows (the sidebar's and the connection page's, at twice the density)
    // have copies of their own, decoded as they are; other sizes are scaled from the small copy
    // (108 pixels high, the largest size shown at twice the density), or from the full file.
    QString path = assetPath(QStringLiteral("brand/zo_viziru_logo_%1.png").arg(pixels));
    if (path.isEmpty() && pixels <= 108)
        path = assetPath(QStringLiteral("brand/zo_viziru_logo_small.png"));
    if (path.isEmpty())
        path = assetPath(QStringLiteral("brand/zo_viziru_logo.png"));
    QImage image;
    if (!path.isEmpty()) {
        // Read as the PNG it is: left to guess, the reader loads every image-format plugin first.
        QImageReader reader(path, "png");
        reader.setAutoDetectImageFormat(false);
        image = reader.read();
    }
    QPixmap pixmap;
    if (!image.isNull()) {
        pixmap = QPixmap::fromImage(image.height() == pixels ? image
                                                             : image.scaledToHeight(pixels, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
    }
    scaled.insert(pixels, pixmap);
    return pixmap;
}

} // namespace

ZoViziruMark::ZoViziruMark(int height, QWidget *parent) : QLabel(parent) {
    // Scaled at twice the size so that the logo stays sharp on high-density screens.
    const QPixmap scaled = logoPixmap(height, 2.0);
    if (scaled.isNull()) {
        hide();
        return;
    }
    _loaded = true;
    setPixmap(scaled);
    setFixedHeight(height);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

PageColumn centredPageColumn(QWidget *page, int maxWidth, const QMargins &margins, int spacing) {
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new PageScrollArea(page);
    outer->addWidget(scroll);
    auto *viewport = new QWidget;
    auto *centre = new QHBoxLayout(viewport);
    centre->setContentsMargins(margins);
    auto *content = new QWidget(viewport);
    content->setMaximumWidth(maxWidth);
    centre->addWidget(content, 1);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    scroll->setBody(viewport, content);
    return {scroll, content, column};
}

} // namespace keldra
