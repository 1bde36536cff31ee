#pragma once
// The two PDF reports: the configuration export, which lists a device's switches, parameters and
// process values and carries the whole snapshot in its Keywords entry, and the comparison report,
// which sets device and file values side by side. Both come back as the bytes of the file; the
// caller writes them.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace keldra {

namespace pdf {
struct PageFrame;
struct Table;
} // namespace pdf

// One line of the export table. All texts as captured; the report makes them printable.
struct PdfRow {
    QString code;
    QString parameter;
    QString label;
    QString raw; // the raw value as decimal text
    QString value;
    QString unit;

    bool operator==(const PdfRow &) const = default;
};

// A titled group of export rows ("Switches", "Parameters", "Process Values"). Empty sections
// are left out by the caller.
struct PdfSection {
    QString title;
    QList<PdfRow> rows;

    bool operator==(const PdfSection &) const = default;
};

// One line of the comparison report: a writable entry with its value on the device ("Current")
// and in the file ("PDF"), each as display text. `changed` marks a line that differs or exists on
// one side only; it is highlighted and counted as "Changed".
struct CompareRow {
    QString code;
    QString parameter;
    QString label;
    QString deviceValue; // "—" when the entry exists only in the file
    QString fileValue;   // "—" when the entry exists only on the device
    bool changed = false;
    QString unit;

    bool operator==(const CompareRow &) const = default;
};

// The configuration export. codeText is the controller code in decimal, or the model key when
// there is none; payload is the snapshot's encodePayload(), placed between the payload markers
// in the Keywords entry. Throws ConfigFileError when the PDF cannot be made.
QByteArray buildConfigPdf(const QString &codeText, const QString &deviceVersion, const QString &payload,
                          const QString &model, const QList<PdfSection> &sections, const QDateTime &timestamp);

// The comparison report of the writable lines, in the order given. Throws ConfigFileError when
// the PDF cannot be made.
QByteArray buildComparisonPdf(const QString &codeText, const QString &deviceVersion, const QString &model,
                              const QList<CompareRow> &rows, const QDateTime &reportTime);

// The page header and footer of the program's reports under a title, and an empty table in their
// look (header row on ink, rule-coloured borders): other reports than these two share them.
pdf::PageFrame reportPageFrame(const QString &title);
pdf::Table reportTable(double headerSize);

// The text reduced to what the standard Helvetica fonts show: typographic spaces, dashes,
// quotes and a few signs become their plain equivalents ("—" gives "-", "Ω" gives "Ohm", "℃"
// gives "°C"), a tab becomes a space, line breaks and Latin-1 stay, and every other code point
// becomes one "?".
QString pdfSafeText(const QString &text);

// "01 May 2024, 09:05 AM": English month abbreviation and a 12-hour clock whatever the locale.
// An invalid time gives "-".
QString formatPdfTimestamp(const QDateTime &time);

// A value with its unit in one table cell: "12.5 °C" when the value starts like a number and
// there is a unit, otherwise the value alone (option labels and "—" never get a unit). Printable.
QString pdfValueWithUnit(const QString &value, const QString &unit);

} // namespace keldra
