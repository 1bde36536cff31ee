/*
 * Places the blocks of a report one below another on pages and records them as filled rectangles
 * and lines of text, in points from the top left. The cursor y marks the free space on the last
 * page: a block that draws makes sure of the height it needs, draws at y and then moves y down.
 * Text is wrapped with the font widths measured by the writer module. finish() adds header and
 * footer to each page, since only then is the page count known, and passes the pages to the
 * writer.
 */
#include "config/pdf_layout.h"

#include "config/config_file.h"
#include "config/pdf_drawing.h"
#include "config/pdf_writer_module.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>
#include <vector>

namespace keldra::pdf {

namespace {

// Proportions shared by Helvetica and Helvetica-Bold (per unit of font size).
constexpr double capHeight = 0.718;
constexpr double xHeight = 0.523;
constexpr double lineFactor = 1.2;

// Page header: the brand row, a gap, the bar and a gap before the body.
constexpr double headerGap = 6;
constexpr double headerBarHeight = 2;
constexpr double headerBodyGap = 14;
// Page footer: a gap after the body, the rule, a gap and the text row.
constexpr double footerGap = 14;
constexpr double footerRuleHeight = 1;
constexpr double footerTextGap = 6;

// The space between the two columns of a split block.
constexpr double splitGutter = 24;
// Lines of one table cell or one identity line before it is cut with "..."; keeps a row of
// runaway text from filling (or overflowing) a page.
constexpr int maxCellLines = 8;
constexpr int maxSplitLines = 3;

// Slack in points for sums of widths and heights, so that a block which fills its space exactly is
// not pushed out by rounding.
constexpr double epsilon = 1e-6;
constexpr double contentWidth = pageWidth - 2 * pageMargin;

double lineHeight(const TextStyle &style) { return style.size * lineFactor; }

// Baseline below the top of a line box: the middle between cap height and x-height sits on the
// middle of the box, so capitals and lower case both look centred in table cells and pills.
double baselineOffset(const TextStyle &style) {
    // For a 10-point style this is (12 + 6.205) / 2, about 9.1 points below the top of the line.
    return (lineHeight(style) + (capHeight + xHeight) / 2 * style.size) / 2;
}

} // namespace

struct ReportLayout::Impl {
    PageFrame frame;
    // Declared before advance, which is initialised from it; members are initialised in the order
    // of declaration.
    const Writer &pdfWriter;
    // Advance widths per 1000 units of font size for the 256 code points the fonts can show.
    const FontAdvances &advance;

    std::vector<PageOps> pages;
    double y = 0; // top of the free space on the last page
    double bodyTop = 0;
    double bodyBottom = 0;

    explicit Impl(PageFrame pageFrame)
        : frame(std::move(pageFrame)), pdfWriter(writer()), advance(pdfWriter.advances) {
        // The body limits are worked out once and hold for each page, so header and footer must
        // keep these same heights when frameOps() draws them. newPage() comes last because it sets
        // y from bodyTop, and it makes sure that pages is never empty, which pages.back() relies
        // on.
        const double headerRow = std::max(lineHeight(frame.brandStyle), lineHeight(frame.titleStyle));
        bodyTop = pageMargin + headerRow + headerGap + headerBarHeight + headerBodyGap;
        bodyBottom = pageHeight - pageMargin - footerHeight();
        newPage();
    }

    double footerHeight() const { return footerGap + footerRuleHeight + footerTextGap + lineHeight(frame.footerStyle); }

    // Table values are per 1000 units of font size: 500 at 10 points is 5 points. A character
    // beyond the table is measured as a question mark.
    double charWidth(QChar ch, const TextStyle &style) const {
        const auto &table = advance[style.font == Font::bold ? 1 : 0];
        const char16_t u = ch.unicode();
        return (u < 256 ? table[u] : table['?']) * style.size / 1000.0;
    }

    double width(const QString &text, const TextStyle &style) const {
        double sum = 0;
        for (const QChar ch : text)
            sum += charWidth(ch, style);
        return sum;
    }

    void newPage() {
        pages.emplace_back();
        y = bodyTop;
    }

    bool fits(double height) const { return y + height <= bodyBottom + epsilon; }

