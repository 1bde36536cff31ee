#pragma once
// Controller packs: JSON register maps that replace a model's built-in parameter list or add a
// model. Reading one is strict: a pack that a technician's writes would go through must say
// exactly what it means, so every doubtful entry refuses the whole pack with a message.

#include "catalogue/register_metadata.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <exception>

namespace keldra {

// A pack, a manifest or a pack download that is not acceptable. The message is the whole
// user-facing text; what() gives it in UTF-8.
class PackError : public std::exception {
public:
    explicit PackError(QString message);
    const QString &message() const noexcept { return _message; }
    const char *what() const noexcept override { return _utf8.constData(); }

private:
    QString _message;
    QByteArray _utf8;
};

struct ControllerPack {
    QString model;       // trimmed, never empty
    QString displayName; // the model key when the file has none
    QString slug;        // file name stem when stored; the model key when the file has none
    qint64 version = 1;  // >= 1; a sync replaces a pack only by a higher version
    QList<int> detectCodes;
    QList<ParamDef> params; // in file order

    // The schema version of pack files that this program reads.
    static constexpr int schemaVersion = 1;

    // Builds a pack from a parsed pack file; throws PackError with the first problem found.
    static ControllerPack fromJson(const nlohmann::ordered_json &object);
    // Checks and parses UTF-8 JSON text (it must hold an object) and builds the pack.
    static ControllerPack fromJsonText(const QByteArray &utf8);

    bool operator==(const ControllerPack &) const = default;
};

// A JSON value as text the way messages show it: strings without quotes, numbers as the file
// wrote them (5 stays 5, 5.0 stays 5.0), null as "null", lists and objects in compact JSON.
QString jsonValueText(const nlohmann::ordered_json &value);

// Strict UTF-8: any malformed byte sequence makes the whole text invalid.
bool isValidUtf8(const QByteArray &bytes);
// Parses JSON text; throws PackError "invalid JSON: " + the parser's description for anything the
// parser refuses (a number too large for a double included) and for nesting beyond maxJsonNesting.
nlohmann::ordered_json parseJsonText(const QByteArray &utf8);

} // namespace keldra
