// The controller Home tab against keldra-sim: both arrangements fill in after the first poll of
// every model, the trend grows by one sample per cycle, a raised fault shows within one poll,
// the relay displays update in place, and a screen reader can read every figure.
#include "bus/dashboard_alarms.h"
#include "coro_test.h"
#include "pages/controller/controller_display.h"
#include "pages/controller/controller_home_page.h"
#include "pages/controller/controller_widgets.h"
#include "pages/controller/cryo_alarm_list.h"
#include "pages/controller/cryo_hero.h"
#include "pages/controller/cryo_overview.h"
#include "pages/controller/cryo_param_table.h"
#include "pages/controller/cryo_relay_grid.h"
#include "shell/home_screen.h"
#include "shell/navigation.h"
#include "shell/theme.h"
#include "sim_process.h"
#include "ui_fixture.h"
#include "widgets/relay_strip.h"
#include "widgets/trend_chart.h"

#include <QAccessible>
#include <QAbstractScrollArea>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSet>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::spinUntil;

namespace {

// Every name and description a screen reader finds under the widget (shown parts only).
QStringList spokenTexts(QWidget *root) {
    QStringList out;
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *iface) {
        if (!iface || iface->state().invisible)
            return;
        const QString name = iface->text(QAccessible::Name);
        if (!name.isEmpty())
            out << name;
        const QString description = iface->text(QAccessible::Description);
        if (!description.isEmpty())
            out << description;
        for (int i = 0; i < iface->childCount(); ++i)
            walk(iface->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(root));
    return out;
}

// --- Relay displays --------------------------------------------------------------------------

// A one-line label remembers its measured and cut text: each must follow a new text, a new width
// and a new font, or the label shows a stale value.
TEST(OneLineLabel, cutTextAndSizeFollowTextWidthAndFont) {
    OneLineLabel label(u"Compressor discharge temperature"_s);
    // Made to take any width, it measures nothing for its hint; given a preferred width, its text.
    EXPECT_EQ(label.sizeHint().width(), label.minimumSizeHint().width());
    label.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    label.setFont(uiFont(14));
    label.resize(400, 24);
    EXPECT_EQ(label.shownText(), u"Compressor discharge temperature"_s);
    const int fullHint = label.sizeHint().width();
    label.resize(80, 24);
    EXPECT_TRUE(label.shownText().endsWith(u"…"_s)) << label.shownText().toStdString();
    label.setText(u"7.5"_s);
    EXPECT_EQ(label.shownText(), u"7.5"_s);
    EXPECT_LT(label.sizeHint().width(), fullHint);
    label.setText(u"Compressor discharge temperature"_s);
    const int hintAt14 = label.sizeHint().width();
    EXPECT_EQ(hintAt14, fullHint);
    label.setFont(uiFont(28));
    EXPECT_GT(label.sizeHint().width(), hintAt14);
    label.resize(400, 40);
    const QString atLargerFont = label.shownText();
    EXPECT_EQ(atLargerFont, QFontMetrics(uiFont(28)).elidedText(u"Compressor discharge temperature"_s, Qt::ElideRight,
                                                                 label.contentsRect().width()));
    // Painted where the paragraph form of drawText puts it: the text is on the label's picture.
    label.setText(u"ABC"_s);
    label.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QImage picture(label.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    label.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    QImage expected(label.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        QPainter painter(&expected);
        painter.setPen(label.palette().color(QPalette::Active, QPalette::WindowText));
        painter.setFont(label.font());
        painter.drawText(label.contentsRect(), int(Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine), u"ABC"_s);
    }
    EXPECT_EQ(picture, expected);
}

// A pill set to what it shows already is not drawn again; a new colour is.
TEST(Pill, drawsAgainOnlyWhenItsLookChanges) {
    Pill pill;
    pill.set(u"CONNECTED"_s, colors::okGreen(), withOpacity(colors::okGreen(), 0.08), colors::okGreen());
    pill.resize(pill.sizeHint());
    const QImage green = pill.grab().toImage();
    pill.set(u"CONNECTED"_s, colors::okGreen(), withOpacity(colors::okGreen(), 0.08), colors::okGreen());
    EXPECT_EQ(pill.grab().toImage(), green);
    pill.set(u"CONNECTED"_s, colors::alarmRed(), withOpacity(colors::alarmRed(), 0.08), colors::alarmRed());
    EXPECT_NE(pill.grab().toImage(), green);
    pill.set(u"CONNECTED"_s, colors::okGreen(), withOpacity(colors::okGreen(), 0.08), colors::okGreen());
    EXPECT_EQ(pill.grab().toImage(), green);
    pill.resize(pill.width() + 20, pill.height());
    EXPECT_EQ(pill.grab().toImage().size(), pill.size() * pill.devicePixelRatioF());
}

TEST(RelayStrip, updatesInPlaceAndAnimatesItsPills) {
    RelayStrip strip;
    strip.resize(420, 120);
    strip.show();
    strip.setRelays(relaysFor(u"Keldra 4410"_s, 0));
    const QList<RelayPill *> pills = strip.pills();
    ASSERT_EQ(pills.size(), 3);
    EXPECT_FALSE(pills[0]->isOn());
    EXPECT_EQ(pills[0]->progress(), 0.0);

    strip.setRelays(relaysFor(u"Keldra 4410"_s, 0b010)); // compressor on
    EXPECT_EQ(strip.pills(), pills) << "the same pills, not new ones";
    EXPECT_TRUE(pills[0]->isOn());
    EXPECT_TRUE(pills[0]->isAnimating());
    EXPECT_LT(pills[0]->progress(), 1.0);
    ASSERT_TRUE(spinUntil([&] { return !pills[0]->isAnimating(); }, std::chrono::milliseconds(1000)));
    EXPECT_EQ(pills[0]->progress(), 1.0);
    EXPECT_EQ(pills[0]->accessibleName(), u"ON"_s);
    EXPECT_TRUE(spokenTexts(&strip).contains(u"Compressor on"_s)) << spokenTexts(&strip).join(u" | "_s).toStdString();
    EXPECT_TRUE(spokenTexts(&strip).contains(u"Fan off"_s));

    // Another model brings its own outputs.
    strip.setRelays(relaysFor(u"RCX 1800T"_s, 0));
    EXPECT_EQ(strip.pills().size(), 6);
    // The RCX 1800T strip shows no tags (the grid numbers them, the strip does not).
    for (QLabel *tag : strip.findChildren<QLabel *>(u"relayTag"_s))
        EXPECT_TRUE(tag->text().isEmpty()) << tag->text().toStdString();
    EXPECT_GT(strip.heightForWidth(120), strip.heightForWidth(800)) << "narrow strips wrap";
}

// --- The Home tab against the simulator -----------------------------------------------------

class ControllerDashboardTest : public keldra::test::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        home = std::make_unique<HomeScreen>(*service, *bridges, nullptr);
        home->resize(1280, 800);
        home->show();
    }
    void TearDown() override {
        UiFixture::TearDown();
        home.reset();
    }

