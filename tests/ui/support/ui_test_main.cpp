// Widget tests run their cases inside one QApplication with the program's theme and accessible
// controls, offscreen.
#include "shell/theme.h"
#include "widgets/accessible_controls.h"

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    QStandardPaths::setTestModeEnabled(true);
    if (qEnvironmentVariableIsEmpty("KELDRA_BUILD_DIR"))
        qputenv("KELDRA_BUILD_DIR", KELDRA_DEFAULT_BUILD_DIR);
    // Also when listed for test discovery, which runs without the test's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    keldra::applyTheme(app);
    keldra::installAccessibleControls();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
