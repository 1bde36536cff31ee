#pragma once
// Modules the program loads on first use (the PDF writer, the Bluetooth stack, the HTTP client),
// so that their libraries stay out of every start. A module is looked for in the installed place
// (the program's private library folder, named relative to the program's own folder) and then by
// name, which the build tree's run path answers. Nothing of the environment or the working folder
// names it.

#include <QString>
#include <QStringList>

#include <functional>

namespace keldra {

// Where a module named `fileName` is looked for, in order: `fromProgramFolder` resolved against
// the running program's folder, `buildPath` when not empty, then the bare name.
QStringList moduleCandidates(const QString &fileName, const QString &fromProgramFolder, const QString &buildPath = {});

// Loads the first candidate that exports `entryName` and whose entry `accept` takes; the module
// stays loaded for the life of the process. On failure returns false with one reason per
// candidate tried in `reasons` ("<candidate> is not this version's <what>" for a module that
// refused), or "the <what> (<file name>) is not installed" when none was found.
bool loadModuleEntry(const QStringList &candidates, const char *entryName, const QString &what,
                     const std::function<bool(void *entry)> &accept, QStringList &reasons);

// A module's entry is `Result *entry(int version)`: it answers only the version it was built as,
// so a module of another build is refused instead of called. Returns its answer, or nullptr with
// the reasons as above.
template <typename Result>
Result *loadModule(const QStringList &candidates, const char *entryName, int version, const QString &what,
                   QStringList &reasons) {
    Result *answer = nullptr;
    loadModuleEntry(
        candidates, entryName, what,
        [&answer, version](void *entry) {
            answer = reinterpret_cast<Result *(*)(int)>(entry)(version);
            return answer != nullptr;
        },
        reasons);
    return answer;
}

} // namespace keldra
