// Pictures of the parameter pages, the settings page, the about page and every kind of edit
// dialog, wide (1280×800) and narrow (420×860), for a person to look at. Dialogs are drawn over
// the window as they would stand on screen. Folder: $KELDRA_SCREENSHOT_DIR, else
// <build>/ui-screenshots.
#include "param_page_fixture.h"

#include "catalogue/controller_registry.h"
#include "catalogue/scanner.h"
#include "pages/parameters/all_params_page.h"
#include "pages/parameters/param_choices.h"
#include "pages/parameters/param_group_page.h"
#include "pages/settings/settings_page.h"

#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::runTask;
using keldra::test::spinFor;
using keldra::test::spinUntil;

namespace {

QString screenshotDir() {
    QString dir = qEnvironmentVariable("KELDRA_SCREENSHOT_DIR");
    // A variable that is set but empty counts as not set. Without KELDRA_BUILD_DIR the pictures go
    // below the system's temporary folder.
    if (dir.isEmpty())
        dir = qEnvironmentVariable("KELDRA_BUILD_DIR", QDir::tempPath()) + u"/ui-screenshots"_s;
    // Creates missing parent folders too and does no harm when the folder exists. QPixmap::save
    // does not create folders itself.
    QDir().mkpath(dir);
    return dir;
}

class ParamScreenshots : public keldra::test::ParamPageFixture {
protected:
    void resize(int w, int h) {
        // Twice: the first resize may be held at the minimum of the arrangement it leaves.
        home->resize(w, h);
        home->resize(w, h);
        // Lets pending layout and paint events run, so that a picture taken next shows the new
        // size.
        spinFor(std::chrono::milliseconds(40));
    }

    // The window, with any open dialogs drawn centred over a dimmed window.
    void shoot(const QString &name, int w, int h) {
        resize(w, h);
        // Grabs only the window and the widgets embedded in it. Dialogs are windows of their own
        // and would be missing, so they are collected and painted in below.
        QPixmap picture = home->grab();
        QList<QWidget *> dialogs;
        // The search goes through all descendants, so it also finds a message box that belongs to
        // a dialog. isWindow() leaves out the embedded widgets, and isVisible() the dialogs
        // already closed.
        for (QWidget *widget : home->findChildren<QWidget *>())
            if (widget->isWindow() && widget->isVisible())
                dialogs << widget;
        if (!dialogs.isEmpty()) {
            QPainter painter(&picture);
            painter.fillRect(picture.rect(), QColor(0, 0, 0, 140));
            for (QWidget *dialog : dialogs) {
                // Set anew for each picture, as one dialog is shot at both sizes: at most 560 at a
                // window width of 1280, and 396 at 420, which leaves 12 on either side.
                dialog->setMaximumWidth(qMin(560, w - 24));
                dialog->adjustSize();
                spinFor(std::chrono::milliseconds(20));
                const QPixmap grabbed = dialog->grab();
                // On a screen with a pixel ratio of 2 the grabbed picture has twice as many pixels
                // as the dialog is wide. Centring needs the logical size.
                const QSize size = grabbed.deviceIndependentSize().toSize();
                painter.drawPixmap((w - size.width()) / 2, (h - size.height()) / 2, grabbed);
            }
        }
        const QString path = screenshotDir() + u"/params-"_s + name + u".png"_s;
        // Not fatal, so one picture that cannot be saved does not stop the others.
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
    }

    // Leaves the window at the narrow size. Dialogs stay open, so the caller has to close them
    // before the next page is shot.
    void both(const QString &name) {
        shoot(name + u"-wide"_s, 1280, 800);
        shoot(name + u"-narrow"_s, 420, 860);
    }

    // Needs a connection, because the model comes from the dashboard. The register is read first,
    // so the dialog opens with the value the device holds. The caller closes the dialog with
    // reject(), or it would appear in later pictures.
    ParamDialog *dialogFor(int addr) {
        const auto def = registry->param(service->dashboard().model, addr);
        EXPECT_TRUE(def);
        const auto value = runTask(service->readParam(*def));
        ParamDialog *dialog = ParamDialog::openFor(ctx(), *def, value);
        spinFor(std::chrono::milliseconds(30));
        return dialog;
    }

