// The edit dialog as a screen reader and a keyboard use it, for each kind of value it edits: an
// option list, the scanner's input types with their °C/°F switch, and the meter's reset with the
// question it asks. Every choice's action selects it, the dialog's buttons act by their actions,
// and the writes reach keldra-sim.
#include "accessibility_walk.h"
#include "param_page_fixture.h"

#include "catalogue/controller_registry.h"
#include "pages/parameters/param_choices.h"
#include "pages/parameters/param_dialog.h"

#include <QAccessible>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::doAction;
using keldra::test::runTask;
using keldra::test::spinFor;
using keldra::test::spinUntil;

namespace {

const QString press = QAccessibleActionInterface::pressAction();
const QString toggle = QAccessibleActionInterface::toggleAction();

QAccessibleInterface *accessible(QWidget *widget) { return QAccessible::queryAccessibleInterface(widget); }

class ParamDialogAccessibilityTest : public keldra::test::ParamPageFixture {
protected:
    // Reads the parameter as a tap on its row does, then opens its dialog.
    ParamDialog *open(int addr) {
        const auto def = registry->param(service->dashboard().model, addr);
        EXPECT_TRUE(def) << addr;
        const auto value = runTask(service->readParam(*def));
        ParamDialog *dialog = ParamDialog::openFor(ctx(), *def, value);
        spinFor(std::chrono::milliseconds(30));
        return dialog;
    }

    bool closed(ParamDialog *dialog) {
        QPointer<ParamDialog> watched(dialog);
        return spinUntil([&] { return !watched || !watched->isVisible(); }, std::chrono::seconds(10));
    }

    static QMessageBox *resetQuestion(ParamDialog *dialog) {
        QMessageBox *box = nullptr;
        spinUntil([&] {
            box = dialog->findChild<QMessageBox *>(u"resetConfirmation"_s);
            return box && box->isVisible();
        });
        return box;
    }
};

TEST_F(ParamDialogAccessibilityTest, eachOptionIsChosenByItsActionAndWriteWritesIt) {
    ASSERT_TRUE(connectTo(u"Keldra 4410"_s));
    service->setReadOnly(false);
    ParamDialog *dialog = open(39); // E1: OFF, ON, Cyclic
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->kind(), ParamDialog::Kind::choice);
    keldra::test::checkPage(dialog, u"E1 dialog"_s);
    const QList<ChoiceRow *> rows = dialog->choices()->rows();
    ASSERT_EQ(rows.size(), 3);
    for (ChoiceRow *row : rows) {
        QAccessibleInterface *iface = accessible(row);
        EXPECT_EQ(iface->role(), QAccessible::RadioButton);
        EXPECT_EQ(iface->text(QAccessible::Name), row->text());
        ASSERT_TRUE(doAction(iface, toggle)) << row->text().toStdString();
        EXPECT_EQ(dialog->choices()->selected(), row->value()) << row->text().toStdString();
        EXPECT_TRUE(iface->state().checked);
    }
    // The keyboard: Tab reaches the chosen one, the arrows choose the others.
    ASSERT_TRUE(doAction(accessible(rows[0]), toggle));
    keldra::test::focusOn(rows[0]);
    QTest::keyClick(rows[0], Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), rows[1]);
    EXPECT_EQ(dialog->choices()->selected(), rows[1]->value());

    const int target = simHolding(39) == 2 ? 1 : 2;
    ASSERT_TRUE(doAction(accessible(rows[target]), toggle));
    ASSERT_TRUE(doAction(accessible(dialog->writeButton()), press));
    ASSERT_TRUE(closed(dialog)) << "Write's press did not write";
    EXPECT_EQ(simHolding(39), target);

    // Close's press closes without writing.
    dialog = open(39);
    ASSERT_TRUE(doAction(accessible(dialog->choices()->rows()[target == 2 ? 1 : 2]), toggle));
    ASSERT_TRUE(doAction(accessible(dialog->closeButton()), press));
    ASSERT_TRUE(closed(dialog));
    spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(simHolding(39), target);
}

TEST_F(ParamDialogAccessibilityTest, anInputTypeAndItsScaleAreChosenByTheirActions) {
    ASSERT_TRUE(connectTo(u"KD-SCU-08"_s));
    service->setReadOnly(false);
    ParamDialog *dialog = open(5); // channel 1
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->kind(), ParamDialog::Kind::inputType);
    keldra::test::checkPage(dialog, u"input type dialog"_s);
    InputTypeChooser *chooser = dialog->inputTypes();
    ASSERT_TRUE(doAction(accessible(chooser->rows()[3]), toggle)); // TC K
    EXPECT_EQ(chooser->selectedType(), 3);
    QAccessibleInterface *fahrenheit = accessible(chooser->fahrenheitButton());
    EXPECT_FALSE(fahrenheit->text(QAccessible::Name).isEmpty());
    ASSERT_TRUE(doAction(fahrenheit, toggle));
    EXPECT_TRUE(chooser->fahrenheit());
    EXPECT_TRUE(fahrenheit->state().checked);
    EXPECT_EQ(chooser->valueToWrite(), 259);
    ASSERT_TRUE(doAction(accessible(chooser->celsiusButton()), toggle));
    EXPECT_FALSE(chooser->fahrenheit());
    EXPECT_EQ(chooser->valueToWrite(), 3);
    ASSERT_TRUE(doAction(fahrenheit, toggle));
    ASSERT_TRUE(doAction(accessible(dialog->writeButton()), press));
    ASSERT_TRUE(closed(dialog));
    EXPECT_EQ(simHolding(5), 259);
}

TEST_F(ParamDialogAccessibilityTest, aMeterResetIsChosenAskedAndAnsweredByActions) {
    ASSERT_TRUE(connectTo(u"EMT-610"_s));
    ASSERT_TRUE(sim.logFrames());
    service->setReadOnly(false);
    ParamDialog *dialog = open(18); // rkWh: No, Yes
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->kind(), ParamDialog::Kind::choice);
    keldra::test::checkPage(dialog, u"reset dialog"_s);
    ChoiceRow *yes = nullptr;
    for (ChoiceRow *row : dialog->choices()->rows())
        if (row->value() == 1)
            yes = row;
    ASSERT_TRUE(yes);
    ASSERT_TRUE(doAction(accessible(yes), toggle));
    EXPECT_EQ(dialog->choices()->selected(), 1);

    // Write's press asks; the question is walked like a page; Cancel's press sends nothing.
    ASSERT_TRUE(doAction(accessible(dialog->writeButton()), press));
    QMessageBox *box = resetQuestion(dialog);
    ASSERT_TRUE(box) << "Write's press asked nothing";
    keldra::test::checkPage(box, u"reset question"_s);
    ASSERT_TRUE(doAction(accessible(box->defaultButton()), press));
    ASSERT_TRUE(spinUntil([&] { return !dialog->isConfirming(); }));
    spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(sim.loggedWrites(), QStringList{});

    // Asked again, the reset button's press sends the reset once.
    ASSERT_TRUE(doAction(accessible(dialog->writeButton()), press));
    box = resetQuestion(dialog);
    ASSERT_TRUE(box);
    ASSERT_TRUE(doAction(accessible(box->findChild<QPushButton *>(u"confirmReset"_s)), press));
    ASSERT_TRUE(closed(dialog));
    const QStringList writes = sim.loggedWrites();
    ASSERT_EQ(writes.size(), 1) << writes.join(u'\n').toStdString();
    EXPECT_TRUE(writes[0].startsWith(u"01 06 00 12 00 01"_s)) << writes[0].toStdString();
}

} // namespace
