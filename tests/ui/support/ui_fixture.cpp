/*
 * Builds the registry, the known bridges and the service for a test, the registry first because
 * the service is constructed on it, and offers helpers to show a tab by page kind and to make a
 * slave for a model.
 */
#include "ui_fixture.h"

#include "coro_test.h"
#include "modbus_test_slave.h"

namespace keldra::test {

void UiFixture::SetUp() {
    ASSERT_TRUE(dir.isValid());
    registry = std::make_unique<ControllerRegistry>(dir.filePath(QStringLiteral("packs")));
    registry->load();
    bridges = std::make_unique<KnownBridges>(dir.path());
    ServiceTimings timings;
    timings.pollPeriod = std::chrono::milliseconds(300);
    service = std::make_unique<ModbusService>(*registry, nullptr, timings);
}

void UiFixture::TearDown() {
    // When SetUp stops at its assertion, service is still null here.
    if (service)
        runTask(service->disconnect());
}

QWidget *showTab(HomeScreen &home, PageKind kind) {
    const QList<Tab> tabs = home.tabs();
    for (int i = 0; i < tabs.size(); ++i) {
        if (tabs[i].page != kind)
            continue;
        // A tab already in full view is not selected again.
        if (home.connectionPageShown() || home.stackDepth() > 0 || home.effectiveTab() != i)
            home.selectTab(i);
        return home.currentPage();
    }
    return nullptr;
}

int UiFixture::detectionCode(const QString &model) {
    for (const DetectionEntry &entry : builtinDetectionTable())
        if (entry.model == model && !entry.codes.isEmpty())
            return entry.codes.first();
    // For an unknown model slaveFor therefore writes 0 to register 2.
    return 0;
}

std::unique_ptr<ModbusTestSlave> UiFixture::slaveFor(const QString &model) {
    auto slave = std::make_unique<ModbusTestSlave>(1, 128, 16, 9600);
    slave->setHolding(2, static_cast<quint16>(detectionCode(model)));
    return slave;
}

} // namespace keldra::test
