#pragma once
// Files that hold office data (exports, PDFs, backups): written whole or not at all, with the
// database's own permissions, and never in place of a device, a pipe or a directory.

#include <QSaveFile>
#include <QString>
#include <sys/types.h>

namespace data {

// The permission bits and group of the database: its file's (0600, or 0660 with its group) on
// the embedded engine, the owner's alone for a server's data. A file that holds office data gets
// them, whatever the umask.
struct FileMode {
    mode_t mode = 0600;
    gid_t group = gid_t(-1); // -1: the writer's own group
};
FileMode officeFileMode();

// Gives an open file the mode: its group first, where the mode lets the group in; a file that
// cannot have the database's group is kept to its owner; bits outside `allowed` are never given.
// Returns false with errno set.
bool applyFileMode(int fd, const FileMode &mode, mode_t allowed = 0660);

// Makes a folder, and the missing folders above it, with the mode (its read bits with their
// search bits: 0700, or 0770 with the database's group), whatever the umask; folders that are
// there are left as they are. common::DataError naming the folder when one cannot be made.
void makeOfficeFolder(const QString &path, const FileMode &mode = officeFileMode());

// Gives a file of this user's the mode, creating it empty (and its folder) when there is none: a
// writer that keeps the mode of the file it replaces (QSaveFile, QSettings) then keeps the
// database's. False when it cannot be made (the writer then says why, when it writes).
bool prepareOfficeFile(const QString &path, const FileMode &mode = officeFileMode());

// Refuses (common::DataError) a target that exists and is no regular file, or is the SQLite
// database's own file (or its log): writing there would replace a device or a pipe by a file, or
// the office's data by an export, or fail only at the end.
void requireWritableTarget(const QString &fileName);

// Whether a write that failed in `folder` failed for want of room: `error`, the errno of the
// failed call (0 when unknown), says so, or the file system there has next to nothing left.
bool outOfRoom(const QString &folder, int error);
// The operator's sentence for a file that could not be written for want of room.
QString diskFullMessage(const QString &fileName);

// A file written beside its target and put in its place only when every byte has reached the
// disk: a failed or cancelled write, or a killed program, leaves an earlier file of that name as
// it was. Throws common::DataError with the operator's message on every failure.
class OfficeFile {
public:
    explicit OfficeFile(const QString &fileName, const FileMode &mode = officeFileMode());
    ~OfficeFile(); // discards what was written unless committed

    // Opens the temporary file with the mode; the target is checked first.
    void open();
    QIODevice *device() { return &m_file; }
    // Writes all of `bytes`, or throws.
    void write(const QByteArray &bytes);
    // Flushes, syncs and renames over the target, or throws and leaves the target alone.
    void commit();
    // Drops what was written; the target stays as it was.
    void discard();
    // Drops what was written and throws the operator's message for a failed write: for a writer
    // that writes through device() and finds a write refused.
    [[noreturn]] void fail();

private:

    QSaveFile m_file;
    FileMode m_mode;
    bool m_open = false;
    int m_error = 0; // the errno of the write that failed
};

} // namespace data
