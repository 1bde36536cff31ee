#pragma once
// Bytes and names that must survive a power cut or a pulled stick: a write that only reached the
// system's cache is not on the disk yet, and the sync is where a full thin volume or a failing
// stick finally says so. Every caller checks what these return.

#include <QString>

#include <optional>

namespace keldra {

// Syncs the data of an open file (fdatasync); the system's reason when that failed.
std::optional<QString> syncFileData(int fd);

// Syncs a folder's entries, so that a file made or renamed in it keeps its name; the system's
// reason when that failed. A file system that cannot sync a folder at all (EINVAL) keeps its
// names by other means and is no failure.
std::optional<QString> syncFolder(const QString &folder);

// The system's text for an errno value.
QString systemErrorText(int number);

} // namespace keldra
