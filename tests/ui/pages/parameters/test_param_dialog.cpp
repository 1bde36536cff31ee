// The edit dialog against keldra-sim through a real pseudo-terminal: the number field and its
// checks, the read-only guard, verified and unverified writes, the choice list, the scanner's
// input-type chooser, the fixed-resolution note, the meter's reset confirmations, the keyboard
// and what a screen reader finds in it.
#include "param_page_fixture.h"

#include "catalogue/controller_registry.h"
#include "pages/parameters/param_choices.h"
#include "pages/parameters/param_dialog.h"

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::runTask;
using keldra::test::spinFor;
using keldra::test::spinUntil;

namespace {

// Each test connects to a simulated device before it uses these helpers: they look parameters up
// in the model the service shows on its dashboard and read values over the live link.
class ParamDialogTest : public keldra::test::ParamPageFixture {
protected:
    // An address the model lacks is recorded as a failure, and an empty definition is returned
    // instead of dereferencing an empty optional, so the test runs on to its own checks.
    ParamDef def(int addr) {
        const auto found = registry->param(service->dashboard().model, addr);
        EXPECT_TRUE(found) << addr;
        return found.value_or(ParamDef{});
    }

    // Reads the parameter as a tap on its row does, then opens its dialog.
    ParamDialog *open(int addr) {
        // The definition is looked up once and used for both the read and the dialog, so the value
        // shown and the rules applied to it come from the same parameter.
        const ParamDef d = def(addr);
        const auto value = runTask(service->readParam(d));
        return ParamDialog::openFor(ctx(), d, value);
    }

    // Sends real key events instead of calling setText(), which would go past the field's
    // validator. The old entry is selected and deleted first, so an empty text leaves the field
    // empty.
    void type(ParamDialog *dialog, const QString &text) {
        dialog->field()->selectAll();
        QTest::keyClick(dialog->field(), Qt::Key_Backspace);
        QTest::keyClicks(dialog->field(), text);
    }

    // Hidden and deleted both count as closed. The QPointer turns null if the dialog is destroyed
    // during the wait, where a raw pointer would dangle. After a true result the caller must not
    // use its own pointer again, since the dialog may be gone.
    bool closed(ParamDialog *dialog) {
        QPointer<ParamDialog> watched(dialog);
        return spinUntil([&] { return !watched || !watched->isVisible(); }, std::chrono::seconds(10));
    }
};

TEST_F(ParamDialogTest, theNumberFieldChecksTheEntryBeforeAnythingIsSent) {
    ASSERT_TRUE(connectTo(u"Keldra 4410"_s));
    // The register holds tenths: raw 45 is shown as 4.5. Address 30 appears in the caption as
    // register 40031, which is 40001 + 30.
    ASSERT_EQ(sim.command(u"set holding 30 45"_s), u"ok"_s);
    ParamDialog *dialog = open(30);
    ASSERT_EQ(dialog->kind(), ParamDialog::Kind::number);
    EXPECT_EQ(dialog->windowTitle(), u"SP"_s);
    EXPECT_EQ(dialog->captionLabel()->text(), u"Register 40031 · -50.0–150.0 °C"_s);
    EXPECT_EQ(dialog->currentLabel()->text(), u"Current: 4.5"_s);
    EXPECT_EQ(dialog->field()->text(), u"4.5"_s);
    EXPECT_EQ(dialog->focusWidget(), dialog->field());
    ASSERT_EQ(sim.command(u"release holding 30"_s), u"ok"_s);
    // With writes enabled, a refusal below can come from the entry checks alone and not from the
    // read-only guard.
    service->setReadOnly(false);

    // Each entry fails one check. 150.1 is a single step of 0.1 above the top of the range, and
    // 12.35 lies inside the range but has two decimals where the register keeps one.
    const QList<QPair<QString, QString>> refusals{
        {u""_s, u"Enter a valid number"_s},
        {u"-"_s, u"Enter a valid number"_s},
        {u"150.1"_s, u"Value must be between -50.0 and 150.0 °C"_s},
        {u"12.35"_s, u"At most 1 decimal place at this resolution"_s},
    };
    // The errors are read straight after the click with no wait, so the checks have to answer at
    // once, and the dialog must stay open and idle for the next entry.
    for (const auto &[text, message] : refusals) {
        type(dialog, text);
        dialog->writeButton()->click();
        EXPECT_EQ(dialog->errorText(), message) << text.toStdString();
        EXPECT_FALSE(dialog->isWriting());
        EXPECT_TRUE(dialog->isVisible());
    }
    // Typing clears the message; the sign filter keeps what cannot be right out of the field.
    type(dialog, u"7"_s);
    EXPECT_EQ(dialog->errorText(), u""_s);
    // The register still holds the 45 set at the start, so none of the refused entries reached it.
    EXPECT_EQ(simHolding(30), 45);
}

// Nothing here turns writes on: the test relies on the service starting in read-only mode.
TEST_F(ParamDialogTest, aWriteWithReadOnlyOnFailsInTheDialogAndSendsNothing) {
    ASSERT_TRUE(connectTo(u"Keldra 4410"_s));
    const int before = simHolding(44);
    ParamDialog *dialog = open(44); // E3 drip time, whole minutes
    ASSERT_EQ(dialog->kind(), ParamDialog::Kind::number);
    // The entry must differ from the held value, or the last check could not tell a refused write
    // from one that went through. A register at 5 gets 6, and one at any other value gets 5.
    type(dialog, QString::number(before == 5 ? 6 : 5));
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !dialog->errorText().isEmpty(); }));
    EXPECT_EQ(dialog->errorText(), u"Write failed: Read-only mode is on — enable writes in Settings first"_s);
    EXPECT_EQ(dialog->errorColour(), colors::alarmRed());
    EXPECT_TRUE(dialog->isVisible());
    // The button is usable again after the refusal, so the same entry can be sent once writes are
    // enabled.
    EXPECT_TRUE(dialog->writeButton()->isEnabled());
    EXPECT_EQ(simHolding(44), before);
}

