// The PDF reports, checked the way a reader sees them: with poppler's pdfinfo, pdffonts, pdftotext
// and pdftoppm, and with qpdf, rather than by looking at our own structures.
#include "config/config_file.h"
#include "config/config_pdf.h"
#include "config/pdf_writer_module.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

using namespace keldra;

namespace {

// Seconds and milliseconds are set on purpose: the reports are expected to print this time as 01
// May 2024, 09:05 AM, with nothing finer than the minute.
const QDateTime may1st = QDateTime(QDate(2024, 5, 1), QTime(9, 5, 7, 123));

// The exit code starts at -1, so a tool that did not start, timed out or crashed cannot be
// mistaken for one that succeeded with 0. In the first two cases err holds the reason.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the tool to its end and collects both output streams. The wait is bounded at 10 seconds for
// the start and 60 for the finish, so a hanging tool cannot block the suite. Failures are
// returned, not asserted: callers that read just the text get an empty string, which then fails
// their own expectations.
ToolRun runTool(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000)) {
        run.err = program + QStringLiteral(" did not run: ") + process.errorString();
        return run;
    }
    // After a crash QProcess gives no meaningful exit code, so that case is turned into -1 as
    // well.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Writes a report into a temporary folder so the tools can open it.
class PdfFile {
public:
    // The local QFile closes and flushes when the constructor ends, so the tools, which are
    // separate processes, see the complete report. A file that cannot be opened is not reported
    // here; it shows up when a tool fails to read the path.
    explicit PdfFile(const QByteArray &bytes) : _bytes(bytes) {
        _path = _dir.filePath(QStringLiteral("report.pdf"));
        QFile file(_path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    const QString &path() const { return _path; }
    const QByteArray &bytes() const { return _bytes; }

    // The options come first and the path last. The list is taken by value so that the path can be
    // appended without touching the caller's list. pdftotext is run through runTool instead,
    // because it needs an output name after the path.
    ToolRun tool(const QString &program, QStringList arguments = {}) const {
        arguments << _path;
        return runTool(program, arguments);
    }
    // pdfinfo's value for one field, or nothing when the field is absent.
    std::optional<QString> info(const QString &field) const {
        // UTF-8 output is requested because the title holds an em dash, which runTool decodes as
        // UTF-8.
        const ToolRun run = tool(QStringLiteral("pdfinfo"), {QStringLiteral("-enc"), QStringLiteral("UTF-8")});
        // Multiline mode lets the anchors match at line ends inside the output, and the colon
        // straight after the name keeps "Pages" from matching the "Page size" line. The name is
        // escaped, so it is matched literally.
        const QRegularExpression line(QStringLiteral("^") + QRegularExpression::escape(field) +
                                          QStringLiteral(":\\s*(.*)$"),
                                      QRegularExpression::MultilineOption);
        // An absent field gives nullopt, which is different from a field that is present; the
        // comparison report relies on this to show that it has no Keywords.
        const auto match = line.match(run.out);
        if (!match.hasMatch())
            return std::nullopt;
        return match.captured(1);
    }
    // A missing or unreadable page count becomes 0, so the page count checks fail with a plain
    // number instead of throwing.
    int pages() const { return info(QStringLiteral("Pages")).value_or(QStringLiteral("0")).toInt(); }
    // pdftotext -layout, one text per page.
    QStringList pageTexts() const {
        // The final "-" sends the text to standard output, and -layout keeps the cells of a table
        // row on one line, which the row patterns in the tests depend on.
        const ToolRun run = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"),
                                                                  QStringLiteral("UTF-8"), _path, QStringLiteral("-")});
        // pdftotext ends a page with a form feed, so the split leaves a blank piece after the last
        // one: two pages give three pieces. That piece is dropped, or the list would be one longer
        // than the real page count.
        QStringList texts = run.out.split(QLatin1Char('\f'));
        if (!texts.isEmpty() && texts.last().trimmed().isEmpty())
            texts.removeLast();
        return texts;
    }
    // The newline in place of the form feed lets patterns anchored at a line start match the first
    // line of a later page too.
    QString text() const { return pageTexts().join(QLatin1Char('\n')); }

private:
    // The folder and the report in it are deleted together with this object, so path() is usable
    // just as long as the PdfFile lives. QTemporaryDir cannot be copied, which makes PdfFile
    // non-copyable; the helpers take it by reference.
    QTemporaryDir _dir;
    QString _path;
    // Kept for the tests that search the raw file for the payload markers, where the view of a
    // tool would not do.
    QByteArray _bytes;
};

// Builds an entry from positional arguments. Raw and value are independent here: nothing derives
// the text from the number, so a caller has to keep the two consistent. The word count defaults to
// 1 and is given just for wider values.
ConfigEntry entry(const QString &label, const QString &code, const QString &parameter, int addr, qint64 raw,
                  const QString &value, const QString &unit, bool isCoil, bool writable, ScaleRule scale,
                  int words = 1) {
    ConfigEntry e;
    e.label = label;
    e.code = code;
    e.parameter = parameter;
    e.addr = addr;
    e.raw = raw;
    e.value = value;
    e.unit = unit;
    e.isCoil = isCoil;
    e.writable = writable;
    e.scale = scale;
    e.words = words;
    return e;
}

// A small configuration with one entry for each case the report treats differently: a switch
// without a code, a negative temperature, an option label whose parameter still has a unit, and a
// read-only counter of four words. The tests match these texts literally, so a change here has to
// be carried over to their patterns.
ConfigSnapshot smallSnapshot() {
    ConfigSnapshot snapshot;
    snapshot.model = QStringLiteral("Keldra 4410");
    snapshot.controllerCode = 5002;
    // An em dash stands for a version that is not known. The standard fonts lack it in the
    // report's text, so the page is expected to show a hyphen.
    snapshot.deviceVersion = QStringLiteral("\u2014");
    snapshot.timestamp = may1st;
    snapshot.tempScaling = 0.1;
    // The set point's raw value 65506 is -30 when read as a signed 16-bit word (65506 - 65536),
    // and -30 times the scaling of 0.1 is the -3.0 given as its value.
    snapshot.entries = {
        entry(QStringLiteral("cs2"), QString(), QStringLiteral("Standby"), 2, 1, QStringLiteral("ON"), QString(), true,
              true, ScaleRule::fixed10),
        entry(QStringLiteral("sp12"), QStringLiteral("SP"), QStringLiteral("Set point"), 11, 65506,
              QStringLiteral("-3.0"), QStringLiteral("\u00B0C"), false, true, ScaleRule::temp),
        entry(QStringLiteral("sp20"), QStringLiteral("dEF"), QStringLiteral("Defrost type"), 19, 1,
              QStringLiteral("Hot gas"), QStringLiteral("s"), false, true, ScaleRule::fixed10),
        entry(QStringLiteral("pv3"), QStringLiteral("E"), QStringLiteral("Energy counter"), 2, 123456789,
              QStringLiteral("123456789"), QStringLiteral("Wh"), false, false, ScaleRule::fixed10, 4),
    };
    return snapshot;
}

