// Configuration import: the .json file and the .pdf report that carries the same document.

#include "fuzz_targets.h"

#include "base/json_nesting.h"
#include "config/config_file.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <string_view>

namespace keldra::fuzz {
namespace {

using Json = nlohmann::ordered_json;

QByteArray bytesOf(Input data) {
    return QByteArray(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
}

// A file the import accepted must export and import again as the same snapshot, in either form:
// a technician applies what was read, so nothing may change on the way.
void checkRoundTrip(const ConfigSnapshot &snapshot) {
    if (snapshot.foreign)
        return; // the older layout is read, never written
    try {
        if (!(ConfigSnapshot::fromJsonBytes(snapshot.toPrettyJson()) == snapshot))
            throw FuzzFinding("an accepted file reads back differently from its own JSON export");
        if (!(ConfigSnapshot::fromPdfBytes(snapshot.pdfKeywords().toLatin1()) == snapshot))
            throw FuzzFinding("an accepted file reads back differently from its own PDF payload");
    } catch (const ConfigFileError &e) {
        throw FuzzFinding("an accepted file cannot be exported and read again: " + e.message().toStdString());
    }
}

void readJson(const QByteArray &bytes) {
    try {
        checkRoundTrip(ConfigSnapshot::fromJsonBytes(bytes));
    } catch (const ConfigFileError &) {
    }
}

void readPdf(const QByteArray &bytes) {
    try {
        checkRoundTrip(ConfigSnapshot::fromPdfBytes(bytes));
    } catch (const ConfigFileError &) {
    }
}

} // namespace

void configJson(Input data) {
    const QByteArray bytes = bytesOf(data);
    readJson(bytes);

    // The checksum turns away nearly every changed file before anything behind it is read. Read
    // the document once more under a checksum that fits, so that the rest of the reader is
    // searched too (the outside text is parsed the way the import parses it).
    const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
    if (!jsonNestingWithin(text))
        return;
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::exception &) {
        return;
    }
    if (!document.is_object() || !document.contains("formatVersion"))
        return;
    document.erase("checksum");
    try {
        document["checksum"] = configChecksum(document).toStdString();
        checkRoundTrip(ConfigSnapshot::fromJson(document));
    } catch (const ConfigFileError &) {
    }
}

void configPdf(Input data) {
    const QByteArray bytes = bytesOf(data);
    readPdf(bytes);
    // The same bytes as the document inside a report, so that the search reaches past the Base64.
    readPdf(QByteArray("%PDF-1.4\n<< /Keywords (") + pdfPayloadStart + bytes.toBase64() + pdfPayloadEnd + ") >>\n");
}

} // namespace keldra::fuzz
