/*
 * Turns manifest bytes into a list of pack entries in one pass. Encoding, JSON syntax, top-level
 * shape and schema version are checked in that order, and a failure there throws PackError. Past
 * those gates a bad element is skipped on its own, so one broken entry does not cost the rest of
 * the list.
 */
#include "catalogue/library_manifest.h"

#include "catalogue/controller_packs.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace keldra {

namespace {

using Json = nlohmann::ordered_json;

// A member's value as text, empty when it is missing or null.
QString textOf(const Json &object, const char *key) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? QString() : jsonValueText(*found);
}

} // namespace

QList<ManifestEntry> readLibraryManifest(const QByteArray &utf8, const QString &source) {
    const auto refuse = [&source](const QString &what) { throw PackError(source + QStringLiteral(": ") + what); };
    if (!isValidUtf8(utf8))
        refuse(QStringLiteral("not valid UTF-8"));
    Json manifest;
    try {
        manifest = parseJsonText(utf8);
    } catch (const PackError &e) {
        // Thrown again through refuse, so that the parser's message starts with the source too.
        refuse(e.message());
    }
    if (!manifest.is_object())
        refuse(QStringLiteral("not a JSON object"));

    const auto schemaFound = manifest.find("schemaVersion");
    // A missing key becomes a null value, which fails the integer test below and is reported by
    // the same message as a wrong number.
    const Json schema = schemaFound == manifest.end() ? Json() : *schemaFound;
    if (!schema.is_number_integer() || schema.get<std::int64_t>() != ControllerPack::schemaVersion)
        throw PackError(QStringLiteral("manifest schema v") + jsonValueText(schema) + QStringLiteral(" is not v") +
                        QString::number(ControllerPack::schemaVersion));

    const auto listFound = manifest.find("controllers");
    if (listFound == manifest.end() || listFound->is_null())
        return {};
    if (!listFound->is_array())
        refuse(QStringLiteral("\"controllers\" is not a list"));

    QList<ManifestEntry> entries;
    for (const Json &element : *listFound) {
        if (!element.is_object())
            continue;
        const QString model = textOf(element, "model");
        const auto versionFound = element.find("version");
        // The integer test holds for signed and unsigned numbers but not for 2.0, so an element
        // with such a version is left out.
        if (model.isEmpty() || versionFound == element.end() || !versionFound->is_number_integer())
            continue;
        // A version beyond what a qint64 holds is as new as a version can be.
        const qint64 version = versionFound->is_number_unsigned()
                                   ? static_cast<qint64>(std::min<std::uint64_t>(versionFound->get<std::uint64_t>(),
                                                                                 std::numeric_limits<qint64>::max()))
                                   : versionFound->get<std::int64_t>();
        // Models are not compared with each other: two elements for one model both land in the
        // list, in manifest order.
        entries.append({model, version, textOf(element, "url"), textOf(element, "sha256")});
    }
    return entries;
}

} // namespace keldra
