// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "ui/UiText.h"

// The texts of the input-access explanation.
namespace PermissionTexts {

inline QString title() { return UiText(QStringLiteral("需要输入监控权限"), QStringLiteral("Input Monitoring Permission Required")); }

inline QString text(bool waylandSession)
{
    QString t = UiText(
        QStringLiteral("为了在其他软件中也能计数，本应用需要读取输入设备的权限（把你的账户加入“input”用户组，重新登录后生效）。"
                       "本应用只判断是否发生按键或鼠标事件，不读取具体按键、鼠标坐标、窗口名或内容。\n\n"
                       "本版本不包含联网功能，数据只保存在本机。"),
        QStringLiteral("To count while you use other apps, this app needs permission to read the input devices "
                       "(add your account to the \"input\" group, then log in again). This app only detects that a "
                       "keyboard or mouse event occurred. It does not read specific keys, mouse coordinates, window "
                       "names, or content.\n\nThis version has no network features. All data stays on this computer."));
    if (waylandSession)
        t += UiText(QStringLiteral("\n\n在 Wayland 会话中，其他应用的输入只能通过输入设备读取。"),
                    QStringLiteral("\n\nIn a Wayland session, other apps' input can only be read from the input devices."));
    return t;
}

inline QString enableButton() { return UiText(QStringLiteral("开启全局计数"), QStringLiteral("Enable Global Counting")); }
inline QString notNowButton() { return UiText(QStringLiteral("暂不开启"), QStringLiteral("Not Now")); }

} // namespace PermissionTexts
