/*
 * Builds the troff source of the manual page as one string, which the caller prints. The fixed
 * sections are written as ready troff, and the overview and each command's help are set between
 * them as literal blocks. Those texts pass through troffEscaped() first, while version and date go
 * in as given.
 */
#include "man_page.h"

#include <QStringList>

namespace keldra::cli {

QString troffEscaped(const QString &text) {
    QStringList lines;
    // Taken line by line because troff gives a leading dot or quote its special meaning only at
    // the start of a line.
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Backslashes go first; otherwise those added for hyphens would be escaped again. "\x1B"
        // becomes "\ex1B" and "--port" becomes "\-\-port".
        line.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
        line.replace(QLatin1Char('-'), QStringLiteral("\\-"));
        // Such a line would be read as a request and vanish from the page. The zero-width "\&"
        // hides the first character, and is added last so that its backslash stays intact.
        if (line.startsWith(QLatin1Char('.')) || line.startsWith(QLatin1Char('\'')))
            line.prepend(QStringLiteral("\\&"));
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

QString manPage(const QList<Command> &commands, const QString &overview, const QString &version, const QString &date) {
    QString page;
    page += QStringLiteral(".TH KELDRA 1 \"%1\" \"keldra %2\" \"User Commands\"\n").arg(date, version);
    page += QStringLiteral(".SH NAME\nkeldra \\- configure and inspect the devices of an RS\\-485 bus as Modbus RTU master\n");
    page += QStringLiteral(".SH SYNOPSIS\n.B keldra\n.I COMMAND\n[\\fIOPTIONS\\fR]\n.br\n.B keldra\n.I COMMAND\n"
                           ".B \\-\\-help\n");
    // Ends by switching filling off, so the columns of the overview keep their line breaks; the
    // next statement switches it on again.
    page += QStringLiteral(".SH DESCRIPTION\n"
                           "The command\\-line side of Keldra Console. It reads and writes the temperature "
                           "controllers, 8\\-channel scanners and the three\\-phase energy meter of a refrigeration "
                           "plant over an RS\\-485 bus, reached through a USB adapter, a path that behaves like a "
                           "serial port (such as the link of \\fBkeldra\\-sim\\fR(1)), or a Bluetooth LE bridge. "
                           "Writes are refused unless \\fB\\-\\-allow\\-writes\\fR is given, and every write is "
                           "verified by reading it back.\n"
                           ".PP\n.nf\n");
    // Trimming drops the final newline of the text, so "\n.fi" puts the request at a line start
    // without a blank line before it.
    page += troffEscaped(overview.trimmed()) + QStringLiteral("\n.fi\n");
    page += QStringLiteral(".SH COMMANDS\n");
    for (const Command &command : commands) {
        // Both values go in through one arg() call, so a "%2" inside a name is not taken for a
        // placeholder. The period is added here, so summaries come without one.
        page += QStringLiteral(".SS %1\n%2.\n.PP\n.nf\n").arg(troffEscaped(command.name), troffEscaped(command.summary));
        page += troffEscaped(command.help.trimmed()) + QStringLiteral("\n.fi\n");
    }
    // This text bypasses troffEscaped(), which would turn its requests and font changes into
    // visible text; hyphens that need escaping are therefore escaped by hand.
    page += QStringLiteral(".SH EXIT STATUS\n"
                           "0 when everything asked succeeded, 1 when any part failed, 2 on a usage error.\n"
                           ".SH FILES\n"
                           ".TP\n.I ~/.local/share/Keldra/Keldra Console/packs/\n"
                           "Controller packs, read at every start; \\fBkeldra packs sync\\fR writes them.\n"
                           ".TP\n.I ~/.local/share/Keldra/Keldra Console/sites/\n"
                           "The site of each adapter: its slaves and their labels (\\fBkeldra site\\fR, "
                           "\\fBkeldra watch \\-\\-slaves\\fR). A file that cannot be read as a site is renamed "
                           "beside itself with \\fI.damaged\\-\\fR and the time, never deleted.\n"
                           ".TP\n.I ~/Downloads/KeldraConsole/\n"
                           "Where configuration exports and comparison reports go unless \\fB\\-\\-out\\fR says "
                           "otherwise (the Documents folder when there is no Downloads folder).\n"
                           ".TP\n.I ~/.local/share/Keldra/Keldra Console/history.sqlite\n"
                           "The history database: samples and events recorded by the window, \\fBkeldra watch\\fR and "
                           "the gateway; \\fBkeldra history\\fR reads it.\n"
                           ".SH NOTES\n"
                           "A USB adapter node usually belongs to the group \\fBdialout\\fR; a user outside it is "
                           "refused, and the program says so and how to join it. See "
                           "\\fI/usr/share/doc/keldra\\-console/serial\\-access.md\\fR.\n"
                           ".SH SEE ALSO\n\\fBkeldra\\-console\\fR(1), \\fBkeldra\\-sim\\fR(1)\n");
    return page;
}

} // namespace keldra::cli