TEST_F(ParamDialogTest, aVerifiedWriteClosesTheDialogWithAGreenMessage) {
    ASSERT_TRUE(connectTo(u"Keldra 4410"_s));
    service->setReadOnly(false);
    ParamDialog *dialog = open(30);
    // The blanks around the number must be ignored: the entry is accepted, written as raw 55 and
    // reported as 5.5.
    type(dialog, u" 5.5 "_s);
    QTest::keyClick(dialog->field(), Qt::Key_Return); // Enter writes
    // Looked at right after the key press, before any wait for the controller's answer. The
    // disabled button keeps a second click from sending the value twice while the first write is
    // under way.
    EXPECT_TRUE(dialog->isWriting());
    EXPECT_FALSE(dialog->writeButton()->isEnabled());
    ASSERT_TRUE(closed(dialog));
    EXPECT_EQ(home->transientMessage(), u"SP set to 5.5 (verified)"_s);
    EXPECT_EQ(simHolding(30), 55);
}

// Covers the outcomes between success and refusal. The message is amber and not red, because the
// request went out and the register may have changed; the dialog stays open with the entry.
TEST_F(ParamDialogTest, aWriteThatIsNotReadBackAsSentIsNotCalledDone) {
    ASSERT_TRUE(connectTo(u"Keldra 4410"_s));
    // Background reads would also meet the faults set below. With "drop 3", for instance, a
    // dashboard read could use up one of the three lost answers and let a read-back through.
    service->setContinuousRead(false); // only the dialog talks to the device
    service->setReadOnly(false);
    // A message may hold %1, which is filled with the value held before the write. The last field
    // says whether the register holds the new value afterwards, whatever the dialog was able to
    // find out.
    struct Case {
        const char *label;
        QString fault;    // what the controller does
        QString message;  // amber, in the dialog, which stays open
        bool lands;
    };
    const Case cases[] = {
        {"the read-back is unanswered", u"mute-reads 37"_s,
         u"Written, but the controller did not answer when it was read back"_s, true},
        {"the controller keeps its old value", u"keep holding 37"_s, u"Written, but the controller reports %1 Min"_s, false},
        // The write's answer and both read-backs are lost: it landed, but nothing said so.
        {"nothing answers", u"drop 3"_s,
         u"Not confirmed: no answer from the controller (Timeout), so whether it took the value is not known"_s, true},
    };
    // The cases share one register and build on each other. If it starts at 3, the first case
    // writes 4 and lands, the second tries 3 and the register stays at 4, and the third tries 3
    // and lands.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ParamDialog *dialog = open(37); // P6 restart delay, minutes
        // Read anew in each round, because a case that lands changes what the next one starts
        // from.
        const int before = simHolding(37);
        const int target = before == 3 ? 4 : 3;
        // The fault is set after the dialog has opened. Set earlier, it would hit the read inside
        // open() and not the write under test.
        ASSERT_EQ(sim.command(c.fault), u"ok"_s);
        type(dialog, QString::number(target));
        dialog->writeButton()->click();
        // Waits for the write to end, not for the dialog to close, since in these cases it stays
        // open.
        ASSERT_TRUE(spinUntil([&] { return !dialog->isWriting(); }, std::chrono::seconds(10)));
        EXPECT_TRUE(dialog->isVisible());
        // arg() is called just for the message with a placeholder; on a string without one Qt
        // prints a warning.
        EXPECT_EQ(dialog->errorText(), c.message.contains(u"%1"_s) ? c.message.arg(before) : c.message);
        EXPECT_EQ(dialog->errorColour(), colors::warmAmber());
        EXPECT_EQ(dialog->field()->text(), QString::number(target)) << "the entry stays for another try";
        EXPECT_NE(home->transientMessage(), u"P6 set to %1 (verified)"_s.arg(target));
        EXPECT_EQ(simHolding(37), c.lands ? target : before);
        // Both faults are cleared in each round, whichever case has run, so the next open() reads
        // from a controller that answers and the next write is not held back.
        ASSERT_EQ(sim.command(u"mute-reads none"_s), u"ok"_s);
        ASSERT_EQ(sim.command(u"keep none"_s), u"ok"_s);
        dialog->reject();
        ASSERT_TRUE(closed(dialog));
    }
}

