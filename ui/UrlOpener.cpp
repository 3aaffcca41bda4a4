// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/UrlOpener.h"

#include "core/Logging.h"

#include <QProcess>
#include <QTimer>
#include <memory>

UrlOpener::UrlOpener(QObject* parent) : QObject(parent) { }

// An opener still running (a browser in the foreground) is ended with this object, at quit: only
// the opener itself, never the browser it started, which goes on showing the page.
UrlOpener::~UrlOpener()
{
    for (QProcess* process : findChildren<QProcess*>()) {
        process->disconnect();
        process->kill();
        process->waitForFinished(1000);
    }
}

void UrlOpener::open(const QUrl& url, std::function<void(bool shown)> done)
{
    auto* process = new QProcess(this);
    // Whatever the opener or its browser prints would fill the buffers of a long run: the
    // output is dropped, and only the end of the error output is kept, for the log.
    process->setStandardOutputFile(QProcess::nullDevice());
    auto errors = std::make_shared<QByteArray>();
    auto pending = std::make_shared<std::function<void(bool)>>(std::move(done));
    const auto report = [pending](bool shown) {
        if (*pending)
            std::exchange(*pending, {})(shown);
    };
    const QString address = url.isLocalFile() ? url.toLocalFile() : url.toString();
    auto* patience = new QTimer(process);
    patience->setSingleShot(true);
    connect(patience, &QTimer::timeout, process, [report] { report(true); });
    connect(process, &QProcess::readyReadStandardError, process, [process, errors] {
        *errors += process->readAllStandardError();
        if (errors->size() > 2048)
            *errors = errors->right(2048);
    });
    connect(process, &QProcess::errorOccurred, process, [this, process, address, report](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        qCWarning(lcUi).noquote() << "cannot open" << address << "-" << program << "did not start:"
                                  << process->errorString();
        report(false);
        process->deleteLater();
    });
    connect(process, &QProcess::finished, process,
            [this, process, address, errors, report](int code, QProcess::ExitStatus status) {
                const bool shown = status == QProcess::NormalExit && code == 0;
                if (!shown)
                    qCWarning(lcUi).noquote()
                        << "cannot open" << address << "-" << program
                        << (status == QProcess::NormalExit ? QStringLiteral("exited with %1").arg(code)
                                                           : QStringLiteral("crashed"))
                        << QString::fromLocal8Bit(errors->trimmed());
                report(shown);
                process->deleteLater();
            });
    process->start(program, {address});
    patience->start(assumeShownAfterMs);
}
