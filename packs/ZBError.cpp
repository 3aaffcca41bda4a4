// SPDX-License-Identifier: GPL-3.0-or-later
#include "packs/ZBError.h"

#include "core/AppInfo.h"

#include <cstring>

QString ZBPackErrorDomain()
{
    return AppInfo::applicationId() + QStringLiteral(".appearance-pack");
}

bool ZBErrorInfo::isPackError() const
{
    return domain == ZBPackErrorDomain();
}

ZBErrorInfo ZBError(int code, const QString& description)
{
    return {ZBPackErrorDomain(), code, description};
}

ZBErrorInfo ZBPlatformError(int err, const QString& context)
{
    QString text = QString::fromLocal8Bit(std::strerror(err));
    if (!context.isEmpty())
        text = context + QStringLiteral(": ") + text;
    return {QStringLiteral("posix"), err, text};
}