    // Starts a new page unless the block fits or the page is still empty (then it could not fit
    // anywhere and is drawn here).
    void ensure(double height) {
        if (!fits(height) && y > bodyTop + epsilon)
            newPage();
    }

    void fill(double x, double top, double w, double h, Colour colour, double radius = 0) {
        pages.back().emplace_back(FillOp{x, top, w, h, radius, colour});
    }

    void text(double x, double lineTop, const QString &line, const TextStyle &style) {
        if (!line.isEmpty())
            pages.back().emplace_back(TextOp{x, lineTop + baselineOffset(style), line, style});
    }

    void alignedText(double left, double w, double lineTop, const QString &line, const TextStyle &style, Align align) {
        // What the line leaves over goes to one side or both: a 60-point line in a 100-point cell
        // starts at left + 40 for right alignment and left + 20 for centre.
        const double free = w - width(line, style);
        const double x = align == Align::left ? left : align == Align::right ? left + free : left + free / 2;
        text(x, lineTop, line, style);
    }

    // Fills each line with as many words as fit and returns at most maxLines lines, and one even
    // for empty text. Collecting stops once there are more lines than allowed; the surplus is the
    // sign that text was lost and the last kept line needs dots.
    QStringList wrap(const QString &input, const TextStyle &style, double maxWidth, int maxLines) const {
        maxLines = std::max(1, maxLines);
        static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
        const double space = charWidth(QLatin1Char(' '), style);
        QStringList out;
        for (const QString &paragraph : input.split(lineBreak)) {
            if (out.size() > maxLines)
                break;
            QString line;
            double lineWidth = 0;
            for (const QString &word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                if (out.size() > maxLines)
                    break;
                const double wordWidth = width(word, style);
                if (line.isEmpty() && wordWidth <= maxWidth + epsilon) {
                    line = word;
                    lineWidth = wordWidth;
                    continue;
                }
                // With 40 points used, a space of 3 and a word of 20, the total of 63 does not fit
                // in 60, and the word moves to the next line.
                if (!line.isEmpty() && lineWidth + space + wordWidth <= maxWidth + epsilon) {
                    line += QLatin1Char(' ') + word;
                    lineWidth += space + wordWidth;
                    continue;
                }
                if (!line.isEmpty()) {
                    out << line;
                    line.clear();
                    lineWidth = 0;
                    if (wordWidth <= maxWidth + epsilon) {
                        line = word;
                        lineWidth = wordWidth;
                        continue;
                    }
                }
                // Wider than the cell on its own (a long number or code): break between characters.
                for (const QChar ch : word) {
                    const double w = charWidth(ch, style);
                    // A line takes its first character whatever its width, so even a cell narrower
                    // than one character moves forward.
                    if (!line.isEmpty() && lineWidth + w > maxWidth + epsilon) {
                        out << line;
                        line.clear();
                        lineWidth = 0;
                        if (out.size() > maxLines)
                            break;
                    }
                    line += ch;
                    lineWidth += w;
                }
            }
            out << line;
        }
        if (out.size() > maxLines) {
            out.resize(maxLines);
            out.last() = ellipsized(out.last(), style, maxWidth);
        }
        return out;
    }

    // Drops characters from the end until line and dots fit together; in a width too small for the
    // dots alone, only the dots are left. Spaces bared by the cut are trimmed so that the dots
    // follow a character.
    QString ellipsized(QString line, const TextStyle &style, double maxWidth) const {
        const QString dots = QStringLiteral("...");
        const double dotsWidth = width(dots, style);
        double lineWidth = width(line, style);
        while (!line.isEmpty() && lineWidth + dotsWidth > maxWidth + epsilon) {
            lineWidth -= charWidth(line.back(), style);
            line.chop(1);
        }
        return line.trimmed() + dots;
    }

    // --- tables -----------------------------------------------------------------------------

    struct LaidRow {
        std::vector<QStringList> lines; // per cell
        double height = 0;
    };

