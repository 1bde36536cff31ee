#pragma once
// The keldra(1) manual page, made from the commands' own help texts so that the page and the
// program can never disagree. `keldra --man-page` prints it; the build installs it.

#include "cli_command.h"

#include <QList>
#include <QString>

namespace keldra::cli {

QString manPage(const QList<Command> &commands, const QString &overview, const QString &version, const QString &date);

// Text made safe for troff: backslashes, leading dots and quotes, and hyphens (so that options
// copied from the page still work).
QString troffEscaped(const QString &text);

} // namespace keldra::cli
