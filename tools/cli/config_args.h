#pragma once
// What the commands on configuration files share: the one FILE argument, the --out folder and the
// progress of a capture.

#include "cli_command.h"

#include "config/config_service.h"

#include <QCommandLineParser>
#include <QString>

#include <optional>

namespace keldra::cli {

// The help lines of --out DIR.
QString exportHelp();

// Progress of a capture on a terminal only, so that piped output stays clean.
ConfigService::Progress terminalProgress();

// The one FILE argument, read with every check of the format: the exit status when the command is
// done already (not exactly one FILE: 2; the file refused, reported: 1), else nothing and out holds
// the file.
std::optional<int> readFileArgument(const QCommandLineParser &parser, const Command &command, ConfigSnapshot &out);

} // namespace keldra::cli
