/*
 * Checks Modbus RTU frame building and reply parsing on byte arrays alone, with no port or event
 * loop. Requests are compared with hex text; replies go to tryParse through the parse helper,
 * which folds a result or a thrown ModbusException into one ParseOutcome. The buffer travels by
 * reference, so tests also check what the parser leaves behind for the next call. Replies built in
 * code end in two zero bytes, which withCrc replaces with the checksum.
 */
#include "bus/modbus_rtu.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace keldra;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text)); }

// The result is a number, while a frame carries its low byte first: 0x4B37 would go out as 37 4B.
TEST(ModbusCrc, PublishedCheckValue) { EXPECT_EQ(ModbusRtu::crc16(QByteArray("123456789")), 0x4B37); }

struct FrameCase {
    const char *label;
    QByteArray frame;
    // May stop before the CRC, because only as many leading bytes as it holds are compared.
    const char *expected;
};

TEST(ModbusFrames, RequestsCarryBigEndianFieldsAndLowByteFirstCrc) {
    const FrameCase cases[] = {
        {"read holding 2 of slave 1", ModbusRtu::readHoldingRegisters(1, 2, 1), "01030002000125ca"},
        {"coil 0 on, usual on-value", ModbusRtu::writeSingleCoil(1, 0, true), "01050000ff008c3a"},
        {"coil 0 off", ModbusRtu::writeSingleCoil(1, 0, false), "010500000000cdca"},
        {"coil on with value 1", ModbusRtu::writeSingleCoil(1, 0, true, 1), "0105000000010c0a"},
        {"read coils", ModbusRtu::readCoils(1, 0, 7), "010100000007"},
        {"read input", ModbusRtu::readInputRegisters(247, 0x0114, 2), "f70401140002"},
        {"write register, negative value's low 16 bits", ModbusRtu::writeSingleRegister(1, 30, 0xFFE7),
         "0106001effe7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(c.frame.size(), 8);
        const QByteArray want = hex(c.expected);
        EXPECT_EQ(c.frame.left(want.size()).toHex(), want.toHex());
        QByteArray copy = c.frame;
        // Covers the rows whose expected text leaves the CRC off.
        EXPECT_NO_THROW(ModbusRtu::checkCrc(copy, 8));
    }
}

// Incomplete without an error means the parser is waiting for more bytes; incomplete with an error
// means it threw.
struct ParseOutcome {
    bool complete = false;
    QList<quint16> words;
    QList<bool> bits;
    std::optional<QString> error;
    std::optional<ModbusFault> fault;
    std::optional<int> code;
};

ParseOutcome parse(QByteArray &buffer, int slave, int function) {
    ParseOutcome out;
    try {
        if (auto r = ModbusRtu::tryParse(buffer, slave, function)) {
            out.complete = true;
            out.words = r->words;
            out.bits = r->bits;
        }
    } catch (const ModbusException &e) {
        out.error = e.message();
        out.fault = e.fault();
        out.code = e.code();
    }
    return out;
}

TEST(ModbusParse, RegisterReply) {
    // Byte count 2, then 0x0072, which is 114, then the CRC.
    QByteArray buffer = hex("01030200723861");
    const auto out = parse(buffer, 1, 3);
    EXPECT_TRUE(out.complete);
    EXPECT_EQ(out.words, QList<quint16>{114});
    EXPECT_TRUE(out.bits.isEmpty());
    EXPECT_TRUE(buffer.isEmpty());
}

TEST(ModbusParse, ExceptionRepliesAreRefusedWithTheirCode) {
    struct Case {
        int code;
        const char *message;
    };
    // Codes 11 and 0 have no text of their own, so their message falls back to the number.
    const Case cases[] = {{1, "Slave exception: Illegal function"},     {2, "Slave exception: Illegal data address"},
                          {3, "Slave exception: Illegal data value"},   {4, "Slave exception: Slave device failure"},
                          {5, "Slave exception: Acknowledge"},          {6, "Slave exception: Slave device busy"},
                          {11, "Slave exception: code 11"},             {0, "Slave exception: code 0"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        QByteArray buffer(3, '\0');
        buffer[0] = 1;
        // An exception reply repeats the function with its top bit set: 0x03 becomes 0x83.
        buffer[1] = char(0x83);
        buffer[2] = char(c.code);
        // The explicit length is needed, since a literal that begins with a zero byte would
        // otherwise count as empty.
        buffer.append("\0\0", 2);
        ModbusRtu::withCrc(buffer);
        const auto out = parse(buffer, 1, 3);
        EXPECT_FALSE(out.complete);
        EXPECT_EQ(out.error, QString::fromUtf8(c.message));
        EXPECT_EQ(out.fault, ModbusFault::refused);
        EXPECT_EQ(out.code, c.code);
        EXPECT_TRUE(buffer.isEmpty());
    }
    // Fixed bytes, so this check does not lean on withCrc being right.
    QByteArray documented = hex("018302c0f1");
    EXPECT_EQ(parse(documented, 1, 3).error, QStringLiteral("Slave exception: Illegal data address"));
}

TEST(ModbusParse, StreamCases) {
    struct Case {
        const char *label;
        const char *bytes;
        int slave;
        int function;
        bool complete;
        QList<quint16> words;
        const char *left; // buffer afterwards
        const char *error;
    };
    // Under five bytes the buffer is left alone, noise included: aa0103 stays whole, while the six
    // bytes aaaa01030200 lose their two leading ones and then wait. After a good reply the
    // trailing ffee stays; after a CRC mismatch it is dropped with the rest.
    const Case cases[] = {
        {"two noise bytes ahead", "aa5501030200723861", 1, 3, true, {114}, "", nullptr},
        {"trailing bytes stay", "01030200723861ffee", 1, 3, true, {114}, "ffee", nullptr},
        {"four bytes, valid start", "01030200", 1, 3, false, {}, "01030200", nullptr},
        {"fewer than five after resync", "aa0103", 1, 3, false, {}, "aa0103", nullptr},
        {"incomplete after resync", "aaaa01030200", 1, 3, false, {}, "01030200", nullptr},
        {"other function loses one byte", "0104020072" "01030200723861", 1, 3, true, {114}, "", nullptr},
        {"crc mismatch empties buffer", "01030200723862ffee", 1, 3, false, {}, "", "CRC mismatch"},
        // A damaged exception reply is line noise to be retried, not a refusal that ends the job.
        {"exception reply with a damaged crc", "018302c0f2ffee", 1, 3, false, {}, "", "CRC mismatch"},
        // Only the exception form of the outstanding function is a refusal; another is passed over.
        {"exception form of another function", "018402c2c1" "01030200723861", 1, 3, true, {114}, "", nullptr},
        {"write echo yields the value", "0106001effe7e876", 1, 6, true, {0xFFE7}, "", nullptr},
        {"coil write echo", "01050000ff008c3a", 1, 5, true, {0xFF00}, "", nullptr},
        {"wrong slave only", "0203020072", 1, 3, false, {}, "", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QByteArray buffer = hex(c.bytes);
        const auto out = parse(buffer, c.slave, c.function);
        EXPECT_EQ(out.complete, c.complete);
        if (c.complete) {
            EXPECT_EQ(out.words, c.words);
        }
        EXPECT_EQ(buffer.toHex(), QByteArray(c.left));
        if (c.error) {
            EXPECT_EQ(out.error, QString::fromUtf8(c.error));
            EXPECT_EQ(out.fault, ModbusFault::transport);
            // A missing code is what tells line noise from a refusal.
            EXPECT_EQ(out.code, std::nullopt);
        } else {
            EXPECT_EQ(out.error, std::nullopt);
        }
    }
}

TEST(ModbusParse, CoilReplyYieldsEightBitsPerByteLeastSignificantFirst) {
    QByteArray buffer = hex("01010105");
    buffer.append("\0\0", 2);
    ModbusRtu::withCrc(buffer);
    const auto out = parse(buffer, 1, 1);
    ASSERT_TRUE(out.complete);
    // The data byte 0x05 is 00000101, read from bit 0 upwards. The parser is not told how many
    // coils were asked for, so it returns the padding bits too.
    EXPECT_EQ(out.bits, (QList<bool>{true, false, true, false, false, false, false, false}));
    EXPECT_TRUE(out.words.isEmpty());
}

TEST(ModbusParse, ByteByByteArrivalCompletesOnlyAtTheLastByte) {
    const QByteArray reply = hex("01030400010002") + QByteArray(2, '\0');
    QByteArray full = reply;
    ModbusRtu::withCrc(full);
    QByteArray buffer;
    for (qsizetype i = 0; i < full.size(); ++i) {
        buffer.append(full.at(i));
        // Each early call has to leave the partial reply in the buffer, or the ninth and last byte
        // would complete nothing.
        const auto out = parse(buffer, 1, 3);
        EXPECT_EQ(out.complete, i == full.size() - 1) << "after byte " << i;
        if (out.complete) {
            EXPECT_EQ(out.words, (QList<quint16>{1, 2}));
        }
    }
}

} // namespace
