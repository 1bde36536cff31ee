#pragma once
// A small shared object compiled while a test runs, from C source, with the system's C compiler:
// a module of another build, a library that must never be loaded.

#include <QString>

namespace keldra::test {

// Compiles `source` into the shared object `path`. Returns an empty text, or what went wrong.
QString compileSharedObject(const QString &source, const QString &path);

} // namespace keldra::test
