// The channel copy card: its choices, its words, the confirmation, and copies against keldra-sim
// through a real pseudo-terminal (what lands on the device, a cancelled confirmation, read-only
// mode and a link lost in the middle).
#include "coro_test.h"
#include "pages/scanner/channel_copy_card.h"
#include "shell/theme.h"
#include "sim_process.h"
#include "ui_fixture.h"
#include "widgets/icons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::spinUntil;

namespace {

TEST(ChannelCopyTexts, buttonIntroAndConfirmation) {
    EXPECT_EQ(channelCopyButtonText(false, 0), u"Copy to 0 channels"_s);
    EXPECT_EQ(channelCopyButtonText(false, 1), u"Copy to 1 channel"_s);
    EXPECT_EQ(channelCopyButtonText(false, 7), u"Copy to 7 channels"_s);
    EXPECT_EQ(channelCopyButtonText(true, 7), u"Copying…"_s);
    EXPECT_EQ(channelCopyIntro(13), u"Writes the 13 settings of one channel onto the channels you pick. The process "
                                    "value and the clip status are readings, not settings, so they stay as they are."_s);
    EXPECT_EQ(channelCopyConfirmText(13, 1, {2, 4, 6}),
              u"The 13 writable parameters of channel 1 will be written over channels 2, 4 and 6, and whatever those "
              "channels hold now will be lost. The process value and the clip status are the instrument's own "
              "readings, so they are not copied."_s);
    EXPECT_EQ(channelCopyConfirmText(13, 3, {5}).left(61),
              u"The 13 writable parameters of channel 3 will be written over "_s);
}

class ChannelCopyCardTest : public keldra::test::UiFixture {
protected:
    // The card sits in a page, as on the channels tab.
    void SetUp() override {
        UiFixture::SetUp();
        host = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(host.get());
        card = new ChannelCopyCard(*service, host.get());
        column->addWidget(card);
        host->resize(640, 620);
    }
    void TearDown() override {
        UiFixture::TearDown();
        host.reset();
    }

    void connectTo(const QString &model) {
        ASSERT_TRUE(sim.start({u"--model"_s, model})) << sim.errorText().toStdString();
        ASSERT_TRUE(keldra::test::runTask(service->connect(SerialDeviceInfo::desktop(sim.linkPath()))))
            << service->status().toStdString();
        host->show();
    }
    int holding(int addr) {
        const QString reply = sim.command(u"get holding %1"_s.arg(addr));
        EXPECT_TRUE(reply.startsWith(u"ok "_s)) << reply.toStdString();
        return reply.mid(3).toInt();
    }
    int requests() {
        const QString reply = sim.command(u"stats"_s);
        const auto at = reply.indexOf(u"requests="_s);
        return reply.mid(at + 9).section(u' ', 0, 0).toInt();
    }
    // Whether the outcome's icon is that picture, in the outcome's colour.
    bool outcomeIconIs(Glyph glyph) {
        return card->outcomeIcon()->pixmap().toImage() == glyphPixmap(glyph, card->outcomeColour(), 20).toImage();
    }
    // The confirmation once it is on screen.
    QMessageBox *confirmation() {
        spinUntil([&] { return card->confirmation() && card->confirmation()->isVisible(); });
        return card->confirmation();
    }
    QAbstractButton *button(QMessageBox *box, const QString &text) {
        for (QAbstractButton *b : box->buttons())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    void tick(int channel) { card->targetBoxes()[channel - 1]->click(); }

    keldra::test::SimProcess sim;
    std::unique_ptr<QWidget> host;
    ChannelCopyCard *card = nullptr;
};

TEST_F(ChannelCopyCardTest, choosingTheSourceAndTheTargets) {
    host->show();
    EXPECT_FALSE(card->isVisible()); // the model is a controller until a scanner is chosen
    service->setModelOverride(u"KD-SCU-08"_s);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->source(), 1);
    EXPECT_EQ(card->settingCount(), 13);
    EXPECT_EQ(card->introLabel()->text(), channelCopyIntro(13));
    EXPECT_EQ(card->copyButton()->text(), u"Copy to 0 channels"_s);
    EXPECT_FALSE(card->clearAllButton()->isEnabled());
    EXPECT_EQ(card->targetBoxes()[0]->text(), u"CH1 · from"_s);
    EXPECT_FALSE(card->targetBoxes()[0]->isEnabled());

    tick(4);
    tick(6);
    EXPECT_EQ(card->targets(), (QList<int>{4, 6}));
    EXPECT_EQ(card->copyButton()->text(), u"Copy to 2 channels"_s);
    EXPECT_TRUE(card->clearAllButton()->isEnabled());

