#pragma once
// Modules the program loads on first use (the PDF writer, the Bluetooth stack, the HTTP client),
// so that their libraries stay out of every start. A module is code run with the user's rights, so
// it is taken only from two places, both by full path: the installed place (the program's private
// library folder, named relative to the program's real folder) and, for a program that runs from
// the build tree, the tree's lib/ folder. Nothing of the environment or the working folder names
// one. Before it is loaded the file is checked (only its owner can change it or its folder, and the
// owner is root or the running user); once loaded it must answer this build's identity.

#include <QString>
#include <QStringList>

#include <functional>

namespace keldra {

// The symbol every module exports: `const char keldra_module_build[]`, the identity of the build it
// belongs to (made when the build was configured).
inline constexpr char moduleBuildSymbol[] = "keldra_module_build";

// This build's identity, the one its modules answer.
QString buildIdentity();

// Where a module named `fileName` is looked for, in order: `fromProgramFolder` resolved against
// the running program's real folder, then the build tree's lib/ folder when the program runs from
// inside the build tree. Every candidate is an absolute path.
QStringList moduleCandidates(const QString &fileName, const QString &fromProgramFolder);
// The same for a program whose real folder is `programFolder`.
QStringList moduleCandidatesFor(const QString &programFolder, const QString &fileName, const QString &fromProgramFolder);

// Why the file at `path` may not be loaded as a module, or an empty text when it may: it must be an
// absolute path to a regular file, and neither the file nor the folder holding it (after links are
// resolved) may be writable by the group or others or belong to anyone but root or the running user.
QString moduleFileRefusal(const QString &path);

// Loads the first candidate that passes moduleFileRefusal, answers this build's identity, exports
// `entryName` and whose entry `accept` takes; the module stays loaded for the life of the process.
// A candidate that does not exist is passed over. On failure returns false with one reason per
// candidate refused in `reasons` ("<path> is refused: <why>", also logged as a warning), or "the
// <what> (<file name>) is not installed" when none was found.
bool loadModuleEntry(const QStringList &candidates, const char *entryName, const QString &what,
                     const std::function<bool(void *entry)> &accept, QStringList &reasons);

// A module's entry is `Result *entry()`, called only once the module answered this build's
// identity. Returns its answer, or nullptr with the reasons as above.
template <typename Result>
Result *loadModule(const QStringList &candidates, const char *entryName, const QString &what, QStringList &reasons) {
    Result *answer = nullptr;
    loadModuleEntry(
        candidates, entryName, what,
        [&answer](void *entry) {
            answer = reinterpret_cast<Result *(*)()>(entry)();
            return answer != nullptr;
        },
        reasons);
    return answer;
}

} // namespace keldra
