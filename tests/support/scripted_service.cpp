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

void ScriptedServiceTest::make(ServiceTimings timings) {
    service = std::make_unique<ModbusService>(nullptr, timings);
    QObject::connect(service.get(), &ModbusService::changed, [this] { ++notifications; });
    service->setLinkOpener([this](SerialDeviceInfo, int, int) -> QCoro::Task<std::unique_ptr<SerialLink>> {
        ++opens;
        if (openRefused)
            co_return std::unique_ptr<SerialLink>{};
        auto fresh = std::make_unique<ScriptedLink>();
        link = fresh.get();
        co_return std::unique_ptr<SerialLink>(std::move(fresh));
    });
}

void ScriptedServiceTest::connectTo(const SerialDeviceInfo &info) {
    ASSERT_TRUE(runTask(service->connect(info)));
    ASSERT_NE(link, nullptr);
}

void ScriptedServiceTest::answerFrom(QMap<int, quint16> &registers, std::chrono::milliseconds delay) {
    link->responder = [this, &registers, delay](const QByteArray &frame) {
        const int function = quint8(frame.at(1));
        const int addr = (quint8(frame.at(2)) << 8) | quint8(frame.at(3));
        const int value = (quint8(frame.at(4)) << 8) | quint8(frame.at(5));
        if (function == 3) {
            QList<quint16> words;
            for (int i = 0; i < value; ++i)
                words.append(registers.value(addr + i));
            link->injectLater(registerReply(quint8(frame.at(0)), 3, words), delay);
        } else if (function == 6) {
            registers[addr] = quint16(value);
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

void ScriptedServiceTest::TearDown() {
    if (service)
        runTask(service->disconnect());
}

} // namespace keldra::test