    // Measures a row without drawing it, so that addTable() can decide on page breaks first.
    // Columns without a cell get an empty one and surplus cells are ignored; a spanning row uses
    // only its first cell, over the full width. The height comes from the tallest cell: two
    // 12-point lines with a padding of 4 give 32.
    LaidRow layRow(const Table &table, const std::vector<double> &widths, const QList<Cell> &cells, bool spans,
                   int lineCap) const {
        LaidRow laid;
        double tallest = 0;
        const int count = spans ? 1 : int(widths.size());
        double spanWidth = 0;
        for (double w : widths)
            spanWidth += w;
        for (int i = 0; i < count; ++i) {
            const Cell cell = i < cells.size() ? cells[i] : Cell{};
            // Kept at 1 point or more, because the padding can exceed a narrow or zero-weight
            // column.
            const double inner = std::max(1.0, (spans ? spanWidth : widths[i]) - 2 * table.padding);
            laid.lines.push_back(wrap(cell.text, cell.style, inner, lineCap));
            tallest = std::max(tallest, laid.lines.back().size() * lineHeight(cell.style));
        }
        laid.height = tallest + 2 * table.padding;
        return laid;
    }

    // Draws at y and moves it below the row without testing for room; page breaks are left to
    // addTable(). The background is recorded first, then text, then borders, so the fill comes
    // before whatever lies on it.
    void drawRow(const Table &table, const std::vector<double> &widths, const QList<Cell> &cells, const LaidRow &laid,
                 const std::optional<Colour> &background, bool spans, const QList<Align> &aligns) {
        const double left = pageMargin;
        double total = 0;
        for (double w : widths)
            total += w;
        const double top = y;
        if (background)
            fill(left, top, total, laid.height, *background);

        double x = left;
        for (int i = 0; i < int(laid.lines.size()); ++i) {
            const double w = spans ? total : widths[i];
            const TextStyle style = i < cells.size() ? cells[i].style : TextStyle{};
            const Align align = spans ? Align::left : aligns[i];
            const QStringList &lines = laid.lines[i];
            double lineTop = top + (laid.height - lines.size() * lineHeight(style)) / 2;
            for (const QString &line : lines) {
                alignedText(x + table.padding, w - 2 * table.padding, lineTop, line, style, align);
                lineTop += lineHeight(style);
            }
            x += w;
        }

        // Borders on every cell edge, centred on the edge.
        const double half = table.borderWidth / 2;
        // The horizontal borders reach half a border width past both sides, which fills the
        // corners where they meet the vertical ones.
        fill(left - half, top - half, total + table.borderWidth, table.borderWidth, table.borderColour);
        fill(left - half, top + laid.height - half, total + table.borderWidth, table.borderWidth, table.borderColour);
        fill(left - half, top, table.borderWidth, laid.height, table.borderColour);
        if (!spans) {
            double edge = left;
            for (double w : widths) {
                edge += w;
                fill(edge - half, top, table.borderWidth, laid.height, table.borderColour);
            }
        } else {
            fill(left + total - half, top, table.borderWidth, laid.height, table.borderColour);
        }
        y += laid.height;
    }

