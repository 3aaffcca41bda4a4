// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A directory whose file system can be made to refuse writes the way a full disk does,
// and given room again. Two honest ways: the process's file size limit (RLIMIT_FSIZE,
// SIGXFSZ ignored: every write past the limit fails with EFBIG) and, when the test runs
// as root, a small tmpfs filled to the last byte (writes fail with ENOSPC).
class DiskFault {
public:
    virtual ~DiskFault() = default;
    // Empty when the fault cannot be made here; reason() says why.
    virtual QString dir() const = 0;
    virtual QString reason() const { return {}; }
    virtual void makeFull() = 0;
    virtual void makeRoom() = 0;
    virtual const char* name() const = 0;

    static std::unique_ptr<DiskFault> fileSizeLimit();
    static std::unique_ptr<DiskFault> fullTmpfs();
};

// The current soft file size limit of this process is lowered for the life of the object.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long long bytes);
    ~FileSizeLimit();

private:
    unsigned long long m_old = 0;
    void (*m_oldHandler)(int) = nullptr;
};