// The sections as the export groups them: switches, writable registers, read-only registers.
QList<PdfSection> sectionsOf(const ConfigSnapshot &snapshot) {
    PdfSection switches{QStringLiteral("Switches"), {}};
    PdfSection params{QStringLiteral("Parameters"), {}};
    PdfSection process{QStringLiteral("Process Values"), {}};
    for (const ConfigEntry &e : snapshot.entries) {
        // The coil test comes first, so a writable coil such as Standby lands under the switches
        // and not under the parameters. Binding a reference makes the row go into the chosen
        // section itself, not into a copy.
        PdfSection &section = e.isCoil ? switches : e.writable ? params : process;
        // Value and unit are handed over separately; joining them, or leaving the unit out after
        // an option label, is the report's work. The raw number is written without scaling, so
        // 65506 stays 65506.
        section.rows << PdfRow{e.code, e.parameter, e.label, QString::number(e.raw), e.value, e.unit};
    }
    QList<PdfSection> sections;
    // This list fixes the order on the page. Groups without rows are left out, so no title appears
    // with nothing under it.
    for (const PdfSection &section : {switches, params, process})
        if (!section.rows.isEmpty())
            sections << section;
    return sections;
}

// Feeds the report the way an export does: the visible table and the hidden payload come from the
// same snapshot. A snapshot without a controller code prints as 0, while its payload is still
// encoded from the snapshot with the code unset.
QByteArray exportOf(const ConfigSnapshot &snapshot) {
    return buildConfigPdf(QString::number(snapshot.controllerCode.value_or(0)), snapshot.deviceVersion,
                          snapshot.encodePayload(), snapshot.model, sectionsOf(snapshot), snapshot.timestamp);
}

// One word as pdftotext -bbox places it, in points from the top left of its page.
struct Word {
    // The text is taken as it stands in the tool's XHTML output; entities such as &amp; are not
    // decoded, so a word to be looked up should not contain such characters.
    QString text;
    double xMin, yMin, xMax, yMax;
};

QList<QList<Word>> wordsPerPage(const PdfFile &file) {
    const ToolRun run =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                              file.path(), QStringLiteral("-")});
    // The pattern relies on the attributes coming in this order. Its first four captures are the
    // coordinates and the fifth is the text, which is why the Word below is filled starting from
    // capture 5.
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    QList<QList<Word>> pages;
    // The piece before the first page tag is the document's preamble and is skipped. A page
    // without words still adds an empty list, so the index stays the page number minus one.
    for (const QString &page : run.out.split(QStringLiteral("<page ")).mid(1)) {
        QList<Word> words;
        for (auto it = word.globalMatch(page); it.hasNext();) {
            const auto m = it.next();
            words << Word{m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                          m.captured(4).toDouble()};
        }
        pages << words;
    }
    return pages;
}

// Every word of the table area must stay inside one column: a word that crosses a column edge
// has overflowed its cell.
void expectWordsInsideColumns(const PdfFile &file, const QList<double> &weights, const QString &headerWord,
                              const QString &stopWord = QString()) {
    // These figures repeat the report's page geometry: A4 in points with a margin of 32 on both
    // sides, which leaves 531.2756 for the table. If the layout changes its margins, they have to
    // change with it.
    constexpr double left = 32;
    constexpr double width = 595.2756 - 64;
    // Words at or below this line, about 780.5 points from the top, are taken to be the footer and
    // are not held to the columns.
    constexpr double footerTop = 841.8898 - 32 - 29.4;
    // The weights are relative widths, so their sum is needed before they can be turned into
    // points.
    double total = 0;
    for (double w : weights)
        total += w;
    // The edges are running sums, one more than there are columns. With weights 5, 14, 7, 5, 10
    // (sum 41) one unit is about 12.96 points, so the first column ends near 96.8 and the second
    // near 278.2.
    QList<double> edges{left};
    for (double w : weights)
        edges << edges.last() + width * w / total;

    const auto pages = wordsPerPage(file);
    // Without this check a failed tool run would give no pages, and the loops below would pass
    // without having looked at a word.
    ASSERT_FALSE(pages.isEmpty());
    for (int p = 0; p < pages.size(); ++p) {
        // Both limits are reset for each page: the table header is looked up afresh, and the end
        // falls back to the footer line unless the stop word appears on that page.
        double tableTop = -1;
        double tableEnd = footerTop;
        for (const Word &w : pages[p]) {
            if (w.text == headerWord && tableTop < 0)
                tableTop = w.yMin;
            // The stop word opens text that runs across the columns below the table. The highest
            // place where it occurs wins, so a table cell must not contain that word or the rows
            // under it would go unchecked.
            if (!stopWord.isEmpty() && w.text == stopWord)
                tableEnd = std::min(tableEnd, w.yMin);
        }
        // A page without the header word is a failure in itself, since the table header is
        // repeated on continuation pages. The assertion leaves this helper, not the test that
        // called it.
        ASSERT_GE(tableTop, 0) << "no table header on page " << p + 1;
        for (const Word &w : pages[p]) {
            // The one point of slack keeps the other words of the header row in the check even if
            // their boxes start slightly higher than that of the word looked up.
            if (w.yMin < tableTop - 1 || w.yMin >= tableEnd)
                continue;
            // The hundredth of a point here and below absorbs rounding, so a word that just
            // touches an edge is accepted.
            EXPECT_GE(w.xMin, left - 0.01) << w.text.toStdString();
            EXPECT_LE(w.xMax, edges.last() + 0.01) << w.text.toStdString();
            // A word crosses an edge when it starts before it and ends after it. With an edge at
            // 96.8, a word from 90 to 100 fails, while one from 90 to 96.8 passes.
            for (double edge : edges)
                EXPECT_FALSE(w.xMin < edge - 0.01 && w.xMax > edge + 0.01)
                    << "\"" << w.text.toStdString() << "\" crosses a column edge on page " << p + 1;
        }
    }
}

