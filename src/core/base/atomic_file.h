#pragma once
// Whole-file writes that never leave a half-written file behind: a reader sees either the old
// file or the complete new one.

#include <QByteArray>
#include <QString>

#include <exception>

namespace keldra {

// A file that could not be written. The message names the file and the system's reason; what()
// gives it in UTF-8.
class FileWriteError : public std::exception {
public:
    explicit FileWriteError(QString message);
    const QString &message() const noexcept { return _message; }
    const char *what() const noexcept override { return _utf8.constData(); }

private:
    QString _message;
    QByteArray _utf8;
};

// Writes the bytes under a temporary name in the same folder (a unique name, so that two writers,
// even two programs, never share it), syncs them to the disk and renames the file over path,
// replacing an existing file, then syncs the folder. The folder must exist. Throws FileWriteError;
// on a failure before the rename the previous file (if any) is left as it was and the temporary
// file is removed.
void writeFileAtomically(const QString &path, const QByteArray &bytes);

} // namespace keldra
