#pragma once
// The part of a controller's live state that differs by model (probe readings, state and fault
// words, cooling, defrost, alarm), decoded from register values however they were read: one by
// one in the full poll cycle, in blocks by the site's overview. One decoding, so that a slave's
// tile and its dashboard show the same numbers.

#include "bus/dashboard_data.h"
#include "catalogue/register_metadata.h"

#include <QList>

#include <functional>
#include <optional>

namespace keldra {

// A register's value as read, or nothing when it did not come.
using RegisterLookup = std::function<std::optional<int>(int addr)>;

// The model's own registers after the relay word and fault word 1, in the order the poll cycle
// reads them (the VM 140's fault log block of 40…49 is read apart).
QList<int> modelStateAddresses(const QString &model, const HardwareProfile &p);
inline constexpr int vm140FaultLogStart = 40;
inline constexpr int vm140FaultLogCount = 10;

// Sets the model's readings, words and flags in `d`. `d.relayBits` and `d.faultWord1` are already
// set; `room` and `coil` are the raw words of the profile's room and coil registers; `faultLog` the
// VM 140's fault log when it was read.
void decodeModelState(DashboardData &d, std::optional<int> room, std::optional<int> coil, const RegisterLookup &reg,
                      const std::optional<QList<quint16>> &faultLog);

} // namespace keldra
