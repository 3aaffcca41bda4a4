// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/MeritExport.h"

#include "core/Ledger.h"
#include "core/PreferenceKeys.h"
#include "calendar/YearModel.h"
#include "core/AtomicFile.h"
#include "core/Logging.h"
#include "ui/ModalDialogs.h"
#include "core/UiText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace MeritExport {

namespace {

template <typename Line> void forEachDay(const DailyTotals& dailyTotals, Line line)
{
    for (auto it = dailyTotals.begin(); it != dailyTotals.end(); ++it)
        if (it.value() != 0 && YearModel::DateOfKey(it.key()).isValid())
            line(it.key(), it.value());
}

void print(FILE* f, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
    std::fflush(f);
}

} // namespace

std::optional<Format> FormatForPath(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv"))
        return Format::Csv;
    if (suffix == QLatin1String("json"))
        return Format::Json;
    return std::nullopt;
}

QByteArray Csv(qint64 total, const DailyTotals& dailyTotals)
{
    QByteArray out = "date,merits\n";
    out.reserve(16 + dailyTotals.size() * 20);
    forEachDay(dailyTotals, [&](const QString& key, qint64 n) {
        out += key.toLatin1();
        out += ',';
        out += QByteArray::number(n);
        out += '\n';
    });
    out += "total," + QByteArray::number(total) + '\n';
    return out;
}

QByteArray Json(qint64 total, const DailyTotals& dailyTotals)
{
    // Written by hand so that the days stay in date order and every count keeps all its digits.
    QByteArray out = "{\n  \"total\": " + QByteArray::number(total) + ",\n  \"dailyTotals\": {";
    out.reserve(64 + dailyTotals.size() * 26);
    bool first = true;
    forEachDay(dailyTotals, [&](const QString& key, qint64 n) {
        out += first ? "\n    \"" : ",\n    \"";
        first = false;
        out += key.toLatin1();
        out += "\": ";
        out += QByteArray::number(n);
    });
    out += first ? "}\n}\n" : "\n  }\n}\n";
    return out;
}

qint64 ExportedDays(const DailyTotals& dailyTotals)
{
    qint64 n = 0;
    forEachDay(dailyTotals, [&](const QString&, qint64) { ++n; });
    return n;
}

Status Write(const QString& path, qint64 total, const DailyTotals& dailyTotals)
{
    const QString what = UiText(QStringLiteral("无法导出到"), QStringLiteral("Could not export to"));
    const auto fail = [&](const QString& reason) { return Failure::because(what, path, reason); };
    const std::optional<Format> format = FormatForPath(path);
    if (!format)
        return fail(UiText(QStringLiteral("格式未知，文件名须以 .csv 或 .json 结尾"),
                           QStringLiteral("unknown format; the name must end in .csv or .json")));
    const QFileInfo info(path);
    if (info.isDir())
        return Failure::system(what, path, EISDIR);
    // An export over the app's own preferences would replace its settings with a copy of the totals.
    const QString store = QFileInfo(JsonFilePreferenceStore::defaultPath()).canonicalFilePath();
    if (!store.isEmpty() && info.canonicalFilePath() == store)
        return fail(UiText(QStringLiteral("这是本应用自己的设置文件，请换一个文件名"),
                           QStringLiteral("this is the app's own preferences file; choose another name")));
    // Renaming over a file replaces it even when the file itself is read-only; a file the
    // user protected is left alone instead.
    if (info.exists() && ::access(QFile::encodeName(path).constData(), W_OK) != 0)
        return Failure::system(what, path, errno);
    const QByteArray data = *format == Format::Csv ? Csv(total, dailyTotals) : Json(total, dailyTotals);
    if (Status written = WriteFileAtomically(path, data); !written)
        return Failure::system(what, path, written.failure().error);
    return {};
}

