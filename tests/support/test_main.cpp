// Every test program runs its cases inside one Qt application, as the program does.
#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    // Tests that run the built programs find them here unless told otherwise.
    if (qEnvironmentVariableIsEmpty("KELDRA_BUILD_DIR"))
        qputenv("KELDRA_BUILD_DIR", KELDRA_DEFAULT_BUILD_DIR);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
