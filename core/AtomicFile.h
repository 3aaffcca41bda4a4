// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

#include "core/Failure.h"

// Replaces the file at path so that afterwards it holds either all of the new data or, after
// any failure, exactly what it held before. The data goes to a temporary file beside the file,
// every write is checked, the file is flushed to the disk before it is renamed over the
// target, and the directory is flushed after the rename so that the new name survives a power
// cut. On failure no temporary file is left behind.
//
// A symbolic link is written through (dotfiles managers link files into place): the temporary
// file is made and renamed in the folder of the link's final target, and the link stays. Only
// a regular file, or a name that is free, is ever replaced: a FIFO, a device, a socket or a
// folder is refused, and so is a file that may not be written to (a read-only file is the
// user's wish to keep it as it is). A new file gets 0644 less the umask; an existing file
// keeps its own permissions. The umask is never changed, not even for a moment: it belongs to
// the whole process.
Status WriteFileAtomically(const QString& path, const QByteArray& data);

// The file that a write to path replaces: path itself, or the final target of the link at
// path (which need not exist). ELOOP for links that never end.
Result<QString> ResolveWriteTarget(const QString& path);

// Removes, without reading them, the temporary files that WriteFileAtomically(path) left
// behind when it was cut off (a kill while the data was flushed, a crash, a power cut):
// regular files named ".<name>.XXXXXX" beside the file a write to path replaces. Anything
// else is left alone. Answers the paths removed. Only for a file that this process alone
// writes, before its first write.
QStringList RemoveLeftoverTemporaries(const QString& path);

// The whole of a regular file, read without ever waiting: the file is opened non-blocking and
// refused when it is not a regular file (a FIFO would wait for a writer, a device might never
// end). The failure has the system's errno (ENOENT when nothing is there, also for a link to
// nothing) or our reason, with `what` and the path.
Result<QByteArray> ReadRegularFile(const QString& path, const QString& what);

// Our reason, in the interface language, for refusing a file of this type (from st_mode) as
// something to read or replace: "It is a FIFO (named pipe), not a regular file" and the like.
QString NotARegularFileReason(mode_t mode);
