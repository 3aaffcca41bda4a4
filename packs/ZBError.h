// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QList>
#include <QString>

// An error value: a domain, an integer code and a user-readable description.
// Pack errors use the domain "<application id>.appearance-pack"; errors of the file
// system keep the system's own domain ("posix") and text.
struct ZBErrorInfo {
    QString domain;
    int code = 0;
    QString description;
    // What failed, in the interface language at the time the error was made: the file, the
    // archive entry, the manifest field with the rule it breaks, the image with its size.
    // Empty when there is nothing to add. Shown after the description, never in its place.
    QString detail;

    bool isPackError() const;
};

ZBErrorInfo ZBError(int code, const QString& description);
// A pack error whose description is the code's own text (ZBErrorDescription), with a detail.
ZBErrorInfo ZBPackError(int code, const QString& detail = QString());
// The system's error for errno value err, described by the system's reason (SystemReason: in the
// interface language for the reasons a user meets with files), after the context when given.
ZBErrorInfo ZBPlatformError(int err, const QString& context = QString());

inline void ZBSetError(ZBErrorInfo* out, const ZBErrorInfo& e)
{
    if (out)
        *out = e;
}

QString ZBPackErrorDomain();

// The pack error codes, ascending, and their texts: the description (Chinese, the text that
// the app shows for the error in either interface language) and an English text of the same
// meaning, which the pack tool prints beside it in the English interface. Codes 1 and 2 carry
// the system's or the archive library's text as their description when there is one; theirs
// here is the fallback. An unknown code has empty texts.
QList<int> ZBPackErrorCodes();
QString ZBErrorDescription(int code);
QString ZBErrorEnglishText(int code);