    // Expects the group page to be on top already and waits until its values are loaded, so that
    // the pictures do not show a half-filled page.
    void finishGroup() {
        auto *group = top<ParamGroupPage>();
        ASSERT_TRUE(group);
        ASSERT_TRUE(spinUntil([&] { return !group->isLoading(); }, std::chrono::seconds(10)));
    }
};

TEST_F(ParamScreenshots, controllerPagesAndDialogs) {
    ASSERT_TRUE(connectTo(u"Keldra 4410"_s));
    // The settings page is the last tab, however many tabs the model has.
    home->selectTab(int(home->tabs().size()) - 1);
    both(u"settings"_s);
    service->setReadOnly(false);
    both(u"settings-writes-enabled"_s);
    // The lower half: all parameters, the connection line and about.
    auto *scroll = home->tabPage(PageKind::settings)->findChild<QScrollArea *>();
    ASSERT_TRUE(scroll);
    // The end of the scroll bar depends on the layout at the current size. The window is therefore
    // resized before scrolling, and shoot() then asks for the same size again.
    resize(1280, 800);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    shoot(u"settings-bottom-wide"_s, 1280, 800);
    resize(420, 860);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    shoot(u"settings-bottom-narrow"_s, 420, 860);
    scroll->verticalScrollBar()->setValue(0);

    auto *settings = qobject_cast<SettingsPage *>(home->tabPage(PageKind::settings));
    settings->groupEntries()[0]->click();
    finishGroup();
    both(u"group-p1"_s);
    home->pop();

    openAllParams(ctx());
    auto *all = top<AllParamsPage>();
    ASSERT_TRUE(all);
    all->readAll();
    // Reading every parameter takes many requests, hence the longer limit. The search pictures
    // below reuse this page with its values.
    ASSERT_TRUE(spinUntil([&] { return !all->isBusy(); }, std::chrono::seconds(20)));
    both(u"all-after-read-all"_s);
    all->setQuery(u"sp"_s);
    both(u"all-search-sp"_s);
    home->pop();

    ParamDialog *number = dialogFor(30);
    both(u"dialog-number"_s);
    // Turned back to read-only while the dialog is open, so that the write of 4.5, which is a
    // proper number, is refused and the dialog has an error to show.
    service->setReadOnly(true);
    number->field()->setText(u"4.5"_s);
    number->write();
    ASSERT_TRUE(spinUntil([&] { return !number->errorText().isEmpty(); }));
    both(u"dialog-number-error"_s);
    number->reject();

    ParamDialog *choice = dialogFor(39);
    both(u"dialog-choice"_s);
    choice->reject();
    ParamDialog *readOnly = dialogFor(1);
    both(u"dialog-read-only"_s);
    readOnly->reject();
    // Lets the closed dialogs finish before the about page is opened from the settings page below.
    spinFor(std::chrono::milliseconds(20));

    settings->aboutEntry()->click();
    both(u"about"_s);
}

TEST_F(ParamScreenshots, scannerPagesAndDialogs) {
    ASSERT_TRUE(connectTo(u"KD-SCU-08"_s));
    // The rows shown for channel 2 depend on its input type, so the group is opened only once that
    // has been read. Position 1 is channel 2.
    ASSERT_TRUE(spinUntil([&] { return service->dashboard().channels[1].inputType.has_value(); }));
    openParamGroup(ctx(), ParamGroup{scannerChannelAddrs(2), u"CH2"_s, Glyph::tune, u""_s, u"Channel 2"_s});
    finishGroup();
    both(u"scanner-group-ch2"_s);
    home->pop();

    ParamDialog *inputType = dialogFor(6);
    both(u"dialog-input-type"_s);
    // Only selects another type in the open dialog, to show how the dialog changes with it. It is
    // closed with reject() and nothing is written.
    inputType->inputTypes()->rows()[11]->click();
    both(u"dialog-input-type-volts"_s);
    inputType->reject();
    // Address 21 is the resolution of channel 1, whereas the input type above belongs to channel
    // 2.
    ParamDialog *fixed = dialogFor(21);
    both(u"dialog-fixed-resolution"_s);
    fixed->reject();
}

TEST_F(ParamScreenshots, meterResetConfirmation) {
    ASSERT_TRUE(connectTo(u"EMT-610"_s));
    // Writing has to be enabled for write() to get as far as the question.
    service->setReadOnly(false);
    openParamGroup(ctx(), ParamGroup{{17, 18, 19, 20, 21, 22}, u""_s, Glyph::restart, u""_s,
                                     u"Reset and factory default"_s});
    finishGroup();
    both(u"meter-reset-group"_s);
    ParamDialog *dialog = dialogFor(18);
    // Choice 1 triggers the reset, while 0 would ask nothing. write() must then stop at the
    // confirmation, which the assertion checks before the picture is taken.
    dialog->choices()->select(1);
    dialog->write();
    ASSERT_TRUE(dialog->isConfirming());
    both(u"dialog-meter-reset-confirm"_s);
    // Turns the question down, so the test ends without confirming the reset.
    dialog->findChild<QMessageBox *>()->reject();
}

} // namespace
