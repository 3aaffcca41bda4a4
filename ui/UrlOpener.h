// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

// Opens an address with the desktop's opener (xdg-open) and finds out whether the page could be
// shown: the opener's exit status says so (xdg-open exits non-zero when no program takes the
// address, for example when there is no browser). Some desktops' openers run the browser in
// the foreground and only end with it: one still running after a while is showing the page.
class UrlOpener : public QObject {
    Q_OBJECT
public:
    explicit UrlOpener(QObject* parent = nullptr);
    ~UrlOpener() override;

    // The program run with the address as its one argument, found on PATH.
    QString program = QStringLiteral("xdg-open");
    // How long an opener may run before the page counts as shown.
    int assumeShownAfterMs = 5000;

    // Starts the opener and returns at once; done(shown) runs once, from the event loop.
    void open(const QUrl& url, std::function<void(bool shown)> done);
};
