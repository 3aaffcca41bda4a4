// SPDX-License-Identifier: GPL-3.0-or-later
// A second process for the single-instance tests, so that the lock and the socket are
// exercised between real processes (and, run under another uid, between two users).
//   hold DIR             take the lock in DIR and answer requests; prints "held",
//                        "not-held" or "failed REASON", then "request activate=N files=A|B"
//                        for each request
//   forward DIR FILE...  forwards the files to the holder; prints "status=N"
//   connect PATH LINE    sends LINE over a plain connection to PATH; prints "reply=LINE"
//                        or "reply=none" when the connection ends without one
//   impostor PATH        listens on PATH open to everyone; prints "connected", each line
//                        it receives, and "closed" when the other end hangs up
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

namespace {
void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Ends the process when the test closes its end of standard input.
void quitWhenStdinCloses(QCoreApplication& app)
{
    auto* n = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QObject::connect(n, &QSocketNotifier::activated, &app, [&app] {
        char buf[64];
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0)
            app.quit();
    });
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString mode = args[1];
    if (mode == QLatin1String("hold")) {
        SingleInstance instance(args[2]);
        const Result<SingleInstance::Role> role = instance.acquire();
        if (!role) {
            say("failed " + role.failure().describe().toUtf8());
            return 0;
        }
        if (role.value() != SingleInstance::Role::Holder) {
            say("not-held");
            return 0;
        }
        instance.onRequest = [](bool activate, const QStringList& files, const std::function<void(int)>& reply) {
            say("request activate=" + QByteArray::number(activate ? 1 : 0)
                + " files=" + files.join(QLatin1Char('|')).toUtf8());
            reply(0);
        };
        say("held");
        quitWhenStdinCloses(app);
        return app.exec();
    }
    if (mode == QLatin1String("forward")) {
        SingleInstance instance(args[2]);
        const Result<SingleInstance::Role> role = instance.acquire();
        if (!role || role.value() == SingleInstance::Role::Holder) {
            say(role ? "held" : "failed " + role.failure().describe().toUtf8());
            return 0;
        }
        say("status=" + QByteArray::number(int(instance.forward(true, args.mid(3), 5000))));
        return 0;
    }
    if (mode == QLatin1String("connect") && args.size() >= 4) {
        QLocalSocket s;
        s.connectToServer(args[2]);
        if (!s.waitForConnected(3000)) {
            say("reply=none");
            return 0;
        }
        s.write(args[3].toUtf8() + '\n');
        s.flush();
        while (!s.canReadLine() && s.state() == QLocalSocket::ConnectedState)
            s.waitForReadyRead(3000);
        say(s.canReadLine() ? "reply=" + s.readLine().trimmed() : QByteArray("reply=none"));
        return 0;
    }
    if (mode == QLatin1String("impostor")) {
        QLocalServer server;
        server.setSocketOptions(QLocalServer::WorldAccessOption);
        QLocalServer::removeServer(args[2]);
        if (!server.listen(args[2])) {
            say("cannot-listen " + server.errorString().toUtf8());
            return 1;
        }
        QObject::connect(&server, &QLocalServer::newConnection, &app, [&server] {
            while (QLocalSocket* s = server.nextPendingConnection()) {
                say("connected");
                QObject::connect(s, &QLocalSocket::readyRead, s, [s] {
                    while (s->canReadLine())
                        say("line " + s->readLine().trimmed());
                    s->write("0\n");
                    s->flush();
                });
                // Whatever came before the end is printed before "closed".
                QObject::connect(s, &QLocalSocket::disconnected, s, [s] {
                    while (s->canReadLine())
                        say("line " + s->readLine().trimmed());
                    if (s->bytesAvailable() > 0)
                        say("partial " + s->readAll());
                    say("closed");
                    s->deleteLater();
                });
            }
        });
        say("listening");
        quitWhenStdinCloses(app);
        return app.exec();
    }
    return 2;
}
