// The PDF writer module: draws the pages a report was laid out into with the PDF library and
// writes the file. Loaded by the core when the first report is made (config/pdf_writer_module).
#include "build_identity.h"
#include "config/pdf_drawing.h"

#include <podofo/podofo.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace keldra::pdf {

namespace {

PoDoFo::PdfString unicodeString(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    return PoDoFo::PdfString(reinterpret_cast<const PoDoFo::pdf_utf8 *>(utf8.constData()));
}

// Plain ASCII stays a plain literal string that any tool reads as it stands; anything else is
// written as UTF-16, which PDF readers decode.
PoDoFo::PdfString infoString(const QString &text) {
    const bool ascii = std::ranges::all_of(text, [](QChar ch) { return ch.unicode() >= 0x20 && ch.unicode() < 0x7F; });
    if (!ascii)
        return unicodeString(text);
    const QByteArray bytes = text.toLatin1();
    return PoDoFo::PdfString(bytes.constData(), bytes.size());
}

QString reasonOf(const PoDoFo::PdfError &error) {
    const char *reason = PoDoFo::PdfError::ErrorMessage(error.GetError());
    if (!reason || !*reason)
        reason = PoDoFo::PdfError::ErrorName(error.GetError());
    return QString::fromLatin1(reason ? reason : "unknown error");
}

// The standard Type 1 fonts, referenced by name and never embedded.
struct Fonts {
    PoDoFo::PdfFont *regular = nullptr;
    PoDoFo::PdfFont *bold = nullptr;

    explicit Fonts(PoDoFo::PdfMemDocument &document)
        : regular(create(document, "Helvetica")), bold(create(document, "Helvetica-Bold")) {}

    static PoDoFo::PdfFont *create(PoDoFo::PdfMemDocument &document, const char *name) {
        PoDoFo::PdfFont *font =
            document.CreateFont(name, false, false, false, PoDoFo::PdfEncodingFactory::GlobalWinAnsiEncodingInstance(),
                                PoDoFo::PdfFontCache::eFontCreationFlags_AutoSelectBase14, false);
        if (!font)
            throw std::runtime_error(std::string("no font ") + name);
        return font;
    }

    PoDoFo::PdfFont *of(const TextStyle &style) const { return style.font == Font::bold ? bold : regular; }
};

void measure(PoDoFo::PdfFont *font, std::array<double, 256> &table) {
    font->SetFontSize(1000);
    const PoDoFo::PdfFontMetrics *metrics = font->GetFontMetrics();
    const double unknown = metrics->StringWidth(unicodeString(QStringLiteral("?")));
    for (int c = 0; c < 256; ++c) {
        const bool shown = (c >= 0x20 && c <= 0x7E) || c >= 0xA0;
        table[c] = shown ? metrics->StringWidth(unicodeString(QString(QChar(c)))) : unknown;
    }
}

void setColour(PoDoFo::PdfPainter &painter, Colour colour) { painter.SetColor(colour.r, colour.g, colour.b); }

void draw(PoDoFo::PdfPainter &painter, const Fonts &, const FillOp &op) {
    setColour(painter, op.colour);
    painter.Rectangle(op.x, pageHeight - op.y - op.height, op.width, op.height, op.radius, op.radius);
    painter.Fill();
}

void draw(PoDoFo::PdfPainter &painter, const Fonts &fonts, const TextOp &op) {
    PoDoFo::PdfFont *font = fonts.of(op.style);
    font->SetFontSize(float(op.style.size));
    painter.SetFont(font);
    setColour(painter, op.style.colour);
    painter.DrawText(op.x, pageHeight - op.baseline, unicodeString(op.text));
}

template <typename Work>
bool guarded(QString &error, Work work) {
    try {
        work();
        return true;
    } catch (const PoDoFo::PdfError &failure) {
        error = reasonOf(failure);
    } catch (const std::exception &failure) {
        error = QString::fromLocal8Bit(failure.what());
    }
    return false;
}

bool measureFonts(FontAdvances &advances, QString &error) {
    return guarded(error, [&] {
        PoDoFo::PdfMemDocument document;
        const Fonts fonts(document);
        measure(fonts.regular, advances[0]);
        measure(fonts.bold, advances[1]);
    });
}

bool write(const std::vector<PageOps> &pages, const DocumentInfo &info, QByteArray &pdf, QString &error) {
    return guarded(error, [&] {
        PoDoFo::PdfMemDocument document;
        const Fonts fonts(document);
        for (const PageOps &ops : pages) {
            PoDoFo::PdfPage *page = document.CreatePage(PoDoFo::PdfRect(0, 0, pageWidth, pageHeight));
            PoDoFo::PdfPainter painter;
            painter.SetPage(page);
            for (const Op &op : ops)
                std::visit([&](const auto &o) { draw(painter, fonts, o); }, op);
            painter.FinishPage();
        }

        PoDoFo::PdfInfo *pdfInfo = document.GetInfo();
        pdfInfo->SetTitle(infoString(info.title));
        pdfInfo->SetSubject(infoString(info.subject));
        pdfInfo->SetAuthor(infoString(info.author));
        // The keywords carry the embedded configuration, which an import finds by searching the
        // file's bytes: they must be a plain literal string, never UTF-16 or hexadecimal. The
        // information dictionary is an ordinary uncompressed object and nothing is encrypted.
        if (!info.keywords.isEmpty()) {
            const QByteArray keywords = info.keywords.toLatin1();
            pdfInfo->SetKeywords(PoDoFo::PdfString(keywords.constData(), keywords.size()));
        }

        PoDoFo::PdfRefCountedBuffer buffer;
        PoDoFo::PdfOutputDevice device(&buffer);
        document.Write(&device);
        pdf = QByteArray(buffer.GetBuffer(), qsizetype(device.GetLength()));
    });
}

constexpr WriterFunctions functions{measureFonts, write};

} // namespace

} // namespace keldra::pdf

// The build this module belongs to: the program calls nothing of a module that answers another.
extern "C" __attribute__((visibility("default"))) const char keldra_module_build[] = KELDRA_BUILD_ID;

extern "C" __attribute__((visibility("default"))) const keldra::pdf::WriterFunctions *keldra_pdf_writer() {
    return &keldra::pdf::functions;
}