// Rendered pixels of every page in the given colour, from pdftoppm's PPM output.
int pixelsOfColour(const PdfFile &file, quint32 rgb) {
    // The images live in a folder of their own, so whatever matches the name pattern below comes
    // from this run, and they are removed on return.
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("page"));
    // At 30 dots per inch an A4 page is roughly 248 by 351 pixels, which is quick to scan. Flat
    // areas still carry their exact colour; smoothed edges are blended with their surroundings and
    // do not count.
    const ToolRun run =
        runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("30"), file.path(), prefix});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    int count = 0;
    // pdftoppm adds the page number to the prefix, with a width that can vary with the page count,
    // so the files are found by pattern instead of by composed names.
    for (const QString &name : QDir(dir.path()).entryList({QStringLiteral("page*.ppm")})) {
        QFile ppm(dir.filePath(name));
        if (!ppm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray data = ppm.readAll();
        // "P6\n<w> <h>\n255\n" then RGB bytes.
        qsizetype pos = 0;
        // Skips the four header fields (format mark, width, height, largest value) by passing
        // blanks and then a run of non-blanks four times. This leaves pos on the single blank
        // after the last field.
        for (int field = 0; field < 4; ++field) {
            while (pos < data.size() && std::isspace(uchar(data[pos])))
                ++pos;
            while (pos < data.size() && !std::isspace(uchar(data[pos])))
                ++pos;
        }
        // Exactly one byte is stepped over, not a run of blanks, because the first colour byte may
        // itself have the value of a space or line break. The bound i + 2 leaves out an incomplete
        // last pixel.
        for (qsizetype i = pos + 1; i + 2 < data.size(); i += 3) {
            // The casts to uchar matter where char is signed: 0xF3 would otherwise become negative
            // and fill the higher bits with ones. The bytes FF F3 E0 pack to 0xFFF3E0, the form in
            // which callers give the colour.
            const quint32 pixel =
                (quint32(uchar(data[i])) << 16) | (quint32(uchar(data[i + 1])) << 8) | uchar(data[i + 2]);
            count += pixel == rgb ? 1 : 0;
        }
    }
    return count;
}

// The font table of pdffonts: name, type and whether it is embedded.
struct FontRow {
    QString name;
    QString type;
    QString embedded;
};