    // Channel 4 becomes the source: its tick goes, its box says so and cannot be ticked.
    card->sourceBox()->setCurrentIndex(3);
    Q_EMIT card->sourceBox()->activated(3);
    EXPECT_EQ(card->source(), 4);
    EXPECT_EQ(card->targets(), (QList<int>{6}));
    EXPECT_EQ(card->targetBoxes()[3]->text(), u"CH4 · from"_s);
    EXPECT_FALSE(card->targetBoxes()[3]->isChecked());
    EXPECT_FALSE(card->targetBoxes()[3]->isEnabled());
    EXPECT_EQ(card->targetBoxes()[0]->text(), u"CH1"_s);
    EXPECT_TRUE(card->targetBoxes()[0]->isEnabled());
    EXPECT_EQ(card->copyButton()->text(), u"Copy to 1 channel"_s);

    card->selectAllButton()->click();
    EXPECT_EQ(card->targets(), (QList<int>{1, 2, 3, 5, 6, 7, 8}));
    EXPECT_EQ(card->copyButton()->text(), u"Copy to 7 channels"_s);
    tick(2);
    EXPECT_EQ(card->targets(), (QList<int>{1, 3, 5, 6, 7, 8}));
    card->clearAllButton()->click();
    EXPECT_TRUE(card->targets().isEmpty());

    // Not connected: the copy cannot start and the card says what to do.
    tick(5);
    EXPECT_FALSE(card->copyButton()->isEnabled());
    EXPECT_TRUE(card->offlineLabel()->isVisible());
    EXPECT_EQ(card->offlineLabel()->text(), u"Connect to the scanner to copy."_s);
    card->requestCopy();
    EXPECT_EQ(card->confirmation(), nullptr);
}

TEST_F(ChannelCopyCardTest, aConfirmedCopyWritesTheTargetsAndReportsIt) {
    connectTo(u"KD-SCU-08"_s);
    service->setReadOnly(false);
    // Channel 1 is RTD 0.1 with a high alarm; 2 is a TC K input, 4 a 0-10 V input.
    const int a1Set = holding(77);
    ASSERT_EQ(holding(5), 0);
    ASSERT_EQ(holding(6), 3);
    ASSERT_EQ(holding(8), 11);
    tick(2);
    tick(4);
    EXPECT_FALSE(card->offlineLabel()->isVisible());
    ASSERT_TRUE(card->copyButton()->isEnabled());
    card->copyButton()->setFocus();
    QTest::keyClick(card->copyButton(), Qt::Key_Return);

    QMessageBox *box = confirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), u"Overwrite these channels?"_s);
    EXPECT_EQ(box->text(), channelCopyConfirmText(13, 1, {2, 4}));
    EXPECT_EQ(box->defaultButton(), button(box, u"Cancel"_s));
    ASSERT_NE(button(box, u"Copy"_s), nullptr);
    button(box, u"Copy"_s)->click();

    EXPECT_TRUE(card->isBusy());
    EXPECT_EQ(card->copyButton()->text(), u"Copying…"_s);
    EXPECT_FALSE(card->copyButton()->isEnabled());
    EXPECT_FALSE(card->sourceBox()->isEnabled());
    EXPECT_FALSE(card->targetBoxes()[2]->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !card->isBusy(); }, std::chrono::seconds(20)));

    ASSERT_TRUE(card->report().has_value()) << card->error().value_or(QString()).toStdString();
    EXPECT_TRUE(card->report()->ok()) << card->report()->summary().toStdString();
    EXPECT_EQ(card->outcomeLabel()->text(), u"Copied 13 parameters from channel 1 to channels 2 and 4."_s);
    EXPECT_EQ(card->outcomeColour(), colors::okGreen());
    EXPECT_TRUE(outcomeIconIs(Glyph::check));
    EXPECT_EQ(card->copyButton()->text(), u"Copy to 2 channels"_s);
    // What the device holds now.
    for (int target : {2, 4}) {
        EXPECT_EQ(holding(5 + target - 1), 0) << target;     // input type
        // RTD 0.1 fixes the resolution: the register is left as it is, the decimals follow the type.
        EXPECT_EQ(service->dashboard().channels[target - 1].effectiveResolution(), 1) << target;
        EXPECT_EQ(holding(77 + target - 1), a1Set) << target; // alarm-1 set point
        EXPECT_EQ(holding(109 + target - 1), holding(109)) << target;
    }
    EXPECT_EQ(holding(7), 10); // channel 3 untouched

    // A new choice clears the report.
    tick(3);
    EXPECT_FALSE(card->report().has_value());
    EXPECT_FALSE(card->outcomeLabel()->isVisible());
}