    bool start(const QString &model) {
        if (!sim.start({u"--model"_s, model}))
            return false;
        if (!keldra::test::runTask(service->connect(SerialDeviceInfo::desktop(sim.linkPath()))))
            return false;
        return spinUntil([&] { return service->dashboard().lastUpdate.has_value(); }, std::chrono::seconds(8));
    }

    // Waits until n more poll cycles have ended.
    bool cycles(int n) {
        int seen = 0;
        const auto connection = QObject::connect(service.get(), &ModbusService::pollCycleFinished, [&seen] { ++seen; });
        const bool ok = spinUntil([&] { return seen >= n; }, std::chrono::seconds(10));
        QObject::disconnect(connection);
        return ok;
    }

    ControllerHomePage *page() { return qobject_cast<ControllerHomePage *>(home->tabPage(PageKind::home)); }
    // Each arrangement as the window shows it at its width; the other waits off screen.
    NarrowDashboard *shownNarrow(ControllerHomePage *p) {
        home->resize(420, 860);
        return p->narrow();
    }
    CryoOverview *shownWide(ControllerHomePage *p) {
        home->resize(1280, 800);
        return p->overview();
    }

    keldra::test::SimProcess sim;
    std::unique_ptr<HomeScreen> home;
};

TEST_F(ControllerDashboardTest, everyModelFillsInAfterTheFirstCycle) {
    struct Case {
        QString model;
        QString heroCaption;
        QStringList tileCaptions;
        int relays;
    };
    const QList<Case> cases{
        {u"Keldra 4410"_s, u"ROOM TEMPERATURE"_s, {u"COIL"_s, u"SETPOINT"_s}, 3},
        {u"RCX 3050"_s, u"ROOM TEMPERATURE"_s, {u"COIL"_s, u"SETPOINT"_s}, 3},
        {u"RCX 1800T"_s, u"ROOM TEMPERATURE"_s, {u"COIL"_s, u"SETPOINT"_s}, 6},
        {u"TiQ 260"_s,
         u"CONTROL TEMPERATURE · PROBE 1"_s,
         {u"PROBE 1"_s, u"PROBE 2 · AFT"_s, u"PROBE 3"_s, u"PROBE 4"_s},
         3},
        {u"VM 140"_s,
         u"CONTROL TEMPERATURE · PROBE 1"_s,
         {u"PROBE 1"_s, u"PROBE 2 · AFT"_s, u"PROBE 3"_s, u"COMPRESSOR"_s},
         6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model.toStdString());
        ASSERT_TRUE(start(c.model)) << service->status().toStdString() << sim.errorText().toStdString();
        ASSERT_EQ(service->dashboard().model, c.model);
        ControllerHomePage *p = page();
        ASSERT_TRUE(p);
        const DashboardData &d = service->dashboard();

        NarrowDashboard *narrow = shownNarrow(p);
        EXPECT_EQ(narrow->heroCaption(), c.heroCaption);
        ASSERT_TRUE(d.roomTemp.has_value());
        EXPECT_EQ(narrow->heroFigure(), service->fmtTemp(d.roomTemp));
        QStringList captions;
        for (StatTile *tile : narrow->tiles()) {
            captions << tile->caption();
            EXPECT_FALSE(tile->value().isEmpty()) << tile->caption().toStdString();
        }
        EXPECT_EQ(captions, c.tileCaptions);
        EXPECT_EQ(narrow->relayStrip()->relays(), relaysFor(c.model, d.relayBits));

        CryoOverview *wide = shownWide(p);
        EXPECT_EQ(wide->hero()->figure(), tempNumberAt(d.roomTemp, d.tempScale));
        const auto columns = wide->hero()->columns();
        ASSERT_EQ(columns.size(), 4);
        EXPECT_EQ(columns[0].second, service->fmtTemp(shownSetpoint(d)));
        EXPECT_NE(columns[0].second, u"--"_s);
        EXPECT_EQ(columns[3].second, u"0.1 °C"_s);
        EXPECT_EQ(wide->relayGrid()->tiles().size(), c.relays);
        EXPECT_EQ(wide->alarmList()->entries().size(), activeAlarmCodes(d).size());
        EXPECT_EQ(wide->paramTable()->placeholder(), u"Read the parameters to see them here"_s);

        keldra::test::runTask(service->disconnect());
        sim.stop();
    }
}

