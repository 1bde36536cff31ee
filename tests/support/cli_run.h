#pragma once
// The built command-line tool run to its end for a test: exit code, standard output and standard
// error. Shared by the command-line tests that need nothing more than that.

#include <QMap>
#include <QString>
#include <QStringList>

namespace keldra::test {

struct CliRun {
    int exitCode = -1; // -1 when it did not end normally
    QString out;
    QString err;
};

// $KELDRA_BUILD_DIR/tools/cli/keldra; without the variable, found from the test program's own
// place in the build folder.
QString keldraPath();

// Runs keldra with these arguments; `environment` is set on top of this process's own and a
// private XDG_DATA_HOME of the test program's (give one to keep a run's packs, sites and history
// apart): the packs and the history of this machine stay out of the test. A tool that does not start or
// end within the limit is a test failure.
CliRun runKeldra(const QStringList &args, const QMap<QString, QString> &environment = {}, int timeoutMs = 60000);

} // namespace keldra::test
