#pragma once
// The window connected to keldra-sim through a real pseudo-terminal, for the tests of the
// parameter pages, the edit dialog and the settings page.

#include "coro_test.h"
#include "shell/home_screen.h"
#include "shell/stacked_page.h"
#include "sim_process.h"
#include "ui_fixture.h"

#include "pages/parameters/param_dialog.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace keldra::test {

class ParamPageFixture : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        home = std::make_unique<HomeScreen>(*service, *bridges, nullptr);
        home->resize(1280, 800);
        home->show();
    }

    void TearDown() override {
        for (ParamDialog *dialog : home->findChildren<ParamDialog *>())
            delete dialog;
        UiFixture::TearDown();
        home.reset();
        spinFor(std::chrono::milliseconds(10)); // deferred deletes of closed pages
    }

    // Starts the simulator and connects to it; true once the first poll has landed.
    bool connectTo(const QString &model, QStringList extra = {}) {
        QStringList arguments{QStringLiteral("--model"), model};
        arguments += extra;
        if (!sim.start(arguments)) {
            ADD_FAILURE() << sim.errorText().toStdString();
            return false;
        }
        if (!runTask(service->connect(SerialDeviceInfo::desktop(sim.linkPath()))))
            return false;
        return spinUntil([&] { return service->dashboard().lastUpdate.has_value(); }, std::chrono::seconds(8));
    }

    PageContext &ctx() { return home->pageContext(); }

    template <typename Page> Page *top() const { return qobject_cast<Page *>(home->topPage()); }

    // The dialog that is open now, or nullptr (closed ones wait for their deferred delete).
    ParamDialog *openDialog() const {
        for (ParamDialog *dialog : home->findChildren<ParamDialog *>())
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }

    ParamDialog *waitForDialog() {
        spinUntil([&] { return openDialog() != nullptr; }, std::chrono::seconds(5));
        return openDialog();
    }

    // The value the simulator holds in a holding register.
    int simHolding(int addr) {
        const QString reply = sim.command(QStringLiteral("get holding ") + QString::number(addr));
        return reply.startsWith(QStringLiteral("ok ")) ? reply.mid(3).toInt() : -1;
    }

    SimProcess sim;
    std::unique_ptr<HomeScreen> home;
};

} // namespace keldra::test
