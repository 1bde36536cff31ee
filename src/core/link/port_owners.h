#pragma once
// Which of the program's users holds a port: the connection or a bus scan. Two users of one port
// would put their frames on the same half-duplex line and read each other's replies, so a port
// has one user at a time and a second one is refused with a message that says who holds it.
// Within this process only: other programs are not asked.

#include "link/link_types.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace keldra {

enum class PortUse { connection, busScan };

// A port refused because another user of the program holds it; what() is the user-facing message.
class PortInUse : public std::runtime_error {
public:
    explicit PortInUse(const QString &message) : std::runtime_error(message.toStdString()), _message(message) {}
    const QString &message() const { return _message; }

private:
    QString _message;
};

class PortOwners {
    using Table = QHash<QString, PortUse>;

public:
    // Held from claim() until it is destroyed or released; may outlive the table.
    class Claim {
    public:
        Claim() = default;
        ~Claim() { release(); }
        Claim(Claim &&other) noexcept : _table(std::move(other._table)), _key(std::move(other._key)) {}
        Claim &operator=(Claim &&other) noexcept {
            if (this != &other) {
                release();
                _table = std::move(other._table);
                _key = std::move(other._key);
            }
            return *this;
        }
        Claim(const Claim &) = delete;
        Claim &operator=(const Claim &) = delete;

        bool holds() const { return !_table.expired(); }
        void release();

    private:
        friend class PortOwners;
        Claim(std::weak_ptr<Table> table, QString key) : _table(std::move(table)), _key(std::move(key)) {}
        std::weak_ptr<Table> _table;
        QString _key;
    };

    // The port for `use`; throws PortInUse when another user holds it.
    Claim claim(const SerialDeviceInfo &device, PortUse use);
    // Who holds the port now, if anyone.
    std::optional<PortUse> holder(const SerialDeviceInfo &device) const;

    // The message of a refusal: `wanted` asked for `device` while `held` holds it.
    static QString refusal(const SerialDeviceInfo &device, PortUse held, PortUse wanted);
    // One name for one port: a serial path through its symbolic links (/dev/serial/by-id/… and
    // /dev/ttyUSB0 are one adapter), a bridge by its address.
    static QString keyOf(const SerialDeviceInfo &device);

private:
    std::shared_ptr<Table> _table = std::make_shared<Table>();
};

} // namespace keldra
