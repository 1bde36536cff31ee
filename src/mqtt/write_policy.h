#pragma once
// Whether the gateway carries out commands that write to the plant. A command is a write to a live
// plant: it needs the configuration's consent, and a connection nobody else can read or forge on
// the way, unless the configuration accepts that explicitly.

#include <QString>

namespace keldra::mqtt {

struct WritePolicyInput {
    bool allowWrites = false;
    bool allowPlainWrites = false;
    bool tls = false;
    QString broker; // the host as configured, or the address reached
};

struct WritePolicy {
    bool writes = false;
    // Why, in one line, said at start: "writes are off: …", "writes are on: …".
    QString reason;
};

// Loopback: 127.0.0.0/8, ::1, "localhost". Any other name or address may be reached over a network.
bool isLoopbackHost(const QString &host);

WritePolicy writePolicy(const WritePolicyInput &input);

} // namespace keldra::mqtt