TEST_F(ControllerDashboardTest, theTrendGrowsByOneSamplePerCycle) {
    ASSERT_TRUE(start(u"Keldra 4410"_s));
    ControllerHomePage *p = page();
    ASSERT_TRUE(p && p->isWide());
    const qsizetype before = service->trend().size();
    ASSERT_TRUE(cycles(3));
    const qsizetype after = service->trend().size();
    EXPECT_EQ(after, before + 3);
    for (TrendChart *chart : {shownNarrow(p)->trend(), shownWide(p)->hero()->trend()})
        EXPECT_TRUE(chart->footerText().endsWith(u" · %1 samples"_s.arg(after))) << chart->footerText().toStdString();
}

TEST_F(ControllerDashboardTest, aRaisedFaultShowsOnBothArrangementsWithinOnePoll) {
    ASSERT_TRUE(start(u"Keldra 4410"_s));
    ControllerHomePage *p = page();
    ASSERT_TRUE(shownWide(p)->alarmList()->showsNoAlarms());
    EXPECT_EQ(shownNarrow(p)->bannerText(), QString());

    EXPECT_EQ(sim.command(u"raise 21 4"_s), u"ok"_s); // door open
    EXPECT_EQ(sim.command(u"raise 22 0"_s), u"ok"_s); // auxiliary fault
    // The cycle under way may have read the words already; the next one must show them.
    ASSERT_TRUE(cycles(2));
    EXPECT_EQ(shownNarrow(p)->bannerText(), u"ACTIVE ALARMS: do, CF"_s);
    EXPECT_EQ(shownWide(p)->alarmList()->entries(),
              (QList<QPair<QString, QString>>{{u"do"_s, u"Door Open"_s}, {u"CF"_s, u"Auxiliary Fault"_s}}));
    EXPECT_FALSE(shownWide(p)->alarmList()->showsNoAlarms());

    EXPECT_EQ(sim.command(u"clear 21 4"_s), u"ok"_s);
    EXPECT_EQ(sim.command(u"clear 22 0"_s), u"ok"_s);
    ASSERT_TRUE(cycles(2));
    EXPECT_EQ(shownNarrow(p)->bannerText(), QString());
    EXPECT_TRUE(shownWide(p)->alarmList()->showsNoAlarms());
}

