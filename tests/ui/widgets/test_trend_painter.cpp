// The trend painter drawn into an image and into a device that records the texts it draws:
// range rule, grid labels, gaps, the lone sample, the end marker, the empty plot and the footer.
#include "widgets/trend_painter.h"

#include "shell/theme.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>

#include <gtest/gtest.h>

#include <cmath>

using namespace keldra;
using namespace Qt::StringLiterals;

namespace {

constexpr int W = 400;
constexpr int H = 140;
const QColor background(0, 0, 0);

// Samples 3 s apart from a fixed start; nullopt is a gap.
QList<TrendSample> samples(const QList<std::optional<double>> &room, const QList<std::optional<double>> &coil = {}) {
    const QDateTime start(QDate(2024, 5, 6), QTime(10, 0));
    QList<TrendSample> out;
    for (qsizetype i = 0; i < std::max(room.size(), coil.size()); ++i)
        out.append(
            {i < coil.size() ? coil[i] : std::nullopt, i < room.size() ? room[i] : std::nullopt, start.addSecs(3 * i)});
    return out;
}

TrendStyle style() { return {uiFont(9), uiFont(12)}; }

QImage render(const QList<TrendSample> &s, double tempScale = 0.1) {
    QImage image(W, H, QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    paintTrend(painter, QRectF(0, 0, W, H), s, tempScale, style());
    return image;
}

double x(qsizetype i, qsizetype n) { return trendLabelMargin + double(i) * (W - trendLabelMargin) / double(n - 1); }
double y(double v, const TrendRange &r) { return H * (1 - (v - r.lo) / (r.hi - r.lo)); }
// The pixel row that a 2.2-px line at that height covers completely.
int row(double v, const TrendRange &r) { return int(std::floor(y(v, r))); }

// Near the colour: the series are drawn antialiased, so allow some blending.
bool near(QColor got, const QColor &want, int tolerance = 60) {
    return std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
               std::abs(got.blue() - want.blue()) <=
           tolerance;
}

bool isBackground(const QImage &image, int px, int py) {
    const QColor c = image.pixelColor(px, py);
    return c.red() + c.green() + c.blue() < 12;
}

// Records the texts a painter draws and where (top and bottom of the line box).
class TextRecorder : public QPaintDevice {
public:
    struct Text {
        QString text;
        QPointF baseline;
        double top, bottom;
    };

    QPaintEngine *paintEngine() const override { return &_engine; }
    const QList<Text> &texts() const { return _engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return W;
        case PdmHeight:
            return H;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &changed) override {
            if (changed.state() & DirtyTransform)
                transform = changed.transform();
        }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath &) override {}
        void drawTextItem(const QPointF &p, const QTextItem &item) override {
            const QPointF at = transform.map(p);
            const QFontMetricsF metrics(item.font());
            texts.append({item.text(), at, at.y() - metrics.ascent(), at.y() + metrics.descent()});
        }
        Type type() const override { return User; }

        QTransform transform;
        QList<TextRecorder::Text> texts;
    };
    mutable Engine _engine;
};

QList<TextRecorder::Text> drawnTexts(const QList<TrendSample> &s, double tempScale = 0.1) {
    TextRecorder recorder;
    {
        QPainter painter(&recorder);
        paintTrend(painter, QRectF(0, 0, W, H), s, tempScale, style());
    }
    return recorder.texts();
}

QStringList textsOf(const QList<TextRecorder::Text> &texts) {
    QStringList out;
    for (const auto &t : texts)
        out << t.text;
    return out;
}

// --- The range and its labels -------------------------------------------------------------------

