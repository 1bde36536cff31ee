#pragma once
// A library's manifest: the packs it offers. It comes from the network, so reading it is a
// function of its own, the one the sync calls and the fuzz target searches.

#include <QByteArray>
#include <QList>
#include <QString>

namespace keldra {

struct ManifestEntry {
    QString model;   // as the manifest writes it, not trimmed; never empty
    qint64 version;  // as given; 0 or less is never newer than anything loaded
    QString url;     // relative to the library address; empty when the manifest gives none
    QString sha256;  // empty when the manifest gives none

    bool operator==(const ManifestEntry &) const = default;
};

// Reads the manifest text (UTF-8 JSON): "schemaVersion" must be 1 and "controllers" a list
// (missing or null counts as empty). Elements that are not objects, or lack a non-empty "model" or
// an integer "version", are left out. Throws PackError: "manifest schema v" + value + " is not v1",
// or source + ": " + what is wrong for text that is not a JSON object or a "controllers" that is
// not a list.
QList<ManifestEntry> readLibraryManifest(const QByteArray &utf8, const QString &source);

} // namespace keldra
