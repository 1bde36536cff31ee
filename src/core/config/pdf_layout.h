#pragma once
// Page layout for the PDF reports: text measured with the metrics of the standard Helvetica
// fonts, a body that flows over A4 pages, tables whose header row repeats on each page, and a
// header and footer on every page. Everything is laid out first and drawn afterwards, because
// the footers need the page count.
//
// Texts handed in here must already be limited to what the standard fonts show (pdfSafeText).
// The PDF library stays in the writer module (pdf_drawing.h); users of this header need none of it.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace keldra::pdf {

struct Colour {
    double r = 0, g = 0, b = 0; // 0..1

    static constexpr Colour hex(unsigned rgb) {
        return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
    }
    bool operator==(const Colour &) const = default;
};

enum class Font { regular, bold };
enum class Align { left, centre, right };

struct TextStyle {
    Font font = Font::regular;
    double size = 9; // points
    Colour colour;
};

// The reports' palette and text styles: the configuration, comparison and temperature reports
// share one look.
namespace look {
inline constexpr Colour teal = Colour::hex(0x00B5B8);
inline constexpr Colour ink = Colour::hex(0x141519);
inline constexpr Colour slate = Colour::hex(0x6B6F80);
inline constexpr Colour silver = Colour::hex(0xB0B0B0);
inline constexpr Colour rule = Colour::hex(0xDDE1EA);
inline constexpr Colour red = Colour::hex(0xE53935);
inline constexpr Colour green = Colour::hex(0x43A047);
inline constexpr Colour highlight = Colour::hex(0xFFF3E0);
inline constexpr Colour white = Colour::hex(0xFFFFFF);
inline constexpr Colour black = Colour::hex(0x000000);
inline TextStyle regular(double size, Colour colour = ink) { return {Font::regular, size, colour}; }
inline TextStyle bold(double size, Colour colour = ink) { return {Font::bold, size, colour}; }
} // namespace look

// A4 portrait with the same margin on all four sides, in points.
inline constexpr double pageWidth = 595.2756;
inline constexpr double pageHeight = 841.8898;
inline constexpr double pageMargin = 32;

// What is drawn on every page: a brand and a title above a coloured bar, and below a thin rule
// a note on the left and "Page N of M" on the right.
struct PageFrame {
    QString brand;
    TextStyle brandStyle;
    QString title;
    TextStyle titleStyle;
    Colour barColour;
    QString footerNote;
    TextStyle footerStyle;
    Colour footerRuleColour;
};

struct DocumentInfo {
    QString title;
    QString subject;
    QString author;
    QString keywords; // written as an uncompressed literal string; ASCII only; empty leaves it out
};

struct Cell {
    QString text;
    TextStyle style;
};

struct Column {
    QString header;
    double weight = 1; // share of the table width
    Align align = Align::left;
};

struct TableRow {
    QList<Cell> cells; // one per column; a spanning row uses only the first
    std::optional<Colour> background;
    bool spansAllColumns = false; // one cell across the whole row, left-aligned
    bool keepWithNext = false;    // never left alone at the foot of a page (section titles)
};

struct Table {
    QList<Column> columns;
    TextStyle headerStyle;
    Colour headerBackground;
    Colour borderColour;
    double borderWidth = 0.5;
    double padding = 6;
    QList<TableRow> rows;
};

struct Pill {
    QString text;
    Colour fill;
};

struct PillStyle {
    TextStyle text;
    double paddingX = 8;
    double paddingY = 3;
    double radius = 4;
    double gap = 8;
};

// One line of a text column: its text, its style and the gap above it.
struct TextLine {
    QString text;
    TextStyle style;
    double gapBefore = 0;
};

// Builds one report. Add the body from top to bottom, then call finish() once.
class ReportLayout {
public:
    // Throws ConfigFileError when the PDF library cannot start a document.
    explicit ReportLayout(PageFrame frame);
    ~ReportLayout();
    ReportLayout(const ReportLayout &) = delete;
    ReportLayout &operator=(const ReportLayout &) = delete;

    void addGap(double points);
    // Starts a new page unless this much height is left on the current one (a heading kept with
    // the first lines of what it heads).
    void keepSpace(double points);
    // Wrapped over the full width.
    void addParagraph(const QString &text, const TextStyle &style);
    // Two columns pushed apart, both aligned at the top; the right one keeps its natural width
    // up to half the page, the left one wraps in what is left.
    void addSplitBlock(const QList<TextLine> &left, const QList<TextLine> &right);
    // Pills side by side, continuing on a further line when they do not fit.
    void addPills(const QList<Pill> &pills, const PillStyle &style);
    void addTable(const Table &table);
    // Pages laid out so far.
    int pageCount() const;

    // Draws every page with its header and footer and returns the PDF file.
    // Throws ConfigFileError when the PDF library fails.
    QByteArray finish(const DocumentInfo &info);

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace keldra::pdf