    void addTable(const Table &table) {
        // Weights are shares of the content width: 1 and 3 give a quarter and three quarters.
        // Negative ones count as 0, and a table without columns or with no positive weight is
        // skipped, which also avoids dividing by zero.
        double weights = 0;
        for (const Column &column : table.columns)
            weights += std::max(0.0, column.weight);
        if (table.columns.isEmpty() || weights <= 0)
            return;
        std::vector<double> widths;
        QList<Align> aligns;
        QList<Cell> headerCells;
        for (const Column &column : table.columns) {
            widths.push_back(contentWidth * std::max(0.0, column.weight) / weights);
            aligns << column.align;
            headerCells << Cell{column.header, table.headerStyle};
        }

        const LaidRow header = layRow(table, widths, headerCells, false, 2);
        // A row must fit on a page below the header row, whatever its text.
        const double bodyHeight = bodyBottom - bodyTop - header.height - 2 * table.padding;
        std::vector<LaidRow> rows;
        for (const TableRow &row : table.rows) {
            double tallestLine = 0;
            for (const Cell &cell : row.cells)
                tallestLine = std::max(tallestLine, lineHeight(cell.style));
            // With 30 points free and lines of 12, two lines fit, and the row is cut to that
            // instead of the usual cap. wrap() raises a result of 0 to one line.
            const int fitting = tallestLine > 0 ? int(std::floor(bodyHeight / tallestLine)) : maxCellLines;
            rows.push_back(layRow(table, widths, row.cells, row.spansAllColumns, std::min(maxCellLines, fitting)));
        }

        // Looks one row ahead: a title row counts with its first row, not with the whole group.
        auto needed = [&](int i) {
            double h = rows[i].height;
            if (table.rows[i].keepWithNext && i + 1 < int(rows.size()))
                h += rows[i + 1].height;
            return h;
        };

        // The header moves to a new page together with the first row, so it is not left alone at
        // the foot of a page.
        ensure(header.height + (rows.empty() ? 0 : needed(0)));
        drawRow(table, widths, headerCells, header, table.headerBackground, false, aligns);
        double pageStart = y;
        for (int i = 0; i < int(rows.size()); ++i) {
            // Breaks only when a row already stands below the header on this page. Without the
            // second test, a kept pair taller than the page would leave a page holding only the
            // header; as it is, the first row is drawn here and the next one is tested on its own.
            if (!fits(needed(i)) && y > pageStart + epsilon) {
                newPage();
                drawRow(table, widths, headerCells, header, table.headerBackground, false, aligns);
                pageStart = y;
            }
            const TableRow &row = table.rows[i];
            drawRow(table, widths, row.cells, rows[i], row.background, row.spansAllColumns, aligns);
        }
    }

    // --- drawing ------------------------------------------------------------------------------

    // Header and footer of one page; they need the page count, so they are made while drawing.
    PageOps frameOps(int pageNumber, int pageCount) const {
        PageOps ops;
        const double row = std::max(lineHeight(frame.brandStyle), lineHeight(frame.titleStyle));
        // Brand and title share one baseline at the foot of the row.
        const double baseline = pageMargin + row - lineHeight(frame.brandStyle) + baselineOffset(frame.brandStyle);
        ops.emplace_back(TextOp{pageMargin, baseline, frame.brand, frame.brandStyle});
        const double titleWidth = width(frame.title, frame.titleStyle);
        ops.emplace_back(TextOp{pageMargin + contentWidth - titleWidth, baseline, frame.title, frame.titleStyle});
        ops.emplace_back(
            FillOp{pageMargin, pageMargin + row + headerGap, contentWidth, headerBarHeight, 0, frame.barColour});

        // Equals bodyBottom, so the footer starts where the body has to end.
        const double footerTop = pageHeight - pageMargin - footerHeight();
        ops.emplace_back(
            FillOp{pageMargin, footerTop + footerGap, contentWidth, footerRuleHeight, 0, frame.footerRuleColour});
        const double textTop = footerTop + footerGap + footerRuleHeight + footerTextGap;
        ops.emplace_back(
            TextOp{pageMargin, textTop + baselineOffset(frame.footerStyle), frame.footerNote, frame.footerStyle});
        const QString pageText = QStringLiteral("Page %1 of %2").arg(pageNumber).arg(pageCount);
        ops.emplace_back(TextOp{pageMargin + contentWidth - width(pageText, frame.footerStyle),
                                textTop + baselineOffset(frame.footerStyle), pageText, frame.footerStyle});
        return ops;
    }

