// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QString>

#include "core/Failure.h"

// Replaces the file at path with data so that afterwards it holds either all of the new
// data or, after any failure, exactly what it held before. The data goes to a temporary
// file in the same directory, every write is checked, the file is flushed to the disk
// before it is renamed over the target, and the directory is flushed after the rename so
// that the new name survives a power cut. A new file gets the permissions the umask
// allows; an existing file keeps its own. On failure no temporary file is left behind.
Status WriteFileAtomically(const QString& path, const QByteArray& data);
