// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AboutText.h"

#include "core/AppInfo.h"
#include "core/UiText.h"

#include <QStringList>

QString AboutInformativeText()
{
    const QStringList lines = {
        UiText(QStringLiteral("版本 ") + AppInfo::version(), QStringLiteral("Version ") + AppInfo::version()),
        QString(),
        UiText(QStringLiteral("只统计按键、鼠标按键和滚轮手势发生的次数，不读取具体内容、鼠标位置或窗口信息。"),
               QStringLiteral("Counts keyboard presses, mouse button presses, and scroll gestures. It does not read "
                              "specific input, mouse positions, or window information.")),
        UiText(QStringLiteral("所有数据仅保存在本机，本软件不包含网络请求、遥测或自动更新。"),
               QStringLiteral("All data stays on this computer. The app contains no network requests, telemetry, "
                              "or automatic updates.")),
        QString(),
        UiText(QStringLiteral("客户端源代码依 GPLv3 许可证开放。"),
               QStringLiteral("Client source code is available under GPLv3.")),
    };
    return lines.join(QLatin1Char('\n'));
}