void SaveWithDialog(ModalDialogs& dialogs, const QString& todayKey,
                    const std::function<std::pair<qint64, DailyTotals>()>& totalsNow, QWindow* owner)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString suggested = folder + QStringLiteral("/zorbel-merit-") + todayKey + QStringLiteral(".csv");
    const QString path =
        dialogs.chooseSaveFile(UiText(QStringLiteral("导出功德"), QStringLiteral("Export Merit")), suggested, owner);
    if (path.isEmpty())
        return;
    const auto [total, dailyTotals] = totalsNow();
    const Status written = Write(path, total, dailyTotals);
    if (written) {
        qCInfo(lcCalendar) << "exported" << ExportedDays(dailyTotals) << "days to" << path;
        return;
    }
    qCWarning(lcCalendar).noquote() << "export failed:" << written.failure().describe();
    AlertRequest alert = OkAlert(UiText(QStringLiteral("无法导出功德"), QStringLiteral("Could not export the merit")),
                                 written.failure().describe(), true);
    alert.owner = owner;
    dialogs.runAlert(alert);
}

Result<SavedTotals> ReadSavedTotals(const QString& storePath)
{
    const QString what = UiText(QStringLiteral("无法读取"), QStringLiteral("Could not read"));
    SavedTotals saved;
    QFile f(storePath);
    if (!f.exists())
        return saved;
    if (!f.open(QIODevice::ReadOnly))
        return Failure::because(what, storePath, f.errorString());
    const QByteArray data = f.readAll();
    saved.saved = QFileInfo(f).lastModified();
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return Failure::because(what, storePath,
                                QStringLiteral("not a valid preferences file (")
                                    + (parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                                    : QStringLiteral("not an object"))
                                    + QLatin1Char(')'));
    // The same readings as the app's own loading, from a copy in memory.
    MemoryPreferenceStore store;
    const QJsonObject values = doc.object();
    for (auto it = values.begin(); it != values.end(); ++it)
        store.setObject(it.key(), it.value());
    saved.exists = true;
    saved.total = store.integerForKey(PrefKey::total);
    saved.dailyTotals = store.dailyTotalsForKey(PrefKey::dailyTotals).value_or(DailyTotals{});
    return saved;
}

QString AgeText(qint64 seconds)
{
    const auto unit = [](qint64 n, const char* one, const char* many) {
        return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
    };
    if (seconds < 0)
        return QStringLiteral("in the future (the clock was set back)");
    if (seconds < 120)
        return unit(seconds, "second", "seconds") + QStringLiteral(" ago");
    if (seconds < 2 * 3600)
        return unit(seconds / 60, "minute", "minutes") + QStringLiteral(" ago");
    if (seconds < 2 * 86400)
        return unit(seconds / 3600, "hour", "hours") + QStringLiteral(" ago");
    return unit(seconds / 86400, "day", "days") + QStringLiteral(" ago");
}

int RunCommand(const QString& target, const QString& storePath, const QDateTime& now, FILE* out, FILE* err)
{
    const Result<SavedTotals> read = ReadSavedTotals(storePath);
    if (!read) {
        print(err, QStringLiteral("zorbel-merit: %1\n").arg(read.failure().describe()));
        return 1;
    }
    const SavedTotals* saved = &read.value();
    if (const Status written = Write(target, saved->total, saved->dailyTotals); !written) {
        print(err, QStringLiteral("zorbel-merit: %1\n").arg(written.failure().describe()));
        return 1;
    }
    const qint64 days = ExportedDays(saved->dailyTotals);
    print(out,
          QStringLiteral("Exported %1 %2 with merit and the lifetime total %3 to %4\n")
              .arg(days)
              .arg(days == 1 ? QStringLiteral("day") : QStringLiteral("days"))
              .arg(saved->total)
              .arg(target));
    if (!saved->exists) {
        print(out, QStringLiteral("Nothing has been saved yet (%1 does not exist).\n").arg(storePath));
    } else {
        print(
            out,
            QStringLiteral("The saved totals are from %1, %2.\n")
                .arg(saved->saved.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), AgeText(saved->saved.secsTo(now))));
        print(out,
              QStringLiteral("While Zorbel Merit runs it saves every %1 seconds and when it quits; "
                             "merits counted after the last save are not in the export.\n")
                  .arg(kSaveIntervalMs / 1000));
    }
    return 0;
}

} // namespace MeritExport