    QByteArray render(const DocumentInfo &info) const {
        const int count = int(pages.size());
        std::vector<PageOps> drawn;
        drawn.reserve(pages.size());
        for (int i = 0; i < count; ++i) {
            PageOps ops = frameOps(i + 1, count);
            ops.insert(ops.end(), pages[i].begin(), pages[i].end());
            drawn.push_back(std::move(ops));
        }
        QByteArray pdf;
        QString error;
        if (!pdfWriter.functions->write(drawn, info, pdf, error))
            throwReportFailure(error);
        return pdf;
    }
};

ReportLayout::ReportLayout(PageFrame frame) : _impl(std::make_unique<Impl>(std::move(frame))) {}

ReportLayout::~ReportLayout() = default;

// Does not test for room. The next block's ensure() starts a new page if needed, and y then goes
// back to the top, so a gap is not carried over the break.
void ReportLayout::addGap(double points) { _impl->y += points; }

void ReportLayout::keepSpace(double points) { _impl->ensure(points); }

void ReportLayout::addParagraph(const QString &text, const TextStyle &style) {
    // Room is tested line by line, so a paragraph can run over several pages; the cap of 1000
    // lines only stops runaway text.
    for (const QString &line : _impl->wrap(text, style, contentWidth, 1000)) {
        _impl->ensure(lineHeight(style));
        _impl->text(pageMargin, _impl->y, line, style);
        _impl->y += lineHeight(style);
    }
}

void ReportLayout::addSplitBlock(const QList<TextLine> &left, const QList<TextLine> &right) {
    double rightWidth = 0;
    for (const TextLine &line : right)
        rightWidth = std::max(rightWidth, _impl->width(line.text, line.style));
    // The right column is as wide as its longest line but at most half the content width; the left
    // gets the rest less the gutter. In 500 points, a 180-point right side leaves 296 for the
    // left.
    rightWidth = std::min(rightWidth, contentWidth / 2);
    const double leftWidth = contentWidth - rightWidth - splitGutter;

    // Wrapped text is kept from measuring to drawing, so the height that was reserved is the
    // height that is drawn.
    struct Placed {
        QStringList lines;
        TextStyle style;
        double gapBefore;
    };
    auto place = [&](const QList<TextLine> &column, double w, double &height) {
        std::vector<Placed> placed;
        for (const TextLine &line : column) {
            placed.push_back({_impl->wrap(line.text, line.style, w, maxSplitLines), line.style, line.gapBefore});
            height += line.gapBefore + placed.back().lines.size() * lineHeight(line.style);
        }
        return placed;
    };
    double leftHeight = 0;
    double rightHeight = 0;
    const auto leftPlaced = place(left, leftWidth, leftHeight);
    const auto rightPlaced = place(right, rightWidth, rightHeight);
    // The block is moved whole to a new page; it is not split.
    _impl->ensure(std::max(leftHeight, rightHeight));

    auto draw = [&](const std::vector<Placed> &column, double x, double w, Align align) {
        double top = _impl->y;
        for (const Placed &item : column) {
            top += item.gapBefore;
            for (const QString &line : item.lines) {
                _impl->alignedText(x, w, top, line, item.style, align);
                top += lineHeight(item.style);
            }
        }
    };
    draw(leftPlaced, pageMargin, leftWidth, Align::left);
    draw(rightPlaced, pageMargin + contentWidth - rightWidth, rightWidth, Align::right);
    _impl->y += std::max(leftHeight, rightHeight);
}

void ReportLayout::addPills(const QList<Pill> &pills, const PillStyle &style) {
    const double height = lineHeight(style.text) + 2 * style.paddingY;
    const double maxText = contentWidth - 2 * style.paddingX;
    double x = 0;
    _impl->ensure(height);
    for (const Pill &pill : pills) {
        const QString text = _impl->wrap(pill.text, style.text, maxText, 1).value(0);
        const double w = _impl->width(text, style.text) + 2 * style.paddingX;
        // The first pill of a row is placed without this test. In 500 points with a gap of 8,
        // pills of 200 start at 0 and 208; a third would end at 616 and opens a new row.
        if (x > 0 && x + w > contentWidth + epsilon) {
            x = 0;
            _impl->y += height + style.gap;
            _impl->ensure(height);
        }
        _impl->fill(pageMargin + x, _impl->y, w, height, pill.fill, style.radius);
        _impl->text(pageMargin + x + style.paddingX, _impl->y + style.paddingY, text, style.text);
        x += w + style.gap;
    }
    // Inside the loop y stays at the top of the current row, so the last row's height is added
    // here; an empty list takes up one row as well.
    _impl->y += height;
}

void ReportLayout::addTable(const Table &table) { _impl->addTable(table); }

int ReportLayout::pageCount() const { return int(_impl->pages.size()); }

QByteArray ReportLayout::finish(const DocumentInfo &info) { return _impl->render(info); }

} // namespace keldra::pdf