TEST_F(ChannelCopyCardTest, cancellingTheConfirmationSendsNothing) {
    connectTo(u"KD-SCV-08"_s);
    service->setReadOnly(false);
    service->setContinuousRead(false); // so that the request count is the card's alone
    keldra::test::spinFor(std::chrono::milliseconds(200));
    tick(3);
    const int before = requests();
    card->copyButton()->click();
    QMessageBox *box = confirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(card->copyButton()->isEnabled()); // one confirmation at a time
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return card->confirmation() == nullptr; }));
    keldra::test::spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(requests(), before);
    EXPECT_FALSE(card->isBusy());
    EXPECT_FALSE(card->report().has_value());
    EXPECT_FALSE(card->error().has_value());
    EXPECT_TRUE(card->copyButton()->isEnabled());
}

TEST_F(ChannelCopyCardTest, readOnlyModeIsReportedWithoutAskingOrWriting) {
    connectTo(u"KD-SCU-08"_s);
    ASSERT_TRUE(service->readOnly()); // on at every start
    tick(2);
    card->copyButton()->click();
    EXPECT_EQ(card->confirmation(), nullptr);
    ASSERT_TRUE(card->error().has_value());
    EXPECT_EQ(card->outcomeLabel()->text(), u"Read-only mode is on — enable writes in Settings first"_s);
    EXPECT_EQ(card->outcomeColour(), colors::alarmRed());
    // An error, not a warning: the stop sign, named so for a screen reader.
    EXPECT_TRUE(outcomeIconIs(Glyph::error));
    EXPECT_FALSE(outcomeIconIs(Glyph::warning));
    EXPECT_EQ(card->outcomeIcon()->accessibleName(), u"Error"_s);
    EXPECT_TRUE(card->outcomeLabel()->isVisible());
    EXPECT_EQ(holding(6), 3);
}

TEST_F(ChannelCopyCardTest, aLinkLostDuringTheCopyEndsItWithAnErrorAndNoCrash) {
    connectTo(u"KD-SCU-08"_s);
    service->setReadOnly(false);
    tick(2);
    card->copyButton()->click();
    QMessageBox *box = confirmation();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(sim.command(u"delay 1500"_s), u"ok"_s);
    button(box, u"Copy"_s)->click();
    ASSERT_TRUE(card->isBusy());
    keldra::test::spinFor(std::chrono::milliseconds(300));
    sim.stop();
    ASSERT_TRUE(spinUntil([&] { return !card->isBusy(); }, std::chrono::seconds(15)));
    // The link went while reading the source, or the report says which writes failed.
    if (card->error()) {
        EXPECT_FALSE(card->error()->isEmpty());
        EXPECT_EQ(card->outcomeColour(), colors::alarmRed());
        EXPECT_TRUE(outcomeIconIs(Glyph::error));
    } else {
        ASSERT_TRUE(card->report().has_value());
        EXPECT_FALSE(card->report()->ok());
        // A report with failures warns; it is no error of the copy itself.
        EXPECT_TRUE(outcomeIconIs(Glyph::warning));
    }
    EXPECT_TRUE(card->outcomeLabel()->isVisible());
    ASSERT_TRUE(spinUntil([&] { return service->state() != LinkState::connected; }, std::chrono::seconds(10)));
    EXPECT_FALSE(card->copyButton()->isEnabled());
    EXPECT_TRUE(card->offlineLabel()->isVisible());
    EXPECT_EQ(service->jobsWithoutLink(), 0);
}

TEST_F(ChannelCopyCardTest, aClosedCardIsNotCalledBackWhenItsCopyEnds) {
    connectTo(u"KD-SCU-08"_s);
    service->setReadOnly(false);
    tick(5);
    card->copyButton()->click();
    QMessageBox *box = confirmation();
    ASSERT_NE(box, nullptr);
    button(box, u"Copy"_s)->click();
    ASSERT_TRUE(card->isBusy());
    host.reset();
    card = nullptr;
    // The copy runs on in the service to its end (the alarm-2 type is the last setting written);
    // nothing touches the card that is gone.
    const int source = holding(77);
    ASSERT_NE(holding(81), source);
    ASSERT_TRUE(spinUntil([&] { return holding(81) == source; }, std::chrono::seconds(20)));
    keldra::test::spinFor(std::chrono::milliseconds(1500));
    EXPECT_EQ(holding(9), 0);
    EXPECT_EQ(service->state(), LinkState::connected);
}

} // namespace
