// SPDX-License-Identifier: GPL-3.0-or-later
#include "packs/ZBAppearancePackStore.h"

#include <QProcess>
#include <QStringDecoder>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Valid UTF-8 decoded unchanged, or nothing.
std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return s;
}
} // namespace

bool ZBRun(const QString& executable, const QStringList& arguments, QByteArray* output, ZBErrorInfo* error,
           const ZBRunOptions& options)
{
    QProcess process;
    process.setProgram(executable);
    process.setArguments(arguments);
    // No terminal and no input: an encrypted archive can never wait for a password.
    process.setStandardInputFile(QProcess::nullDevice());
    const qint64 maxFileSize = options.maxFileSize;
    process.setChildProcessModifier([maxFileSize] {
        ::setsid();
        if (maxFileSize > 0) {
            struct rlimit lim {
                rlim_t(maxFileSize), rlim_t(maxFileSize)
            };
            ::setrlimit(RLIMIT_FSIZE, &lim);
        }
    });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        // The reason alone ("No such file or directory") would not say which program is missing.
        QString reason = process.errorString();
        if (reason.isEmpty())
            reason = QStringLiteral("无法运行系统解压工具");
        ZBSetError(error, ZBError(1, executable + QStringLiteral(": ") + reason));
        return false;
    }
    // QProcess reads both pipes into its own buffers while it waits.
    process.waitForFinished(-1);
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const auto text = strictUtf8(err);
        ZBSetError(error, ZBError(2, text && !text->isEmpty() ? *text : QStringLiteral("形象包解压失败")));
        return false;
    }
    if (output)
        *output = out;
    return true;
}