TEST_F(ParamDialogTest, theChoiceListWritesTheChosenValue) {
    ASSERT_TRUE(connectTo(u"Keldra 4410"_s));
    service->setReadOnly(false);
    ParamDialog *dialog = open(39); // E1: OFF, ON, Cyclic
    ASSERT_EQ(dialog->kind(), ParamDialog::Kind::choice);
    const QList<ChoiceRow *> rows = dialog->choices()->rows();
    // The rows stand in the order of their values, 0 to 2, so the register's value serves as the
    // row index below.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2]->text(), u"Cyclic"_s);
    EXPECT_EQ(rows[2]->valueText(), u"2"_s);
    EXPECT_TRUE(dialog->choices()->notice().isEmpty());
    const int held = simHolding(39);
    EXPECT_TRUE(rows[held]->isChecked());
    // The target is 2 (Cyclic), or 1 (ON) if 2 is already held. It is never the held value, so the
    // write makes a real change, and the expected message needs just these two labels.
    const int target = held == 2 ? 1 : 2;
    rows[target]->click();
    dialog->writeButton()->click();
    ASSERT_TRUE(closed(dialog));
    EXPECT_EQ(home->transientMessage(), u"E1 set to %1 (verified)"_s.arg(target == 2 ? u"Cyclic"_s : u"ON"_s));
    EXPECT_EQ(simHolding(39), target);

    // Opened without a value, nothing is chosen and Write says so.
    ParamDialog *unread = ParamDialog::openFor(ctx(), def(39), std::nullopt);
    EXPECT_EQ(unread->currentLabel()->text(), u"Current: not read"_s);
    // Writes are still enabled here, so the message is about the missing choice and not about
    // read-only mode.
    unread->writeButton()->click();
    EXPECT_EQ(unread->errorText(), u"Choose a value"_s);
}

