// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a page through a real opener process: stand-ins for xdg-open on PATH that fail as
// xdg-open does without a browser, succeed, or keep running with the browser they started.
#include "CoreTestSupport.h"

#include "ui/UrlOpener.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {
// Writes an executable stand-in named xdg-open into dir.
void writeOpener(const QString& dir, const QByteArray& body)
{
    QFile f(dir + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n" + body + "\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString opened(const QString& dir)
{
    QFile f(dir + QStringLiteral("/opened"));
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll()).trimmed();
}
} // namespace

TEST(UrlOpener, ThePageCountsAsShownOnlyWhenTheOpenerSaysSo)
{
    const struct {
        const char* what;
        QByteArray script; // empty: no xdg-open on PATH at all
        bool shown;
        int atLeastMs; // the answer does not come before this
    } cases[] = {
        {"no browser: xdg-open exits 3", "echo 'xdg-open: no method available' >&2; exit 3", false, 0},
        {"the desktop's opener hands the page over", "exit 0", true, 0},
        {"a browser run in the foreground", "exec sleep 30", true, 300}, // a coarse timer
        {"the opener dies of a signal", "kill -KILL $$", false, 0},
        {"no xdg-open installed", "", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir bin;
        if (!c.script.isEmpty())
            writeOpener(bin.path(), c.script);
        // Only the stand-in, or nothing, and the shell and tools it needs.
        EnvGuard path("PATH", QFile::encodeName(bin.path()) + ":/usr/bin:/bin");
        UrlOpener opener;
        if (c.script.isEmpty())
            opener.program = bin.path() + QStringLiteral("/xdg-open"); // a name that is not there
        opener.assumeShownAfterMs = 400;
        int answers = 0;
        bool shown = !c.shown;
        QElapsedTimer t;
        t.start();
        opener.open(QUrl::fromLocalFile(QStringLiteral("/usr/share/help/a page.html")), [&](bool s) {
            ++answers;
            shown = s;
        });
        EXPECT_EQ(answers, 0) << "the answer comes from the event loop";
        ASSERT_TRUE(WaitFor([&] { return answers > 0; }, 10000));
        const qint64 after = t.elapsed();
        EXPECT_EQ(shown, c.shown);
        EXPECT_GE(after, c.atLeastMs);
        if (!c.script.isEmpty()) {
            EXPECT_EQ(opened(bin.path()).toStdString(), "/usr/share/help/a page.html") << "one argument, as it is";
        }
        // No second answer, also not when a foreground opener ends later.
        WaitFor([] { return false; }, 600);
        EXPECT_EQ(answers, 1);
    }
}