TEST_F(ControllerDashboardTest, everyTabUpdatesInPlace) {
    ASSERT_TRUE(start(u"VM 140"_s));
    EXPECT_EQ(sim.command(u"raise 21 9"_s), u"ok"_s);
    ASSERT_TRUE(cycles(2));
    // No widget of any controller tab is made or destroyed by the polls that follow.
    QList<QWidget *> pages;
    for (PageKind kind : {PageKind::home, PageKind::set, PageKind::alarms})
        pages << home->tabPage(kind);
    auto widgets = [&] {
        QSet<QWidget *> all;
        for (QWidget *p : pages)
            for (QWidget *w : p->findChildren<QWidget *>())
                all.insert(w);
        return all;
    };
    const QSet<QWidget *> before = widgets();
    ASSERT_TRUE(cycles(3));
    EXPECT_EQ(widgets(), before);
}

TEST_F(ControllerDashboardTest, theArrangementFollowsTheWindowWidth) {
    ASSERT_TRUE(start(u"Keldra 4410"_s));
    ControllerHomePage *p = page();
    const QList<QPair<int, bool>> widths{{1280, true}, {900, true}, {899, false}, {420, false}, {1000, true}};
    for (const auto &[width, wide] : widths) {
        home->resize(width, 800);
        keldra::test::spinFor(std::chrono::milliseconds(20));
        EXPECT_EQ(p->isWide(), wide) << width;
        EXPECT_EQ(p->isWide(), home->isWide()) << width;
    }
}

TEST_F(ControllerDashboardTest, aScreenReaderHearsTheFiguresTilesAndRelays) {
    ASSERT_TRUE(start(u"Keldra 4410"_s));
    ASSERT_TRUE(cycles(1)); // two samples: the trend has a description
    service->setContinuousRead(false);
    const DashboardData &d = service->dashboard();
    const QString room = spokenTemp(service->fmtTemp(d.roomTemp));
    const QString coil = spokenTemp(service->fmtTemp(d.coilTemp));
    const QList<RelayState> relays = relaysFor(d.model, d.relayBits);

    home->resize(420, 860);
    keldra::test::spinFor(std::chrono::milliseconds(20));
    QStringList narrow = spokenTexts(page()->narrow());
    EXPECT_TRUE(narrow.contains(u"Room temperature "_s + room)) << narrow.join(u" | "_s).toStdString();
    EXPECT_TRUE(narrow.contains(u"Coil "_s + coil)) << narrow.join(u" | "_s).toStdString();
    for (const RelayState &relay : relays)
        EXPECT_TRUE(narrow.contains(relaySpokenText(relay))) << relaySpokenText(relay).toStdString();
    EXPECT_TRUE(narrow.contains(u"Set point "_s + spokenTemp(service->fmtTemp(shownSetpoint(d)))));
    EXPECT_TRUE(narrow.contains(u"Export trend…"_s));
    EXPECT_TRUE(std::any_of(narrow.begin(), narrow.end(),
                            [](const QString &t) { return t.startsWith(u"Room "_s) && t.contains(u"samples"_s); }));

    home->resize(1280, 800);
    keldra::test::spinFor(std::chrono::milliseconds(20));
    const QStringList wide = spokenTexts(page()->overview());
    EXPECT_TRUE(wide.contains(u"Room temperature "_s + room)) << wide.join(u" | "_s).toStdString();
    EXPECT_TRUE(wide.contains(u"Coil "_s + coil));
    for (const RelayState &relay : relays)
        EXPECT_TRUE(wide.contains(relaySpokenText(relay))) << relaySpokenText(relay).toStdString();
}