TEST_F(ParamDialogTest, theInputTypeChooserWritesTheFahrenheitCode) {
    ASSERT_TRUE(connectTo(u"KD-SCU-08"_s));
    service->setReadOnly(false);
    ParamDialog *dialog = open(5); // channel 1, an RTD 0.1
    ASSERT_EQ(dialog->kind(), ParamDialog::Kind::inputType);
    // The caption gives the two code ranges the chooser works with. Types 0 to 11 make the twelve
    // rows, and a °F code is the type plus 256, which exists for types 0 to 9.
    EXPECT_EQ(dialog->captionLabel()->text(), u"Register 40006 · 0–11 in °C · 256–265 in °F"_s);
    InputTypeChooser *chooser = dialog->inputTypes();
    ASSERT_EQ(chooser->rows().size(), 12);
    EXPECT_EQ(chooser->rows()[0]->text(), u"RTD 0.1"_s);
    EXPECT_EQ(chooser->selectedType(), 0);

    chooser->rows()[3]->click(); // TC K
    chooser->fahrenheitButton()->click();
    // TC K is type 3, so in °F the code is 256 + 3 = 259. The row's own value text follows the
    // scale switch too.
    EXPECT_EQ(chooser->valueToWrite(), 259);
    EXPECT_EQ(chooser->rows()[3]->valueText(), u"259"_s);
    // Type 10 keeps its plain code with °F selected: 256 + 10 = 266 would lie outside the
    // register's range.
    EXPECT_EQ(chooser->rows()[10]->valueText(), u"10"_s); // no °F variant
    EXPECT_TRUE(chooser->note().isEmpty());
    dialog->writeButton()->click();
    ASSERT_TRUE(closed(dialog));
    EXPECT_EQ(simHolding(5), 259);
    EXPECT_EQ(home->transientMessage(), u"InP1 set to TC K °F (verified)"_s);

    // Opened again: the °F code comes back as TC K in °F; 0-10 V has no °F setting.
    dialog = open(5);
    // The earlier chooser belonged to the dialog that has closed, so the pointer is fetched again
    // from the new one.
    chooser = dialog->inputTypes();
    // The held 259 is taken apart again: 259 - 256 = 3 gives the type, and the offset gives the
    // scale.
    EXPECT_EQ(chooser->selectedType(), 3);
    EXPECT_TRUE(chooser->fahrenheit());
    EXPECT_TRUE(chooser->fahrenheitButton()->isChecked());
    chooser->rows()[11]->click(); // 0-10 V
    EXPECT_FALSE(chooser->celsiusButton()->isEnabled());
    EXPECT_FALSE(chooser->fahrenheitButton()->isEnabled());
    // °F was on until this row was chosen. The chooser must drop it, or the value to write would
    // become 256 + 11 = 267 instead of 11.
    EXPECT_FALSE(chooser->fahrenheit());
    EXPECT_EQ(chooser->note(), u"0-20 mA and 0-10 V are not temperatures and have no °F setting."_s);
    EXPECT_EQ(chooser->valueToWrite(), 11);

    ParamDialog *unread = ParamDialog::openFor(ctx(), def(6), std::nullopt);
    EXPECT_EQ(unread->inputTypes()->selectedType(), std::nullopt);
    EXPECT_FALSE(unread->inputTypes()->note().isEmpty());
    unread->writeButton()->click();
    EXPECT_EQ(unread->errorText(), u"Choose an input type"_s);
}

TEST_F(ParamDialogTest, aFixedResolutionIsExplainedAndNotWritable) {
    ASSERT_TRUE(connectTo(u"KD-SCU-08"_s));
    // The channel's input type is an optional that is filled some time after connecting. The note
    // checked below names that type, so the dialog is opened once it is known.
    ASSERT_TRUE(spinUntil([&] { return service->dashboard().channels[0].inputType.has_value(); }));
    ParamDialog *dialog = open(21); // rS1 of the RTD 0.1 channel
    EXPECT_EQ(dialog->kind(), ParamDialog::Kind::readOnly);
    // A read-only dialog has no Write button at all, not a disabled one, so code that uses
    // writeButton() has to allow for null.
    EXPECT_EQ(dialog->writeButton(), nullptr);
    EXPECT_EQ(dialog->captionLabel()->text(), u"Register 40022"_s);
    EXPECT_EQ(dialog->note(), u"CH1 is set to RTD 0.1 C, which is displayed at 0.1. An RTD and a thermocouple take "
                              "their decimal point from the input type, not from this register, so it is not written "
                              "from here. Change the input type to change the resolution."_s);
    dialog->reject();

    ParamDialog *plain = open(69); // PV1, read-only of its own
    EXPECT_EQ(plain->note(), u"Read-only parameter"_s);
    EXPECT_EQ(plain->writeButton(), nullptr);
}

