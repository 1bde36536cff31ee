// One user of a port at a time: a bridge is named by its address, which stacks report in either
// case. (The same serial port reached through a symbolic link is covered by the bus scan's test.)
#include "link/port_owners.h"

#include <gtest/gtest.h>

using namespace keldra;

namespace {

SerialDeviceInfo bridge(const char *address) {
    return SerialDeviceInfo::knownWinBluetooth(QString::fromLatin1(address), QString());
}

TEST(PortOwners, ABridgeIsOnePortWhateverTheCaseOfItsAddress) {
    PortOwners owners;
    PortOwners::Claim connection = owners.claim(bridge("AA:BB:CC:DD:EE:01"), PortUse::connection);
    EXPECT_EQ(owners.holder(bridge("aa:bb:cc:dd:ee:01")), PortUse::connection);
    try {
        PortOwners::Claim search = owners.claim(bridge("aa:bb:cc:dd:ee:01"), PortUse::busScan);
        ADD_FAILURE() << "the connected bridge was given to a search";
    } catch (const PortInUse &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Disconnect first: the search opens aa:bb:cc:dd:ee:01 itself."));
    }
    // Another bridge is another port; a released one is free again.
    PortOwners::Claim other = owners.claim(bridge("aa:bb:cc:dd:ee:02"), PortUse::busScan);
    EXPECT_EQ(owners.holder(bridge("AA:BB:CC:DD:EE:02")), PortUse::busScan);
    connection.release();
    EXPECT_EQ(owners.holder(bridge("aa:bb:cc:dd:ee:01")), std::nullopt);
}

} // namespace