TEST_F(ControllerDashboardTest, chillerCaptionsAndTheCompressorCurrentFollowTheController) {
    ASSERT_TRUE(start(u"VM 140"_s));
    ControllerHomePage *p = page();
    // Regulating on probe 2 is not a choice the caption knows: it names probe 1.
    EXPECT_EQ(sim.command(u"set holding 5 2"_s), u"ok"_s);
    EXPECT_EQ(sim.command(u"set holding 10 73"_s), u"ok"_s); // 7.3 A
    ASSERT_TRUE(cycles(2));
    EXPECT_EQ(shownNarrow(p)->heroCaption(), u"CONTROL TEMPERATURE · PROBE 1"_s);
    EXPECT_EQ(shownWide(p)->hero()->caption(), u"CONTROL · PROBE 1"_s);
    StatTile *compressor = shownNarrow(p)->tiles().last();
    EXPECT_EQ(compressor->value(), u"7.3 A"_s);

    // Once CT_SEL (register 149) has been read as 0, the current is not measured.
    EXPECT_EQ(sim.command(u"set holding 149 0"_s), u"ok"_s);
    const auto ctSel = service->registry().param(u"VM 140"_s, 149);
    ASSERT_TRUE(ctSel);
    EXPECT_EQ(keldra::test::runTask(service->readParam(*ctSel)), std::optional<double>(0.0));
    EXPECT_EQ(compressor->value(), u"Disabled"_s);

    EXPECT_EQ(sim.command(u"set holding 5 3"_s), u"ok"_s);
    ASSERT_TRUE(cycles(2));
    EXPECT_EQ(shownNarrow(p)->heroCaption(), u"CONTROL TEMPERATURE · PROBE 3"_s);
}

TEST_F(ControllerDashboardTest, theParamTableListsReadWritableParametersOnly) {
    ASSERT_TRUE(start(u"Keldra 4410"_s));
    CryoParamTable *table = page()->overview()->paramTable();
    EXPECT_TRUE(table->rows().isEmpty());
    // Read a dozen definitions, read-only ones among them.
    int readOnly = 0;
    for (const ParamDef &def : service->params().mid(0, 14)) {
        keldra::test::runTask(service->readParam(def));
        readOnly += def.writable ? 0 : 1;
    }
    const QList<QStringList> rows = table->rows();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_LE(rows.size(), CryoParamTable::maxRows);
    EXPECT_EQ(table->placeholder(), QString());
    QStringList expectedCodes;
    for (const ParamDef &def : service->params()) {
        if (expectedCodes.size() == CryoParamTable::maxRows)
            break;
        if (def.writable && service->cachedValue(def))
            expectedCodes << service->effective(def).code;
    }
    QStringList codes;
    for (const QStringList &row : rows) {
        codes << row[0];
        EXPECT_TRUE(row[2].startsWith(u"400"_s)) << row[2].toStdString(); // holding register numbers
        EXPECT_TRUE(row[2].contains(u" · "_s));
    }
    EXPECT_EQ(codes, expectedCodes);

    // A disconnect forgets the values: the table says what to do.
    keldra::test::runTask(service->disconnect());
    EXPECT_TRUE(table->rows().isEmpty());
    EXPECT_EQ(table->placeholder(), u"Connect to a controller to see its parameters"_s);
}

// Counts the moves and resizes of the widgets it watches, the heights each had while shown, and
// the repaints of the whole of it.
class GeometryWatch : public QObject {
public:
    explicit GeometryWatch(const QList<QWidget *> &widgets) {
        for (QWidget *widget : widgets)
            widget->installEventFilter(this);
    }
    QMap<QObject *, int> changes;
    QMap<QObject *, QSet<int>> shownHeights;
    QMap<QObject *, int> wholeRepaints;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            ++changes[watched];
        if (event->type() == QEvent::Paint &&
            static_cast<QPaintEvent *>(event)->region().boundingRect() == static_cast<QWidget *>(watched)->rect())
            ++wholeRepaints[watched];
        if (event->type() == QEvent::Resize && static_cast<QWidget *>(watched)->isVisible())
            shownHeights[watched].insert(static_cast<QResizeEvent *>(event)->size().height());
        return false;
    }
};