TEST_F(ParamDialogTest, aMeterResetAsksFirstAndCancellingSendsNothing) {
    ASSERT_TRUE(connectTo(u"EMT-610"_s));
    // Logging starts before the dialog opens, so the list covers the whole test. loggedWrites()
    // leaves out the read that open() makes, which is why it can be compared with an empty list.
    ASSERT_TRUE(sim.logFrames());
    service->setReadOnly(false);
    ParamDialog *dialog = open(18); // rkWh
    ASSERT_EQ(dialog->kind(), ParamDialog::Kind::choice);
    dialog->choices()->select(1);
    dialog->writeButton()->click();
    // Looked up right after click() returns, so the question has to open without a blocking
    // exec(): a nested event loop would keep the test from getting here.
    auto *box = dialog->findChild<QMessageBox *>(u"resetConfirmation"_s);
    ASSERT_TRUE(box);
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), u"This wipes the total active energy counter. It cannot be undone."_s);
    // With Cancel as the default, an Enter pressed out of habit does not wipe the counter.
    EXPECT_EQ(box->defaultButton()->text(), u"Cancel"_s);
    QTest::keyClick(box, Qt::Key_Escape);
    // Absence cannot be waited for, so a write sent by mistake gets 300 ms to show up in the log.
    spinFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isWriting());
    EXPECT_EQ(sim.loggedWrites(), QStringList{});

    // "No" resets nothing and asks nothing.
    dialog->choices()->select(0);
    // The 0 is still written and verified like any other value; it is the first entry in the log
    // checked at the end.
    dialog->writeButton()->click();
    EXPECT_FALSE(dialog->isConfirming());
    ASSERT_TRUE(closed(dialog));
    EXPECT_EQ(home->transientMessage(), u"rkWh set to No (verified)"_s);

    // Confirmed, the reset goes out once.
    dialog = open(22); // rrH
    dialog->choices()->select(1);
    dialog->writeButton()->click();
    // This is a new box owned by the new dialog; the pointer from the first question is not used
    // again.
    box = dialog->findChild<QMessageBox *>(u"resetConfirmation"_s);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), u"This wipes the run hour counter. It cannot be undone."_s);
    box->findChild<QPushButton *>(u"confirmReset"_s)->click();
    ASSERT_TRUE(closed(dialog));
    // A reset register is back at rest once done: what it reads is told, not called a failure.
    EXPECT_EQ(home->transientMessage(), u"rrH: Reset Run Hour sent · the meter reports No"_s);
    const QStringList writes = sim.loggedWrites();
    // Two writes in all: the "No" and the confirmed reset. A write from the cancelled question
    // would make it three.
    ASSERT_EQ(writes.size(), 2) << writes.join(u'\n').toStdString();
    // Slave 01, function 06 (write single register), address 0x0012 = 18, value 0. The next frame
    // has address 0x0016 = 22 and value 1. Matching the start leaves out the checksum that ends
    // the frame.
    EXPECT_TRUE(writes[0].startsWith(u"01 06 00 12 00 00"_s));
    EXPECT_TRUE(writes[1].startsWith(u"01 06 00 16 00 01"_s));
}

// Read-only refuses a reset at once, with the words of any refused write: a confirmation that
// could only end in that refusal would have the user weigh a choice that is not there.
TEST_F(ParamDialogTest, aMeterResetWithReadOnlyOnIsRefusedWithoutAsking) {
    ASSERT_TRUE(connectTo(u"EMT-610"_s));
    ASSERT_TRUE(sim.logFrames());
    // States the precondition: if the service ever started with writes enabled, the loop below
    // would test something else.
    ASSERT_TRUE(service->readOnly());
    for (const int addr : {17, 18, 22}) { // factory settings, rkWh, rrH
        ParamDialog *dialog = open(addr);
        ASSERT_EQ(dialog->kind(), ParamDialog::Kind::choice) << addr;
        dialog->choices()->select(1);
        dialog->writeButton()->click();
        EXPECT_FALSE(dialog->isConfirming()) << addr;
        // The box must not exist at all, which is stricter than its being hidden.
        EXPECT_EQ(dialog->findChild<QMessageBox *>(u"resetConfirmation"_s), nullptr) << addr;
        EXPECT_EQ(dialog->errorText(), u"Write failed: Read-only mode is on — enable writes in Settings first"_s);
        EXPECT_EQ(dialog->errorColour(), colors::alarmRed());
        EXPECT_FALSE(dialog->isWriting());
        EXPECT_TRUE(dialog->writeButton()->isEnabled());
        dialog->reject();
    }
    // One wait after the loop covers the three attempts, as the log keeps whatever any of them
    // sent.
    spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(sim.loggedWrites(), QStringList{});

    // Writes turned on, the same entry asks again.
    service->setReadOnly(false);
    ParamDialog *dialog = open(18);
    dialog->choices()->select(1);
    dialog->writeButton()->click();
    EXPECT_TRUE(dialog->isConfirming());
    EXPECT_EQ(dialog->errorText(), u""_s);
    dialog->reject();
}

