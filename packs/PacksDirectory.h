// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the pack store for changing the packs directory: its lock, and removing a pack
// directory so that a removal cut short leaves nothing that looks like a pack.
#pragma once
#include <QString>

namespace PacksDirectory {

// A new name's unique part: an upper-case UUID.
QString NewUuid();

// Removes a tree, ignoring what cannot be removed.
void RemoveTree(const QString& path);

// Removes a pack directory of the packs directory root so that, should the process end
// halfway, what remains can never be taken for a pack or a backup: it is first renamed to a
// ".trash-" name that recovery simply removes. The rename's errno, 0 when the tree was renamed;
// when it could not be renamed the tree is removed where it is.
int DiscardTree(const QString& root, const QString& path);

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) { }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
};

// A hold on the packs directory: a lock on the directory itself, so that imports and removals,
// in this process or others, follow one another, and none takes another's staging directory or
// backup for what a cut-short import left behind. The lock ends with the object or the process.
class Lock {
public:
    enum Mode { Wait, TryOnly };
    Lock(const QString& root, Mode mode);

    bool held() const { return m_error == 0; }
    int error() const { return m_error; }

private:
    Fd m_dir;
    int m_error = 0;
};

} // namespace PacksDirectory
