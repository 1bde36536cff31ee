#pragma once
// The soak's own reading of register words. It is written apart from the program's decoders on
// purpose: a judge that decoded with the program's functions, and with the scale and float order
// the program itself detected, would agree with any mistake the program made. The scale and the
// float order come from what the soak told the simulator to use.

#include "catalogue/register_metadata.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace keldra::soak {

// The word read as a 16-bit two's complement number.
int signed16(int word);
// A float spread over two registers (first register first) in the given byte order.
double floatFromWords(quint16 w0, quint16 w1, FloatOrder order);
// The two words, first register first, that carry the float in that order.
QList<quint16> wordsOfFloat(float value, FloatOrder order);
// Most significant word first.
qint64 uint32FromWords(quint16 w0, quint16 w1);
qint64 int64FromWords(const QList<quint16> &words);

// A controller's live temperature: status codes 1001-1007 and readings outside -60..110 are none.
std::optional<double> liveTempOf(int raw, double scale);
// The set point in force and the logged extremes; a controller that keeps them in tenths
// (tenthsReadouts) shows them in tenths while it reports whole degrees.
std::optional<double> storedTempOf(int raw, double scale, bool tenthsReadouts);

// Degrees (or units) per count of a single-word definition, for a controller reporting `scale`.
double stepOf(ScaleRule rule, double scale);

// Equal as shown values: both not numbers, or within a billionth (a step times a raw count may
// round differently from the same value divided).
bool sameValue(double a, double b);

// CRC-16/MODBUS of the bytes; as sent, low byte first.
quint16 crc16(const QByteArray &bytes);

} // namespace keldra::soak
