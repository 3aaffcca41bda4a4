// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// An error value: a domain, an integer code and a user-readable description.
// Pack errors use the domain "<application id>.appearance-pack"; errors of the file
// system keep the system's own domain ("posix") and text.
struct ZBErrorInfo {
    QString domain;
    int code = 0;
    QString description;

    bool isPackError() const;
};

ZBErrorInfo ZBError(int code, const QString& description);
// The system's error for errno value err, described by the system's text.
ZBErrorInfo ZBPlatformError(int err, const QString& context = QString());

inline void ZBSetError(ZBErrorInfo* out, const ZBErrorInfo& e)
{
    if (out)
        *out = e;
}

QString ZBPackErrorDomain();