// The parameter table fills below the hero as a read-all brings values in. The page grows under
// it and nothing above moves, changes size or is repainted whole, nor does the page narrow when
// it comes to need its scroll bar: a page squeezed for a pass and sprung back, pushed sideways or
// repainted as it grows costs a whole page's painting (and flickers). Each row is placed once,
// not squeezed row by row as its neighbours appear.
TEST_F(ControllerDashboardTest, fillingTheParamTableMovesNothingAboveIt) {
    ASSERT_TRUE(start(u"VM 140"_s));
    CryoOverview *overview = page()->overview();
    ASSERT_TRUE(overview->isVisible());
    keldra::test::spinFor(std::chrono::milliseconds(50));
    auto *scroll = overview->findChild<QAbstractScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    CryoParamTable *table = overview->paramTable();
    ASSERT_TRUE(table->rows().isEmpty());
    EXPECT_FALSE(scroll->verticalScrollBar()->isEnabled()) << "nothing to scroll yet";
    const int viewportWidth = scroll->viewport()->width();
    QWidget *side = overview->findChild<QWidget *>(u"cryoSidePanel"_s);
    ASSERT_NE(side, nullptr);
    GeometryWatch above({overview->hero(), side});
    QList<QWidget *> rows;
    for (QWidget *child : table->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->isHidden() && child->findChildren<OneLineLabel *>().size() == 4)
            rows << child;
    ASSERT_EQ(rows.size(), CryoParamTable::maxRows);
    GeometryWatch placed(rows);

    keldra::test::runTask(service->readAllParams(), std::chrono::minutes(1));
    keldra::test::spinFor(std::chrono::milliseconds(50));
    ASSERT_EQ(table->rows().size(), CryoParamTable::maxRows);
    EXPECT_TRUE(above.changes.isEmpty()) << "hero " << above.changes.value(overview->hero()) << ", side panel "
                                         << above.changes.value(side);
    // Values change in the hero as they are read; the panel itself is not repainted as the page grows.
    EXPECT_TRUE(above.wholeRepaints.isEmpty()) << "hero " << above.wholeRepaints.value(overview->hero())
                                               << ", side panel " << above.wholeRepaints.value(side);
    EXPECT_EQ(scroll->viewport()->width(), viewportWidth);
    EXPECT_TRUE(scroll->verticalScrollBar()->isEnabled()) << "the filled page is taller than the window";
    for (QWidget *row : rows)
        EXPECT_EQ(placed.shownHeights.value(row), QSet<int>{row->height()}) << row->accessibleName().toStdString();
}

// A whole table's worth of values arrives in one reply of a read-all; laying out and painting
// every row in that one pass would hold the loop for milliseconds. The rows come in a few per
// pass, in order, and a table whose values are already known fills the same way.
TEST_F(ControllerDashboardTest, aFullTableFillsAFewRowsPerPass) {
    ASSERT_TRUE(start(u"VM 140"_s));
    keldra::test::runTask(service->readAllParams(), std::chrono::minutes(1));
    keldra::test::spinFor(std::chrono::milliseconds(50));
    const QList<QStringList> full = page()->overview()->paramTable()->rows();
    ASSERT_EQ(full.size(), CryoParamTable::maxRows);

    CryoParamTable table(*service);
    const QList<QStringList> first = table.rows();
    EXPECT_FALSE(first.isEmpty());
    EXPECT_LT(first.size(), full.size()) << "the whole table in one pass";
    EXPECT_EQ(first, full.mid(0, first.size()));
    EXPECT_EQ(table.placeholder(), QString());
    ASSERT_TRUE(spinUntil([&] { return table.rows().size() == CryoParamTable::maxRows; }));
    EXPECT_EQ(table.rows(), full);

    // Values forgotten at once: every row goes in the same pass.
    keldra::test::runTask(service->disconnect());
    EXPECT_TRUE(table.rows().isEmpty());
    EXPECT_EQ(table.placeholder(), u"Connect to a controller to see its parameters"_s);
}

} // namespace