TEST(TrendRange, widensASpreadOrCentresANarrowOne) {
    struct Case {
        const char *name;
        QList<std::optional<double>> room, coil;
        std::optional<TrendRange> range;
    };
    const QList<Case> cases{
        {"all equal", {4.0, 4.0, 4.0}, {}, TrendRange{3.0, 5.0}},
        {"10 to 20", {10.0, 20.0}, {15.0}, TrendRange{9.0, 21.0}},
        {"both series count", {10.0}, {20.0}, TrendRange{9.0, 21.0}},
        {"spread just below 2", {4.0, 5.9}, {}, TrendRange{3.95, 5.95}},
        {"spread of exactly 2", {4.0, 6.0}, {}, TrendRange{3.8, 6.2}},
        {"coil only", {}, {-20.0, -20.0}, TrendRange{-21.0, -19.0}},
        {"gaps only", {std::nullopt, std::nullopt}, {}, std::nullopt},
        {"no samples", {}, {}, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto got = trendRange(samples(c.room, c.coil));
        ASSERT_EQ(got.has_value(), c.range.has_value()) << c.name;
        if (!got)
            continue;
        EXPECT_NEAR(got->lo, c.range->lo, 1e-9) << c.name;
        EXPECT_NEAR(got->hi, c.range->hi, 1e-9) << c.name;
    }
}

TEST(TrendGridLabels, readTopDownAtTheResolution) {
    EXPECT_EQ(trendGridLabels(samples({4.0, 4.0}), 0.1), (QStringList{u"5.0"_s, u"4.0"_s, u"3.0"_s}));
    EXPECT_EQ(trendGridLabels(samples({10.0, 20.0}), 1.0), (QStringList{u"21"_s, u"15"_s, u"9"_s}));
    // A middle a hair under zero reads 0.0, not -0.0; halves round away from zero.
    EXPECT_EQ(trendGridLabels(samples({-1.01, 0.97}), 0.1), (QStringList{u"1.0"_s, u"0.0"_s, u"-1.0"_s}));
    EXPECT_EQ(trendGridLabel(-2.5, 1.0), u"-3"_s);
    EXPECT_EQ(trendGridLabel(2.5, 1.0), u"3"_s);
    EXPECT_TRUE(trendGridLabels(samples({std::nullopt}), 0.1).isEmpty());
}

TEST(TrendFooter, spanInSecondsThenMinutes) {
    const QList<QPair<qint64, QString>> spans{{0, u"0 s"_s},     {45, u"45 s"_s},   {119, u"119 s"_s},
                                              {120, u"2 min"_s}, {150, u"3 min"_s}, {1797, u"30 min"_s}};
    for (const auto &[seconds, text] : spans)
        EXPECT_EQ(trendSpanText(seconds), text) << seconds;

    EXPECT_EQ(trendFooterText(samples({4.0})), QString());
    EXPECT_EQ(trendFooterText(samples({4.0, 4.1})), u"Last 3 s · 2 samples"_s);
    QList<TrendSample> sixteen = samples(QList<std::optional<double>>(16, 4.0));
    sixteen.last().t = sixteen.first().t.addMSecs(45'900); // whole seconds, cut
    EXPECT_EQ(trendFooterText(sixteen), u"Last 45 s · 16 samples"_s);
    EXPECT_EQ(trendFooterText(samples(QList<std::optional<double>>(600, 4.0))), u"Last 30 min · 600 samples"_s);
    // Gap samples count as samples.
    EXPECT_EQ(trendFooterText(samples({4.0, std::nullopt, std::nullopt})), u"Last 6 s · 3 samples"_s);
}

// --- What is drawn -------------------------------------------------------------------------------

TEST(TrendPainter, fewerThanTwoSamplesShowOnlyTheCollectingText) {
    for (const auto &s : {samples({}), samples({4.0})}) {
        EXPECT_EQ(textsOf(drawnTexts(s)), QStringList{u"Collecting data…"_s});
        const QImage image = render(s);
        // No series: nothing in the accent colour anywhere.
        for (int px = 0; px < W; px += 3)
            for (int py = 0; py < H; py += 3)
                ASSERT_FALSE(near(image.pixelColor(px, py), probeColor(0), 40)) << px << "," << py;
    }
}

TEST(TrendPainter, equalValuesDrawOneLineAcrossTheMiddleWithLabelsInside) {
    const auto s = samples({4.0, 4.0});
    const QImage image = render(s);
    const TrendRange r{3.0, 5.0};
    const int lineY = qRound(y(4.0, r));
    EXPECT_EQ(lineY, H / 2);
    for (int px : {60, 150, 250, 380})
        EXPECT_TRUE(near(image.pixelColor(px, lineY), probeColor(0))) << px;
    // The area under the room line is tinted, above it is not.
    EXPECT_FALSE(isBackground(image, 200, lineY + 20));
    EXPECT_TRUE(isBackground(image, 200, lineY - 20));
    // Nothing of the series in the label margin (the first point sits on its edge).
    EXPECT_TRUE(isBackground(image, 20, lineY + 20));

    const auto texts = drawnTexts(s);
    EXPECT_EQ(textsOf(texts), (QStringList{u"5.0"_s, u"4.0"_s, u"3.0"_s}));
    for (const auto &t : texts) {
        EXPECT_GE(t.top, -0.5) << t.text.toStdString();
        EXPECT_LE(t.bottom, H + 0.5) << t.text.toStdString();
        EXPECT_LT(t.baseline.x(), trendLabelMargin) << t.text.toStdString();
    }
    // The middle label is centred on its line.
    EXPECT_NEAR((texts[1].top + texts[1].bottom) / 2, H / 2.0, 2.0);
}

TEST(TrendPainter, aGapBreaksBothLines) {
    // Room 4 and coil 2 with one gap sample in the middle.
    const auto s = samples({4.0, 4.0, std::nullopt, 4.0, 4.0}, {2.0, 2.0, std::nullopt, 2.0, 2.0});
    const TrendRange r = *trendRange(s);
    const QImage image = render(s);
    const int roomY = row(4.0, r);
    const int coilY = row(2.0, r);
    const int inRun = qRound((x(0, 5) + x(1, 5)) / 2);
    const int inGap = qRound((x(1, 5) + x(3, 5)) / 2); // between the last point before and the first after
    EXPECT_TRUE(near(image.pixelColor(inRun, roomY), probeColor(0))) << "room line";
    EXPECT_TRUE(near(image.pixelColor(inRun, coilY), probeColor(1))) << "coil line";
    EXPECT_TRUE(isBackground(image, inGap, roomY)) << "room line across the gap";
    EXPECT_TRUE(isBackground(image, inGap, coilY)) << "coil line across the gap";
    // The fill stops with its segment too.
    EXPECT_TRUE(isBackground(image, inGap, (roomY + H) / 2 + 7));
}

TEST(TrendPainter, aLoneSampleBetweenGapsDrawsNoLineAndAMarkerOnlyWhenLast) {
    const TrendRange r{2.8, 5.2}; // values 3…5; the lone 4.5 lies off the grid lines
    // A lone 4.5 in the middle: no line to it, no marker (the marker is at the last value, 5.0).
    {
        const auto s = samples({3.0, 3.0, std::nullopt, 4.5, std::nullopt, 5.0, 5.0});
        ASSERT_EQ(*trendRange(s), r);
        const QImage image = render(s);
        const int lx = qRound(x(3, 7));
        const int ly = row(4.5, r);
        for (int dx : {-20, -8, 0, 8, 20})
            EXPECT_TRUE(isBackground(image, lx + dx, ly)) << dx;
        // The last run ends in the marker.
        EXPECT_TRUE(near(image.pixelColor(W - 2, row(5.0, r)), probeColor(0), 90));
    }
    // The lone sample is the last value: it carries the marker, still with no line to it.
    {
        const auto s = samples({3.0, 5.0, std::nullopt, 4.5, std::nullopt});
        ASSERT_EQ(*trendRange(s), r);
        const QImage image = render(s);
        const int lx = qRound(x(3, 5));
        const int ly = row(4.5, r);
        EXPECT_TRUE(near(image.pixelColor(lx, ly), probeColor(0), 90)) << "marker";
        EXPECT_FALSE(isBackground(image, lx + 6, ly)) << "halo";
        EXPECT_TRUE(isBackground(image, lx - 20, ly)) << "no line before";
        EXPECT_TRUE(isBackground(image, lx + 20, ly)) << "no line after";
    }
}

TEST(TrendPainter, gapsOnlyDrawAnEmptyPlot) {
    const auto s = samples({std::nullopt, std::nullopt, std::nullopt});
    EXPECT_TRUE(drawnTexts(s).isEmpty());
    const QImage image = render(s);
    for (int px = 0; px < W; px += 4)
        for (int py = 0; py < H; py += 4)
            ASSERT_TRUE(isBackground(image, px, py)) << px << "," << py;
}

TEST(TrendPainter, wholeDegreeLabelsAtResolutionOne) {
    EXPECT_EQ(textsOf(drawnTexts(samples({10.0, 20.0}), 1.0)), (QStringList{u"21"_s, u"15"_s, u"9"_s}));
    // The top and bottom labels sit on their lines' edges but stay inside the plot.
    const auto texts = drawnTexts(samples({10.0, 20.0}), 1.0);
    EXPECT_NEAR(texts[0].top, 0, 1.0);
    EXPECT_NEAR(texts[2].bottom, H, 1.5);
}

} // namespace