// Turns the tool's table into rows and fails on a line it cannot parse, so an unexpected kind of
// font cannot slip past the callers unnoticed.
QList<FontRow> fontsOf(const PdfFile &file) {
    const ToolRun run = file.tool(QStringLiteral("pdffonts"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The type names contain spaces, so they are spelled out instead of matched as one word. The
    // third capture is the encoding, which is not kept; the fourth is the embedded column.
    static const QRegularExpression row(QStringLiteral(
        "^(\\S+)\\s+(Type 1|Type 1C|TrueType|Type 3|CID \\S+.*?)\\s+(\\S+)\\s+(yes|no)\\s+(yes|no)\\s+(yes|no)"));
    QList<FontRow> fonts;
    // The first two lines are the column titles and the rule of dashes under them.
    for (const QString &line : run.out.split(QLatin1Char('\n')).mid(2)) {
        const auto m = row.match(line);
        if (m.hasMatch())
            fonts << FontRow{m.captured(1), m.captured(2), m.captured(4)};
        else
            EXPECT_TRUE(line.trimmed().isEmpty()) << "unexpected pdffonts line: " << line.toStdString();
    }
    return fonts;
}

// The list must equal these two names exactly, so a third font, a repeated one or a missing bold
// fails. It is sorted first because the order in the file is of no interest. Since the fonts are
// not embedded, the page text is limited to what they can show, which is why pdfSafeText replaces
// other characters.
void expectStandardFontsOnly(const PdfFile &file) {
    QStringList names;
    for (const FontRow &font : fontsOf(file)) {
        names << font.name;
        EXPECT_EQ(font.type, QStringLiteral("Type 1")) << font.name.toStdString();
        EXPECT_EQ(font.embedded, QStringLiteral("no")) << font.name.toStdString();
    }
    names.sort();
    EXPECT_EQ(names, QStringList({QStringLiteral("Helvetica"), QStringLiteral("Helvetica-Bold")}));
}

// qpdf exits with 0 just when it finds neither errors nor warnings, so a file that it can read
// after a repair fails here too. Both streams are printed, since the findings may be in either.
void expectQpdfAccepts(const PdfFile &file) {
    const ToolRun run = file.tool(QStringLiteral("qpdf"), {QStringLiteral("--check")});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
}

// A page's header, footer with its number, and the table's header row.
void expectPageFurniture(const PdfFile &file, const QString &title, const QRegularExpression &tableHeader) {
    const QStringList pages = file.pageTexts();
    // Two tools must agree on the page count. The loop below then also uses the size of this list
    // as the total expected in the footers.
    ASSERT_EQ(pages.size(), file.pages());
    for (int i = 0; i < pages.size(); ++i) {
        // Adds the page number to a failure reported inside the loop.
        SCOPED_TRACE(QStringLiteral("page %1").arg(i + 1).toStdString());
        const QString &page = pages[i];
        // The title goes into the pattern without escaping, so callers have to pass text free of
        // pattern characters.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("ZO-VIZIRU\\s+") + title).match(page).hasMatch())
            << page.toStdString();
        EXPECT_TRUE(tableHeader.match(page).hasMatch()) << page.toStdString();
        // Without multiline mode the end anchor refers to the end of the page text, so a row
        // printed below the footer would make this fail. On the second of three pages the pattern
        // asks for "Page 2 of 3".
        EXPECT_TRUE(QRegularExpression(
                        QStringLiteral("Generated by ZO-VIZIRU App\\s+Page %1 of %2\\s*$").arg(i + 1).arg(pages.size()))
                        .match(page)
                        .hasMatch())
            << page.toStdString();
        // The header comes first on the page, the footer last.
        EXPECT_TRUE(page.trimmed().startsWith(QStringLiteral("ZO-VIZIRU")));
    }
}

// The gaps are matched loosely because -layout widens or narrows them with the column contents.
const QRegularExpression exportHeader(QStringLiteral("Code\\s+Parameter\\s+Label\\s+Raw\\s+Value/Unit"));
const QRegularExpression comparisonHeader(QStringLiteral("Code\\s+Parameter\\s+Label\\s+Current\\s+PDF\\s+Status"));

// ---------------------------------------------------------------------------------------------
// Text helpers

TEST(PdfSafeText, keepsWhatTheStandardFontsShowAndReplacesTheRest) {
    // The input is printed when a case fails, since the cases run in a loop and the line number
    // alone would not tell them apart.
    struct Case {
        QString in;
        QString out;
    };
    // The lone surrogates are written with hexadecimal escapes because the language does not allow
    // them as universal character names. Line breaks must survive, since a cell may hold several
    // lines, as longTextsWrapInsideTheirCells shows.
    const Case cases[] = {
        // Plain ASCII, line breaks and Latin-1 (the micro sign included) stay as they are.
        {QStringLiteral("Set point 4.0 kW (max) ~ 100%"), QStringLiteral("Set point 4.0 kW (max) ~ 100%")},
        {QStringLiteral("a\nb\rc"), QStringLiteral("a\nb\rc")},
        {QStringLiteral("\u00A1Se\u00F1al \u00B5A \u00B0C \u00A9 \u00FF"),
         QStringLiteral("\u00A1Se\u00F1al \u00B5A \u00B0C \u00A9 \u00FF")},
        // A tab is one space; other control characters and C1 codes are one "?" each.
        {QStringLiteral("a\tb"), QStringLiteral("a b")},
        {QString::fromUtf16(u"a\u0001\u001Fb\u007F\u0085\u009F"), QStringLiteral("a??b???")},
        // Spaces of every width become one space; the zero-width space disappears.
        {QStringLiteral("1\u00A02\u20003\u20094\u200A5\u202F6\u205F7\u30008"), QStringLiteral("1 2 3 4 5 6 7 8")},
        {QStringLiteral("a\u200Bb"), QStringLiteral("ab")},
        // Dashes, hyphens and the minus sign are a hyphen-minus.
        {QStringLiteral("\u2014 \u2013 \u2212"
                        "5 soft\u00ADhyphen \u2010\u2011\u2012\u2015"),
         QStringLiteral("- - -5 soft-hyphen ----")},
        // Quotes and primes.
        {QStringLiteral("\u201CDoor\u201D \u201Eopen\u201F \u2018it\u2019s\u201A\u201B 5\u2032 6\u2033"),
         QStringLiteral("\"Door\" \"open\" 'it's'' 5' 6\"")},
        {QStringLiteral("wait\u2026 \u2022 item 1\u20442"), QStringLiteral("wait... * item 1/2")},
        // Signs that have a plain spelling.
        {QStringLiteral("12\u2103 54\u2109 10k\u03A9 4\u2126 3\u03BCs"),
         QStringLiteral("12\u00B0C 54\u00B0F 10kOhm 4Ohm 3\u00B5s")},
        // One "?" per code point: an emoji is one code point in two UTF-16 units.
        {QStringLiteral("ok \U0001F600!"), QStringLiteral("ok ?!")},
        {QStringLiteral("\u0416\u0430\u0440 \u20AC \u4E2D"), QStringLiteral("??? ? ?")},
        // Unpaired surrogates.
        {QString::fromUtf16(u"x\xD83Dy"), QStringLiteral("x?y")},
        {QString::fromUtf16(u"x\xDE00y"), QStringLiteral("x?y")},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pdfSafeText(c.in), c.out) << c.in.toStdString();
}

// The cases sit on the turning points of the twelve-hour clock: 00:30 is 12:30 AM, noon is 12:00
// PM and 13:07 is 01:07 PM. 11:59:59.999 has to stay 11:59 AM, so seconds are cut off and not
// rounded up, and an invalid time gives a hyphen.
TEST(FormatPdfTimestamp, dayMonthYearAndTwelveHourClock) {
    struct Case {
        QDateTime time;
        const char *text;
    };
    const Case cases[] = {
        {QDateTime(QDate(2024, 5, 1), QTime(9, 5)), "01 May 2024, 09:05 AM"},
        {QDateTime(QDate(2024, 5, 1), QTime(0, 30)), "01 May 2024, 12:30 AM"},
        {QDateTime(QDate(2024, 5, 1), QTime(12, 0)), "01 May 2024, 12:00 PM"},
        {QDateTime(QDate(2024, 5, 1), QTime(11, 59, 59, 999)), "01 May 2024, 11:59 AM"},
        {QDateTime(QDate(2023, 12, 31), QTime(23, 59)), "31 Dec 2023, 11:59 PM"},
        {QDateTime(QDate(2025, 1, 9), QTime(13, 7)), "09 Jan 2025, 01:07 PM"},
        {QDateTime(QDate(2025, 2, 28), QTime(16, 45)), "28 Feb 2025, 04:45 PM"},
        {QDateTime(), "-"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatPdfTimestamp(c.time), QString::fromUtf8(c.text)) << c.text;
    // The month is English whatever the locale.
    const QLocale before;
    // March is abbreviated differently in German, so a month name taken from the default locale
    // would show up in the next check.
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(formatPdfTimestamp(QDateTime(QDate(2024, 3, 1), QTime(8, 0))), QStringLiteral("01 Mar 2024, 08:00 AM"));
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow. The check before it is a non-fatal one, so a mismatch there does not skip this line.
    QLocale::setDefault(before);
}

// The cases expect a unit after an optional sign, an optional point and then a digit: "-.5" gets
// one, while "-" and "." alone do not. Blanks around both parts are trimmed, and the result is
// already in the form the fonts can show, so the ohm sign comes out as Ohm.
TEST(PdfValueWithUnit, unitOnlyAfterSomethingThatStartsLikeANumber) {
    struct Case {
        QString value;
        QString unit;
        QString cell;
    };
    const Case cases[] = {
        {QStringLiteral("12.5"), QStringLiteral("\u00B0C"), QStringLiteral("12.5 \u00B0C")},
        {QStringLiteral("-3"), QStringLiteral("K"), QStringLiteral("-3 K")},
        {QStringLiteral(".5"), QStringLiteral("s"), QStringLiteral(".5 s")},
        {QStringLiteral("+2"), QStringLiteral("bar"), QStringLiteral("+2 bar")},
        {QStringLiteral("-.5"), QStringLiteral("V"), QStringLiteral("-.5 V")},
        {QStringLiteral("  7 "), QStringLiteral(" % "), QStringLiteral("7 %")},
        {QStringLiteral("4"), QStringLiteral("k\u2126"), QStringLiteral("4 kOhm")},
        // Option labels, "OPEN" and the missing-value dash never get a unit.
        {QStringLiteral("Enabled"), QStringLiteral("s"), QStringLiteral("Enabled")},
        {QStringLiteral("OPEN"), QStringLiteral("\u00B0C"), QStringLiteral("OPEN")},
        {QStringLiteral("\u2014"), QStringLiteral("\u00B0C"), QStringLiteral("-")},
        {QStringLiteral("-"), QStringLiteral("\u00B0C"), QStringLiteral("-")},
        {QStringLiteral("."), QStringLiteral("s"), QStringLiteral(".")},
        // No unit, or one of blanks only.
        {QStringLiteral("5"), QString(), QStringLiteral("5")},
        {QStringLiteral("5"), QStringLiteral("   "), QStringLiteral("5")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pdfValueWithUnit(c.value, c.unit), c.cell) << c.value.toStdString() << " / " << c.unit.toStdString();
}

// ---------------------------------------------------------------------------------------------
// Configuration export

TEST(ConfigExportPdf, documentInformationFontsAndStructure) {
    const PdfFile file(exportOf(smallSnapshot()));
    expectQpdfAccepts(file);
    expectStandardFontsOnly(file);
    // The document information is not drawn with the page fonts, so the em dash has to survive
    // here, unlike in the text on the page.
    EXPECT_EQ(file.info(QStringLiteral("Title")), QStringLiteral("ZO-VIZIRU \u2014 Keldra 4410"));
    EXPECT_EQ(file.info(QStringLiteral("Subject")), QStringLiteral("Controller Configuration Export"));
    EXPECT_EQ(file.info(QStringLiteral("Author")), QStringLiteral("ZO-VIZIRU App"));
    // The snapshot is built and encoded a second time for this comparison, which works because its
    // timestamp is fixed; with the current time the two payloads could differ.
    EXPECT_EQ(file.info(QStringLiteral("Keywords")),
              QStringLiteral("RUZAZ_B64_START:") + smallSnapshot().encodePayload() + QStringLiteral(":RUZAZ_B64_END"));
    // Just its presence is checked, because the printed form depends on the time zone of the
    // machine.
    EXPECT_TRUE(file.info(QStringLiteral("CreationDate")).has_value());
    // The 22 characters end at the opening bracket, after which pdfinfo writes the name of the
    // paper size. The tool shows six significant digits, so 595.2756 appears as 595.276 and
    // 841.8898 as 841.89.
    EXPECT_EQ(file.info(QStringLiteral("Page size")).value_or(QString()).left(22),
              QStringLiteral("595.276 x 841.89 pts ("));
    EXPECT_EQ(file.info(QStringLiteral("Encrypted")), QStringLiteral("no"));
}

TEST(ConfigExportPdf, payloadStandsInTheBytesAndReadsBackAsTheSnapshot) {
    // The second snapshot has 304 entries, which makes a long payload, and no controller code. Its
    // names hold brackets and a backslash, which have a meaning in PDF strings, and a letter the
    // fonts lack: the page may show a replacement for it, but the payload must give it back
    // unchanged.
    ConfigSnapshot big = smallSnapshot();
    big.controllerCode.reset();
    for (int i = 0; i < 300; ++i)
        big.entries << entry(QStringLiteral("sp%1").arg(100 + i), QStringLiteral("P%1").arg(i),
                             QStringLiteral("Parameter (%1) \\ \u00B5 \u2014 \u0416").arg(i), 99 + i, i * 7,
                             QString::number(i * 0.7), QStringLiteral("\u00B0C"), false, true, ScaleRule::temp);
    for (const ConfigSnapshot &snapshot : {smallSnapshot(), big}) {
        const QByteArray pdf = exportOf(snapshot);
        // The marked payload is searched for in the raw bytes, so it has to stand in the file as
        // one unbroken run, neither compressed nor split nor escaped.
        const QByteArray keywords =
            QByteArray("RUZAZ_B64_START:") + snapshot.encodePayload().toLatin1() + ":RUZAZ_B64_END";
        EXPECT_TRUE(pdf.contains(keywords));
        // A single start marker means a reader that looks for it cannot pick up a second,
        // different payload.
        EXPECT_EQ(pdf.count("RUZAZ_B64_START:"), 1);
        // The full round trip. For the big snapshot this includes the unset controller code,
        // although the page itself prints 0.
        EXPECT_EQ(ConfigSnapshot::fromPdfBytes(pdf), snapshot);
        expectQpdfAccepts(PdfFile(pdf));
    }
}

TEST(ConfigExportPdf, identityBlockAndValueCells) {
    const PdfFile file(exportOf(smallSnapshot()));
    const QString text = file.text();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("Keldra 4410\\s+Exported: 01 May 2024, 09:05 AM")).match(text).hasMatch())
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Code: 5002")));
    // "—" is not in the fonts: a hyphen stands for it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("Device Version: -\\s*\\n")).match(text).hasMatch());
    // This line belongs to the comparison report, whose own test expects it.
    EXPECT_FALSE(text.contains(QStringLiteral("Controller vs file")));

    // Reuses the text extracted above, so checking several rows does not start pdftotext again.
    auto row = [&](const QString &pattern) { return QRegularExpression(pattern).match(text).hasMatch(); };
    // The pattern wants the title alone on its line and its first row directly below. Standby has
    // no code, so its row starts with the parameter name.
    EXPECT_TRUE(row(QStringLiteral("\\n\\s*Switches\\s*\\n\\s*Standby\\s+cs2\\s+1\\s+ON\\s*\\n")));
    EXPECT_TRUE(
        row(QStringLiteral("\\n\\s*Parameters\\s*\\n\\s*SP\\s+Set point\\s+sp12\\s+65506\\s+-3.0 \u00B0C\\s*\\n")));
    // An option label stands alone even though the parameter has a unit.
    EXPECT_TRUE(row(QStringLiteral("dEF\\s+Defrost type\\s+sp20\\s+1\\s+Hot gas\\s*\\n")));
    EXPECT_TRUE(row(QStringLiteral(
        "\\n\\s*Process Values\\s*\\n\\s*E\\s+Energy counter\\s+pv3\\s+123456789\\s+123456789 Wh\\s*\\n")));
    EXPECT_TRUE(row(QStringLiteral("This PDF contains embedded configuration data for ZO-VIZIRU import.")));
    expectPageFurniture(file, QStringLiteral("Configuration Export"), exportHeader);
}

// Many rows: the page header, the table header and the footer on every page, every row once and in
// order, and no section title left alone at the foot of a page.
TEST(ConfigExportPdf, longExportRepeatsHeadersAndNumbersItsPages) {
    // The 107 rows are made up here instead of taken from a snapshot, so the payload is just a
    // filler and does not describe them.
    QList<PdfSection> sections;
    QStringList codes;
    for (const auto &[title, count] :
         {std::pair{QStringLiteral("Switches"), 12}, std::pair{QStringLiteral("Parameters"), 70},
          std::pair{QStringLiteral("Process Values"), 25}}) {
        PdfSection section{title, {}};
        for (int i = 0; i < count; ++i) {
            // The code is the title's first letter and a number padded to three digits, such as
            // S007. Parameters and Process Values both start with P, so P000 to P024 occur twice;
            // the comparison of the whole list below still tells the two groups apart by position.
            const QString code = QStringLiteral("%1%2").arg(title.left(1)).arg(i, 3, 10, QLatin1Char('0'));
            codes << code;
            section.rows << PdfRow{code,
                                   QStringLiteral("Name %1").arg(code),
                                   QStringLiteral("sp%1").arg(i + 1),
                                   QString::number(i),
                                   QString::number(i * 0.5),
                                   QStringLiteral("\u00B0C")};
        }
        sections << section;
    }
    const PdfFile file(buildConfigPdf(QStringLiteral("5002"), QStringLiteral("12"), QStringLiteral("AAAA"),
                                      QStringLiteral("Keldra 4410"), sections, may1st));
    expectQpdfAccepts(file);
    expectStandardFontsOnly(file);
    // With three pages there is at least one that is neither first nor last, so the repeated
    // headers are tested in the middle of the table as well.
    ASSERT_GE(file.pages(), 3);
    expectPageFurniture(file, QStringLiteral("Configuration Export"), exportHeader);

    // Requiring "Name " after the code keeps section titles and header rows out of the list.
    static const QRegularExpression rowCode(QStringLiteral("^\\s*([SPP]\\d{3})\\s+Name "),
                                            QRegularExpression::MultilineOption);
    QStringList seen;
    for (auto it = rowCode.globalMatch(file.text()); it.hasNext();)
        seen << it.next().captured(1);
    // Comparing the complete lists catches a row that is lost, doubled or moved at a page break.
    EXPECT_EQ(seen, codes);
    // The identity block is on the first page only.
    const QStringList pages = file.pageTexts();
    EXPECT_TRUE(pages.first().contains(QStringLiteral("Exported: ")));
    for (int i = 1; i < pages.size(); ++i)
        EXPECT_FALSE(pages[i].contains(QStringLiteral("Exported: ")));
    // The import note follows the table, so it must be on the last page.
    EXPECT_TRUE(pages.last().contains(QStringLiteral("embedded configuration data")));
}

TEST(ConfigExportPdf, sectionTitleNeverEndsAPage) {
    // Shift the second section's title through every position near the first page break.
    for (int first = 18; first <= 40; ++first) {
        // Names the row count in a failure, which tells at which position of the title the layout
        // went wrong.
        SCOPED_TRACE(first);
        // The first section grows by one row per round, from 18 to 40, which pushes the second
        // title down one row at a time.
        QList<PdfSection> sections{{QStringLiteral("Switches"), {}}, {QStringLiteral("Parameters"), {}}};
        for (int i = 0; i < first; ++i)
            sections[0].rows << PdfRow{QStringLiteral("c%1").arg(i), QStringLiteral("Switch"), QString(),
                                       QStringLiteral("1"),          QStringLiteral("ON"),     QString()};
        for (int i = 0; i < 5; ++i)
            sections[1].rows << PdfRow{QStringLiteral("p%1").arg(i), QStringLiteral("Param"), QString(),
                                       QStringLiteral("1"),          QStringLiteral("1"),     QString()};
        const PdfFile file(buildConfigPdf(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("AA=="),
                                          QStringLiteral("M"), sections, may1st));
        for (const QString &page : file.pageTexts()) {
            // The line break is part of the search text, so a title standing alone on its line is
            // found and the Parameter column heading is not.
            const qsizetype title = page.indexOf(QStringLiteral("Parameters\n"));
            if (title >= 0) {
                // The search starts at the title. If the first row went to the next page it
                // returns -1, which is smaller than any title position, so the check fails.
                EXPECT_TRUE(page.indexOf(QStringLiteral("p0 "), title) > title) << page.toStdString();
            }
        }
    }
}

TEST(ConfigExportPdf, longTextsWrapInsideTheirCells) {
    QList<PdfSection> sections{{QStringLiteral("Parameters"), {}}};
    sections[0].rows = {
        PdfRow{QStringLiteral("VERYLONGPARAMETERCODE01"),
               QStringLiteral("Compressor restart delay after a power failure or a defrost end"),
               QStringLiteral("sp1234567890"), QStringLiteral("18446744073709551615"),
               QStringLiteral("Open the valve fully and keep it so"), QStringLiteral("s")},
        PdfRow{QStringLiteral("X"), QString(200, QLatin1Char('W')), QStringLiteral("in1"), QStringLiteral("1"),
               QStringLiteral("123456789012345678901234567890"), QStringLiteral("\u00B0C")},
        PdfRow{QStringLiteral("\u0416\u0416"), QStringLiteral("Line one\nline two\r\nline three"),
               QStringLiteral("pv2"), QStringLiteral("2"), QStringLiteral("2"), QString()},
    };
    const PdfFile file(buildConfigPdf(QStringLiteral("5002"), QStringLiteral("12"), QStringLiteral("AAAA"),
                                      QStringLiteral("Keldra 4410"), sections, may1st));
    expectQpdfAccepts(file);
    // The weights have to match the report's own column widths, or correct pages would fail.
    // "This" is the first word of the import note, which runs across the columns below the table
    // and therefore ends the check.
    expectWordsInsideColumns(file, {5, 14, 7, 5, 10}, QStringLiteral("Value/Unit"), QStringLiteral("This"));
    const QString text = file.text();
    EXPECT_TRUE(text.contains(QStringLiteral("??")));
    EXPECT_TRUE(text.contains(QStringLiteral("line three")));
}

TEST(ConfigExportPdf, runawayTextIsCutAndTheReportStillBuilds) {
    // A name of 200,000 characters must neither hang the layout nor push a row off the page.
    QList<PdfSection> sections{{QStringLiteral("Parameters"), {}}};
    // 20,000 words of six characters with the space make 120,000 characters that can be broken at
    // spaces. The label below covers the other case, 200,000 letters without a break.
    QString huge;
    for (int i = 0; i < 20000; ++i)
        huge += QStringLiteral("word%1 ").arg(i % 10);
    sections[0].rows << PdfRow{QStringLiteral("A"), huge, QString(200000, QLatin1Char('L')),
                               QStringLiteral("1"), huge, QStringLiteral("s")};
    // The same long text also goes into the identity block at the top of the report, so that has
    // to be cut as well as the table cells.
    const PdfFile file(buildConfigPdf(huge, huge, QStringLiteral("AA=="), huge, sections, may1st));
    expectQpdfAccepts(file);
    // Uncut, this text would fill far more than two pages, so the limit shows that it was
    // shortened. The dots checked next are what tells the reader.
    EXPECT_LE(file.pages(), 2);
    EXPECT_TRUE(file.text().contains(QStringLiteral("...")));
    expectWordsInsideColumns(file, {5, 14, 7, 5, 10}, QStringLiteral("Value/Unit"), QStringLiteral("This"));
}

TEST(ConfigExportPdf, emptyInputStillGivesAValidReport) {
    // Nothing but empty values and an invalid time: the report must still have both fonts, a table
    // header and a numbered footer on its single page.
    const PdfFile file(buildConfigPdf(QString(), QString(), QString(), QString(), {}, QDateTime()));
    expectQpdfAccepts(file);
    expectStandardFontsOnly(file);
    EXPECT_EQ(file.pages(), 1);
    // The markers are written even with nothing between them.
    EXPECT_EQ(file.info(QStringLiteral("Keywords")), QStringLiteral("RUZAZ_B64_START::RUZAZ_B64_END"));
    const QString text = file.text();
    EXPECT_TRUE(text.contains(QStringLiteral("Exported: -")));
    EXPECT_TRUE(exportHeader.match(text).hasMatch());
    EXPECT_TRUE(text.contains(QStringLiteral("Page 1 of 1")));
}

// ---------------------------------------------------------------------------------------------
// Comparison report

QList<CompareRow> compareRows() {
    // The changed flag is set by hand and not worked out from the two values. There are two rows
    // of each kind, which gives the pills "2 Match", "2 Changed" and "4 Total". The last row has
    // no code and a dash on one side, for a value that is missing there.
    return {
        CompareRow{QStringLiteral("SP"), QStringLiteral("Set point"), QStringLiteral("sp12"), QStringLiteral("-3.0"),
                   QStringLiteral("-3.0"), false, QStringLiteral("\u00B0C")},
        CompareRow{QStringLiteral("dIF"), QStringLiteral("Differential"), QStringLiteral("sp13"), QStringLiteral("2.0"),
                   QStringLiteral("2.5"), true, QStringLiteral("K")},
        CompareRow{QStringLiteral("dEF"), QStringLiteral("Defrost type"), QStringLiteral("sp20"),
                   QStringLiteral("Hot gas"), QStringLiteral("Hot gas"), false, QStringLiteral("s")},
        CompareRow{QString(), QStringLiteral("Standby"), QStringLiteral("cs2"), QStringLiteral("ON"),
                   QStringLiteral("\u2014"), true, QString()},
    };
}

TEST(ComparisonPdf, documentInformationAndNoPayload) {
    const PdfFile file(buildComparisonPdf(QStringLiteral("5002"), QStringLiteral("12"), QStringLiteral("Keldra 4410"),
                                          compareRows(), may1st));
    expectQpdfAccepts(file);
    expectStandardFontsOnly(file);
    EXPECT_EQ(file.info(QStringLiteral("Title")), QStringLiteral("ZO-VIZIRU \u2014 Keldra 4410"));
    EXPECT_EQ(file.info(QStringLiteral("Subject")), QStringLiteral("Parameter Comparison Report"));
    EXPECT_EQ(file.info(QStringLiteral("Author")), QStringLiteral("ZO-VIZIRU App"));
    // Nothing at all is expected here, so the field must be absent and not merely empty.
    EXPECT_EQ(file.info(QStringLiteral("Keywords")), std::nullopt);
    EXPECT_FALSE(file.bytes().contains("RUZAZ_B64_START:"));
    // A comparison report is not a configuration, so trying to import it has to end in the error
    // type that the import reports.
    EXPECT_THROW(ConfigSnapshot::fromPdfBytes(file.bytes()), ConfigFileError);
}

TEST(ComparisonPdf, identityPillsAndRows) {
    const PdfFile file(buildComparisonPdf(QStringLiteral("5002"), QStringLiteral("\u2014"),
                                          QStringLiteral("Keldra 4410"), compareRows(), may1st));
    const QString text = file.text();
    // The rows are matched against one extraction of the text. The unit appears in both value
    // columns after numbers, but not after "Hot gas", "ON" or the dash.
    auto has = [&](const QString &pattern) { return QRegularExpression(pattern).match(text).hasMatch(); };
    EXPECT_TRUE(has(QStringLiteral("Keldra 4410\\s+Compared: 01 May 2024, 09:05 AM"))) << text.toStdString();
    EXPECT_TRUE(has(QStringLiteral("Code: 5002\\s*\\n\\s*Device Version: -\\s*\\n\\s*Controller vs file")));
    EXPECT_TRUE(has(QStringLiteral("2 Match\\s+2 Changed\\s+4 Total")));
    EXPECT_TRUE(has(QStringLiteral("SP\\s+Set point\\s+sp12\\s+-3.0 \u00B0C\\s+-3.0 \u00B0C\\s+MATCH")));
    EXPECT_TRUE(has(QStringLiteral("dIF\\s+Differential\\s+sp13\\s+2.0 K\\s+2.5 K\\s+CHANGED")));
    EXPECT_TRUE(has(QStringLiteral("dEF\\s+Defrost type\\s+sp20\\s+Hot gas\\s+Hot gas\\s+MATCH")));
    EXPECT_TRUE(has(QStringLiteral("Standby\\s+cs2\\s+ON\\s+-\\s+CHANGED")));
    expectPageFurniture(file, QStringLiteral("Comparison Report"), comparisonHeader);
}

TEST(ComparisonPdf, changedRowsAreHighlightedAndNothingElse) {
    // Both colours are written as red, green, blue from the highest byte down, the order in which
    // pixelsOfColour packs its pixels.
    constexpr quint32 highlight = 0xFFF3E0;
    constexpr quint32 red = 0xE53935;
    // Just the flags are cleared; the value texts still differ in two rows. The missing highlight
    // therefore shows that the report follows the flag and does not compare the texts itself.
    QList<CompareRow> allMatch = compareRows();
    for (CompareRow &row : allMatch)
        row.changed = false;
    const PdfFile unchanged(
        buildComparisonPdf(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("M"), allMatch, may1st));
    EXPECT_TRUE(unchanged.text().contains(QStringLiteral("0 Changed")));
    // The search is case-sensitive, so the "0 Changed" pill does not count as a CHANGED status
    // cell.
    EXPECT_FALSE(unchanged.text().contains(QStringLiteral("CHANGED")));
    EXPECT_EQ(pixelsOfColour(unchanged, highlight), 0);
    // This also shows that the page was rendered and read properly, so the zero above is not the
    // result of a failed run.
    EXPECT_GT(pixelsOfColour(unchanged, red), 0); // the "0 Changed" pill is still red

    const PdfFile changed(
        buildComparisonPdf(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("M"), compareRows(), may1st));
    EXPECT_GT(pixelsOfColour(changed, highlight), 0);
}

TEST(ComparisonPdf, longComparisonRepeatsHeadersAndStaysInsideColumns) {
    QList<CompareRow> rows;
    // Every third row from 0 to 108 is changed, which makes 37 of 110 and leaves 73 matches. A
    // long name in every seventh row gives rows of different heights, so the page breaks do not
    // fall at regular places.
    for (int i = 0; i < 110; ++i)
        rows << CompareRow{QStringLiteral("C%1").arg(i, 3, 10, QLatin1Char('0')),
                           i % 7 == 0 ? QStringLiteral("A rather long parameter name that needs two lines")
                                      : QStringLiteral("Name"),
                           QStringLiteral("sp%1").arg(i + 1),
                           QString::number(i),
                           QString::number(i + (i % 3 == 0)),
                           i % 3 == 0,
                           QStringLiteral("\u00B0C")};
    const PdfFile file(
        buildComparisonPdf(QStringLiteral("5002"), QStringLiteral("12"), QStringLiteral("Keldra 4410"), rows, may1st));
    expectQpdfAccepts(file);
    ASSERT_GE(file.pages(), 3);
    expectPageFurniture(file, QStringLiteral("Comparison Report"), comparisonHeader);
    // Six columns with a sum of 51. No stop word is given, so the check runs down to the footer on
    // each page.
    expectWordsInsideColumns(file, {5, 13, 7, 10, 10, 6}, QStringLiteral("Status"));
    EXPECT_TRUE(file.text().contains(QStringLiteral("73 Match")));
    EXPECT_TRUE(file.text().contains(QStringLiteral("37 Changed")));
    EXPECT_TRUE(file.text().contains(QStringLiteral("110 Total")));
    static const QRegularExpression rowCode(QStringLiteral("^\\s*(C\\d{3})\\s"), QRegularExpression::MultilineOption);
    // Counts the rows found and serves as the index of the row expected next, so a lost or swapped
    // row shows at the place where it happens.
    int seen = 0;
    for (auto it = rowCode.globalMatch(file.text()); it.hasNext(); ++seen)
        EXPECT_EQ(it.next().captured(1), rows[seen].code);
    // Catches rows missing at the end, which the loop cannot notice because it simply stops
    // earlier.
    EXPECT_EQ(seen, rows.size());
}

TEST(ComparisonPdf, noRowsStillGivesAValidReport) {
    // An empty comparison still shows its pills with zeros and the table header, and the invalid
    // time prints as a hyphen.
    const PdfFile file(buildComparisonPdf(QString(), QString(), QString(), {}, QDateTime()));
    expectQpdfAccepts(file);
    const QString text = file.text();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("0 Match\\s+0 Changed\\s+0 Total")).match(text).hasMatch());
    EXPECT_TRUE(comparisonHeader.match(text).hasMatch());
    EXPECT_TRUE(text.contains(QStringLiteral("Compared: -")));
}

} // namespace

