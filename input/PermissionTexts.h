// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "ui/ModalDialogs.h"
#include "core/UiText.h"

// The texts of the input-access explanation.
namespace PermissionTexts {

inline QString title()
{
    return UiText(QStringLiteral("需要输入监控权限"), QStringLiteral("Input Monitoring Permission Required"));
}

inline QString text(bool waylandSession)
{
    QString t = UiText(
        QStringLiteral(
            "为了在其他软件中也能计数，本应用需要读取输入设备。“开启全局计数”会启动随附的小程序来读取输入设备，"
            "它只告诉本应用每次事件的种类（系统可能会请你确认一次）。"
            "本应用只判断是否发生按键或鼠标事件，不读取具体按键、鼠标坐标、窗口名或内容。\n\n"
            "本版本不包含联网功能，数据只保存在本机。"),
        QStringLiteral("To count while you use other apps, this app needs to read the input devices. \"Enable Global "
                       "Counting\" starts a small helper that reads them and tells this app only the kind of each "
                       "event (your system may ask you to confirm once). This app only detects that a "
                       "keyboard or mouse event occurred. It does not read specific keys, mouse coordinates, window "
                       "names, or content.\n\nThis version has no network features. All data stays on this computer."));
    if (waylandSession)
        t += UiText(
            QStringLiteral("\n\n在 Wayland 会话中，其他应用的输入只能通过输入设备读取。"),
            QStringLiteral("\n\nIn a Wayland session, other apps' input can only be read from the input devices."));
    return t;
}

// Shown in the app itself when no program could open the help page.
inline QString helpTitle()
{
    return UiText(QStringLiteral("如何开启全局计数"), QStringLiteral("How to Enable Global Counting"));
}

inline QString helpText(const QString& helpPage)
{
    return UiText(
        QStringLiteral(
            "在 X11 会话中无需任何权限：本应用通过 X 服务器得知输入事件，立即开始计数。\n\n"
            "在 Wayland 会话中，本应用需要读取输入设备。首选方式是随附的输入辅助程序：“开启全局计数”会通过 pkexec "
            "启动它，它只告诉本应用每次事件的种类。它需要 pkexec 和 polkitd 软件包，以及从软件包安装的本应用"
            "（辅助程序和它的 polkit 授权随软件包一起安装）。\n\n"
            "否则，请把你的账户加入“input”用户组：\n\n"
            "    sudo adduser \"$USER\" input\n\n"
            "然后注销并重新登录。两秒内即可开始计数，无需重启应用。"
            "加入该用户组后，你运行的每个程序都能读取所有按键；可用 sudo deluser \"$USER\" input 撤销。\n\n"
            "完整说明：")
            + helpPage,
        QStringLiteral("On an X11 session no permission is needed: the app learns of input events from the X "
                       "server and counts at once.\n\n"
                       "On a Wayland session the app reads the input devices. The way to prefer is its input "
                       "helper: \"Enable Global Counting\" starts it through pkexec, and it tells the app only the "
                       "kind of each event. It needs the packages pkexec and polkitd, and the app installed from "
                       "its package (which brings the helper and its polkit action).\n\n"
                       "Otherwise, add your account to the \"input\" group:\n\n"
                       "    sudo adduser \"$USER\" input\n\n"
                       "then log out and log in again. Counting starts within two seconds, without a restart. "
                       "Membership of \"input\" lets every program you run read every keystroke; undo it "
                       "with sudo deluser \"$USER\" input.\n\n"
                       "The full page: ")
            + helpPage);
}

inline QString okButton()
{
    return OkButtonTitle();
}

inline QString enableButton()
{
    return UiText(QStringLiteral("开启全局计数"), QStringLiteral("Enable Global Counting"));
}
inline QString notNowButton()
{
    return UiText(QStringLiteral("暂不开启"), QStringLiteral("Not Now"));
}

} // namespace PermissionTexts