TEST_F(ParamDialogTest, aScreenReaderFindsTheCaptionTheValueAndTheWriteButton) {
    ASSERT_TRUE(connectTo(u"Keldra 4410"_s));
    ASSERT_EQ(sim.command(u"set holding 30 45"_s), u"ok"_s);
    ParamDialog *dialog = open(30);
    QList<std::pair<QAccessible::Role, QString>> found;
    // A std::function and not a plain lambda, because the walk calls itself. It records a node
    // before its children and skips null interfaces, which an accessible tree may return for a
    // child.
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
        if (!node)
            return;
        found.append({node->role(), node->text(QAccessible::Name)});
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(dialog));
    // Role and name must match together and exactly, so the right text on an element of the wrong
    // role does not count.
    const auto has = [&](QAccessible::Role role, const QString &name) {
        return std::find(found.begin(), found.end(), std::pair{role, name}) != found.end();
    };
    EXPECT_TRUE(has(QAccessible::StaticText, u"Register 40031 · -50.0–150.0 °C"_s));
    EXPECT_TRUE(has(QAccessible::StaticText, u"Current: 4.5"_s));
    EXPECT_TRUE(has(QAccessible::PushButton, u"Write"_s));
    EXPECT_TRUE(has(QAccessible::EditableText, u"New value"_s));
}

TEST_F(ParamDialogTest, theDialogEndsWithTheDeviceItWasOpenedFor) {
    ASSERT_TRUE(connectTo(u"Keldra 4410"_s));
    ASSERT_TRUE(sim.logFrames());
    service->setReadOnly(false);
    // A lost link, or another slave: what was typed was meant for the device that is gone.
    for (const bool otherSlave : {false, true}) {
        SCOPED_TRACE(otherSlave ? "another slave" : "link lost");
        // The first round ends with the link down, so the second has to connect again before it
        // can open a dialog.
        if (service->state() != LinkState::connected) {
            ASSERT_TRUE(runTask(service->connect(SerialDeviceInfo::desktop(sim.linkPath()))));
        }
        // The dialog may be deleted as soon as the link goes, and the code below still asks about
        // it.
        QPointer<ParamDialog> dialog = open(30);
        type(dialog, u"3.5"_s);
        if (otherSlave)
            runTask(service->applyPortSettings(service->baud(), service->parity(), 2));
        else
            runTask(service->disconnect());
        // An EXPECT, so that if the dialog does stay open the test goes on and tries its Write
        // button.
        EXPECT_TRUE(closed(dialog));
        // Were it still open, its Write would send the value to no device, old or new.
        if (dialog && dialog->isVisible()) {
            dialog->writeButton()->click();
            spinUntil([&] { return !dialog || !dialog->isWriting(); }, std::chrono::seconds(5));
        }
        EXPECT_EQ(sim.loggedWrites(), QStringList{});
        // Counts jobs started with no link. It must stay 0, so closing the dialog may not queue a
        // last read or write.
        EXPECT_EQ(service->jobsWithoutLink(), 0);
        runTask(service->applyPortSettings(service->baud(), service->parity(), 1));
    }
}

TEST_F(ParamDialogTest, escapeClosesAndAnotherModelClosesTheDialog) {
    ASSERT_TRUE(connectTo(u"Keldra 4410"_s));
    ParamDialog *dialog = open(30);
    // The key goes to the field, which has the focus, so the field has to let Escape pass on to
    // the dialog.
    QTest::keyClick(dialog->field(), Qt::Key_Escape);
    EXPECT_TRUE(closed(dialog));

    // A definition belongs to its model: a model chosen meanwhile closes the dialog unwritten.
    dialog = open(30);
    service->setModelOverride(u"RCX 3050"_s);
    EXPECT_TRUE(closed(dialog));
}

} // namespace
