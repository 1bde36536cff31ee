/*
 * Plays the far end of a Modbus RTU line, so that a real service can be tested without hardware. A
 * test calls make(), which builds the service with an opener, and then connectTo(), which makes
 * the service use that opener to get a fresh link. The opener attaches the responder before
 * handing the link over; from then on each frame the service writes is decoded and answered from
 * the fixture's register and coil maps. The test steers the device by changing those maps, which
 * are read anew for every frame.
 */
#include "scripted_service.h"

namespace keldra::test {

using namespace std::chrono_literals;

ServiceTimings fastTimings() {
    ServiceTimings t;
    t.readReply = 120ms;
    t.writeReply = 200ms;
    t.grace = 60ms;
    t.pause = 50ms;
    t.drainWait = 500ms;
    return t;
}

// May run without a link: `link` stays null until the service first calls the opener. `polling` is
// read here once, so a test has to set it before this call.
void ScriptedServiceTest::make(ServiceTimings timings) {
    service = std::make_unique<ModbusService>(registry, nullptr, timings);
    service->setContinuousRead(polling);
    QObject::connect(service.get(), &ModbusService::changed, [this] { ++notifications; });
    service->setLinkOpener([this](SerialDeviceInfo, int, int) -> QCoro::Task<std::unique_ptr<SerialLink>> {
        ++opens;
        if (openRefused)
            co_return std::unique_ptr<SerialLink>{};
        auto fresh = std::make_unique<ScriptedLink>();
        // The raw pointer is taken before ownership moves to the service. It is valid only as long
        // as the service keeps that link, and each later open replaces it.
        link = fresh.get();
        answerFrom(registers);
        co_return std::unique_ptr<SerialLink>(std::move(fresh));
    });
}

void ScriptedServiceTest::connectTo(const SerialDeviceInfo &info) {
    ASSERT_TRUE(runTask(service->connect(info)));
    ASSERT_NE(link, nullptr);
    link->writes.clear(); // detection's frames; the test looks at its own
}

void ScriptedServiceTest::answerFrom(QMap<int, quint16> &map, std::chrono::milliseconds delay) {
    // The map is captured by reference: the test's later changes show in the next reply, and the
    // map must live as long as the responder.
    link->responder = [this, &map, delay](const QByteArray &frame) {
        const int slave = quint8(frame.at(0));
        const int function = quint8(frame.at(1));
        const int addr = (quint8(frame.at(2)) << 8) | quint8(frame.at(3));
        // Bytes 4 and 5 hold the quantity in a read and the new value in a write, so one decoding
        // serves both.
        const int value = (quint8(frame.at(4)) << 8) | quint8(frame.at(5));
        if (function == 3 || function == 4) {
            const QMap<int, quint16> &source = function == 3 ? map : inputs;
            QList<quint16> words;
            for (int i = 0; i < value; ++i) {
                // Like a real device, one unmapped register refuses the whole block.
                if (refused.contains(addr + i)) {
                    link->injectLater(exceptionReply(slave, function, refusalCode), delay);
                    return;
                }
                words.append(source.value(addr + i));
            }
            link->injectLater(registerReply(slave, function, words), delay);
        } else if (function == 6) {
            map[addr] = quint16(value);
            link->injectLater(frame, delay);
        } else if (function == 1) {
            QByteArray reply;
            reply.append(char(slave));
            reply.append(char(1));
            // Rounds up to whole bytes: 10 coils give (10 + 7) / 8 = 2.
            reply.append(char((value + 7) / 8));
            for (int byte = 0; byte < (value + 7) / 8; ++byte) {
                int bits = 0;
                // Wire addresses start at 0 and coil numbers at 1. Reading 10 coils from address 0
                // puts coils 1 to 8 in the first byte and 9 and 10 in the low bits of the second.
                for (int b = 0; b < 8 && byte * 8 + b < value; ++b)
                    bits |= coils.value(addr + 1 + byte * 8 + b) ? 1 << b : 0;
                reply.append(char(bits));
            }
            reply.append(2, '\0');
            link->injectLater(ModbusRtu::withCrc(reply), delay);
        } else if (function == 5) {
            coils[addr + 1] = value != 0;
            link->injectLater(frame, delay);
        } else {
            link->injectLater(frame, delay);
        }
    };
}

QList<QPair<int, int>> ScriptedServiceTest::framesOnTheWire() const {
    QList<QPair<int, int>> frames;
    for (const auto &w : link->writes)
        frames.append({quint8(w.bytes.at(1)), (quint8(w.bytes.at(2)) << 8) | quint8(w.bytes.at(3))});
    return frames;
}

// Disconnecting while the fixture's members still exist matters, since the opener and the
// responder both refer to them.
void ScriptedServiceTest::TearDown() {
    if (service)
        runTask(service->disconnect());
}

} // namespace keldra::test
