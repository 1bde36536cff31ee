#pragma once
// Records and enums shared by every byte link: how a device is reached and why an open failed.

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace keldra {

enum class LinkTransport { usbAdapter, bleBridge };
enum class LinkState { disconnected, connecting, connected };
enum class LinkFailure { openFailed, permissionDenied, permissionUnavailable };

// Raised by a transport that must ask the operating system for access and was refused.
class LinkError : public std::exception {
public:
    explicit LinkError(LinkFailure failure) : _failure(failure) {}
    LinkFailure failure() const noexcept { return _failure; }
    const char *what() const noexcept override;

private:
    LinkFailure _failure;
};

struct BleScanResult;

// One port or bridge the user can connect to.
class SerialDeviceInfo {
public:
    static SerialDeviceInfo desktop(const QString &path, const QString &description = {});
    static SerialDeviceInfo winBluetooth(const BleScanResult &result);
    static SerialDeviceInfo knownWinBluetooth(const QString &address, const QString &name);

    const QString &id() const { return _id; }
    const QString &name() const { return _name; }
    const QString &description() const { return _description; }
    const std::optional<QString> &path() const { return _path; }
    const std::optional<QString> &bleAddress() const { return _bleAddress; }
    LinkTransport transport() const { return _bleAddress ? LinkTransport::bleBridge : LinkTransport::usbAdapter; }

    bool operator==(const SerialDeviceInfo &) const = default;

    // For records that come from elsewhere (tests, the command line): all fields as given.
    SerialDeviceInfo(QString id, QString name, QString description, std::optional<QString> path,
                     std::optional<QString> bleAddress);

private:
    QString _id;
    QString _name;
    QString _description;
    std::optional<QString> _path;
    std::optional<QString> _bleAddress;
};

} // namespace keldra