// The PDF writer is a module loaded with the first report: a missing or foreign file is refused
// with a reason the user sees, never called.
TEST(PdfWriterModule, refusesAMissingOrForeignModuleAndSaysWhy) {
    // Next to the program (installed), then in the build tree, whatever the working folder.
    const QStringList where = pdf::writerCandidates();
    // The size is asserted first because first() and last() need a non-empty list, and with one
    // entry both would name the same place.
    ASSERT_EQ(where.size(), 2) << where.join(u' ').toStdString();
    for (const QString &place : where)
        EXPECT_TRUE(QDir::isAbsolutePath(place)) << place.toStdString();
    // Just the end of the path is compared, since the part before it depends on where the program
    // was built or installed.
    EXPECT_TRUE(where.first().endsWith(QStringLiteral("/keldra-console/keldra-pdf.so"))) << where.first().toStdString();
    EXPECT_TRUE(where.last().endsWith(QStringLiteral("/lib/keldra-pdf.so"))) << where.last().toStdString();
    // This build's HTTP module, beside it, is a module of this build but no PDF writer.
    const QString httpModule = QFileInfo(where.last()).absolutePath() + QStringLiteral("/keldra-http.so");

    // A list of places to try and the reason expected when none of them gives a writer.
    struct Case {
        QStringList candidates;
        QString reason;
    };
    // A file that does not exist is reported as not installed, while one that is there but of the
    // wrong kind is named with its path. A bare file name is refused as such, because it would
    // leave the choice of the file to the system's library search.
    const Case cases[] = {
        {{QStringLiteral("/nonexistent/keldra-pdf.so")}, QStringLiteral("the PDF writer (keldra-pdf.so) is not installed")},
        {{httpModule}, httpModule + QStringLiteral(" is refused: it is not this build's PDF writer")},
        {{QStringLiteral("keldra-pdf.so")}, QStringLiteral("keldra-pdf.so is refused: not a full path")},
    };
    for (const Case &c : cases) {
        try {
            pdf::loadWriter(c.candidates);
            // Reached just when no exception was thrown, which would mean that a candidate meant
            // to be refused was accepted.
            ADD_FAILURE() << "loaded " << c.candidates.join(u' ').toStdString();
        } catch (const ConfigFileError &error) {
            // The whole message is compared, the common opening included, because this is the text
            // the user gets to read.
            EXPECT_EQ(error.message(), QStringLiteral("The PDF report could not be made: ") + c.reason);
        }
    }
    // This build's module answers.
    EXPECT_NE(pdf::loadWriter(where), nullptr);
}
