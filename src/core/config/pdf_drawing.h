#pragma once
// What a laid-out report hands to the PDF writer: per page, filled rectangles and lines of text
// in page coordinates (points, from the top left). The writer is a module of its own
// (keldra-pdf.so), loaded when the first report is made: the PDF library and the libraries it
// pulls in (cryptography, image formats) then stay out of a program that never writes a report.

#include "config/pdf_layout.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <variant>
#include <vector>

namespace keldra::pdf {

struct FillOp {
    double x, y, width, height, radius;
    Colour colour;
};

struct TextOp {
    double x, baseline;
    QString text;
    TextStyle style;
};

using Op = std::variant<FillOp, TextOp>;
using PageOps = std::vector<Op>;

// Advance widths per 1000 units of font size of the code points 0..255, regular then bold.
using FontAdvances = std::array<std::array<double, 256>, 2>;

// The writer's functions. Each returns false with the PDF library's reason in `error`.
struct WriterFunctions {
    bool (*measureFonts)(FontAdvances &advances, QString &error);
    bool (*write)(const std::vector<PageOps> &pages, const DocumentInfo &info, QByteArray &pdf, QString &error);
};

// The module's entry, `const WriterFunctions *keldra_pdf_writer()`, called only once the module has
// answered this build's identity (base/modules).
inline constexpr char writerEntryName[] = "keldra_pdf_writer";

} // namespace keldra::pdf
