// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Failure.h"

#include "core/UiText.h"

#include <cerrno>
#include <cstring>

Failure Failure::system(QString what, QString path, int err)
{
    return {std::move(what), std::move(path), err, {}};
}

Failure Failure::because(QString what, QString path, QString reason)
{
    return {std::move(what), std::move(path), 0, std::move(reason)};
}

QString Failure::reasonText() const
{
    return error != 0 ? SystemReason(error) : reason;
}

QString Failure::describe() const
{
    QString text = what;
    if (!path.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + path;
    const QString why = reasonText();
    if (!why.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(": ")) + why;
    return text;
}

QString SystemReason(int err)
{
    switch (err) {
    case ENOSPC:
        return UiText(QStringLiteral("磁盘空间不足"), QStringLiteral("No space left on the disk"));
    case EDQUOT:
        return UiText(QStringLiteral("超出磁盘配额"), QStringLiteral("Disk quota exceeded"));
    case EACCES:
    case EPERM:
        return UiText(QStringLiteral("没有权限"), QStringLiteral("Permission denied"));
    case EROFS:
        return UiText(QStringLiteral("文件系统为只读"), QStringLiteral("The file system is read-only"));
    case ENOENT:
        return UiText(QStringLiteral("文件或文件夹不存在"), QStringLiteral("No such file or folder"));
    case EISDIR:
        return UiText(QStringLiteral("这是一个文件夹"), QStringLiteral("It is a folder"));
    case ENOTDIR:
        return UiText(QStringLiteral("路径中有一项不是文件夹"), QStringLiteral("A part of the path is not a folder"));
    case EFBIG:
        return UiText(QStringLiteral("文件过大"), QStringLiteral("The file is too large"));
    default:
        return QString::fromLocal8Bit(std::strerror(err));
    }
}
