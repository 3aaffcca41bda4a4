// SPDX-License-Identifier: GPL-3.0-or-later
// The context menu of the scene and the About panel.
#include "core/AppInfo.h"
#include "app/MeritController.h"
#include "ui/AboutText.h"
#include "ui/ModalDialogs.h"
#include "ui/UiText.h"

#include <QTimer>

QList<MenuItemSpec> ContextMenuItems(MeritController* c)
{
    return {
        {UiText(QStringLiteral("关于Zorbel电子功德"), QStringLiteral("About Zorbel Merit")), false, false,
         [c] { c->showAbout(); }},
        {UiText(QStringLiteral("登录后自动启动"), QStringLiteral("Start at Login")), c->isLaunchAtLoginEnabled(), true,
         [c] { c->toggleLaunchAtLogin(); }},
        {UiText(QStringLiteral("更换形象"), QStringLiteral("Change Appearance")), false, false,
         [c] { c->showAppearancePicker(); }},
        {UiText(QStringLiteral("声音"), QStringLiteral("Sound")), c->isSoundEnabled(), true, [c] { c->toggleSound(); }},
        {UiText(QStringLiteral("功德日历…"), QStringLiteral("Merit Calendar…")), false, false,
         [c] { c->showMeritCalendar(); }},
        {UiText(QStringLiteral("功德年历…"), QStringLiteral("Merit Year…")), false, false, [c] { c->showMeritYear(); }},
        {QString(), false, false, {}},
        {UiText(QStringLiteral("退出"), QStringLiteral("Quit")), false, false, [c] { c->terminate(); }},
    };
}

void MeritController::showContextMenu(const QPoint& globalPos)
{
    dialogs().popUpMenu(ContextMenuItems(this), globalPos);
}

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
        UiText(QStringLiteral("客户端源代码依 GPLv3 许可证开放。"), QStringLiteral("Client source code is available under GPLv3.")),
    };
    return lines.join(QLatin1Char('\n'));
}

void MeritController::showAbout()
{
    // One About panel at a time: a second request while it is open (a forwarded launch, a
    // timer) would stack a copy whose button acts on a state read earlier.
    if (m_aboutOpen)
        return;
    m_aboutOpen = true;
    struct Open {
        bool& flag;
        ~Open() { flag = false; }
    } open{m_aboutOpen};
    AlertRequest alert;
    alert.message = UiText(QStringLiteral("Zorbel电子功德"), QStringLiteral("Zorbel Merit"));
    alert.informative = AboutInformativeText();
    alert.buttons = {UiText(QStringLiteral("知道了"), QStringLiteral("OK"))};
    if (!inputMonitoringAuthorized())
        alert.buttons << UiText(QStringLiteral("开启输入监控"), QStringLiteral("Enable Input Monitoring"));
    const int result = dialogs().runAlert(alert);
    if (!inputMonitoringAuthorized() && result == kSecondButton)
        requestListenPermission();
}
