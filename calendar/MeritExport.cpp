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
#include <sys/stat.h>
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

QByteArray Csv(qint64 total, const DailyTotals& dailyTotals, const DailyKinds& dailyKinds)
{
    QByteArray out = "date,merits,keys,clicks,scrolls\n";
    out.reserve(40 + dailyTotals.size() * 40);
    forEachDay(dailyTotals, [&](const QString& key, qint64 n) {
        out += key.toLatin1();
        out += ',';
        out += QByteArray::number(n);
        if (const auto kinds = KnownKinds(dailyKinds, dailyTotals, key)) {
            out += ',' + QByteArray::number(kinds->keys);
            out += ',' + QByteArray::number(kinds->clicks);
            out += ',' + QByteArray::number(kinds->scrolls);
        } else {
            out += ",,,"; // not known: left empty, never guessed
        }
        out += '\n';
    });
    out += "total," + QByteArray::number(total) + '\n';
    return out;
}

QByteArray Json(qint64 total, const DailyTotals& dailyTotals, const DailyKinds& dailyKinds)
{
    // Written by hand so that the days stay in date order and every count keeps all its digits.
    QByteArray out = "{\n  \"total\": " + QByteArray::number(total) + ",\n  \"dailyTotals\": {";
    out.reserve(96 + dailyTotals.size() * 90);
    bool first = true;
    forEachDay(dailyTotals, [&](const QString& key, qint64 n) {
        out += first ? "\n    \"" : ",\n    \"";
        first = false;
        out += key.toLatin1();
        out += "\": ";
        out += QByteArray::number(n);
    });
    out += first ? "},\n  \"dailyKinds\": {" : "\n  },\n  \"dailyKinds\": {";
    first = true;
    forEachDay(dailyTotals, [&](const QString& key, qint64) {
        const auto kinds = KnownKinds(dailyKinds, dailyTotals, key);
        if (!kinds)
            return;
        out += first ? "\n    \"" : ",\n    \"";
        first = false;
        out += key.toLatin1();
        out += "\": {\"keys\": " + QByteArray::number(kinds->keys);
        out += ", \"clicks\": " + QByteArray::number(kinds->clicks);
        out += ", \"scrolls\": " + QByteArray::number(kinds->scrolls) + '}';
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

Status Write(const QString& path, qint64 total, const DailyTotals& dailyTotals, const DailyKinds& dailyKinds)
{
    const QString what = UiText(QStringLiteral("无法导出到"), QStringLiteral("Could not export to"));
    const auto fail = [&](const QString& reason) { return Failure::because(what, path, reason); };
    const std::optional<Format> format = FormatForPath(path);
    if (!format)
        return fail(UiText(QStringLiteral("格式未知，文件名须以 .csv 或 .json 结尾"),
                           QStringLiteral("unknown format; the name must end in .csv or .json")));
    // Only a new name or a regular file is written; a link is written through to the regular
    // file it names. A link to nothing, a FIFO, a device or a socket is refused: replacing it
    // with the history would break what the user set up there (ln -s /dev/null, a pipe to a
    // program).
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(encoded.constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode) && ::stat(encoded.constData(), &st) != 0) {
            const int err = errno;
            if (err != ENOENT)
                return Failure::system(what, path, err);
            return fail(UiText(QStringLiteral("这是一个指向不存在文件的链接"),
                               QStringLiteral("It is a link to a file that does not exist")));
        }
        if (S_ISDIR(st.st_mode))
            return Failure::system(what, path, EISDIR);
        if (!S_ISREG(st.st_mode))
            return fail(NotARegularFileReason(st.st_mode));
    } else if (const int err = errno; err != ENOENT) {
        return Failure::system(what, path, err);
    }
    // An export over the app's own preferences would replace its settings with a copy of the totals.
    const QString store = QFileInfo(JsonFilePreferenceStore::defaultPath()).canonicalFilePath();
    if (!store.isEmpty() && QFileInfo(path).canonicalFilePath() == store)
        return fail(UiText(QStringLiteral("这是本应用自己的设置文件，请换一个文件名"),
                           QStringLiteral("this is the app's own preferences file; choose another name")));
    const QByteArray data =
        *format == Format::Csv ? Csv(total, dailyTotals, dailyKinds) : Json(total, dailyTotals, dailyKinds);
    // The write refuses a file the user may not write to (renaming over it would replace it
    // all the same) and gives a new file 0644 less the umask.
    if (Status written = WriteFileAtomically(path, data); !written)
        return Failure{what, path, written.failure().error, written.failure().reason};
    return {};
}

QString ExportedText(qint64 days, qint64 total, const QString& path)
{
    const QString n = QString::number(days), t = QString::number(total);
    if (days == 0)
        return UiText(
            QStringLiteral("还没有哪一天有功德；已把总功德 %1 写入 %2。").arg(t, path),
            QStringLiteral("No day has merits yet; the lifetime total of %1 was written to %2.").arg(t, path));
    return UiText(
        QStringLiteral("已把 %1 天的功德和总功德 %2 写入 %3。").arg(n, t, path),
        days == 1
            ? QStringLiteral("1 day of merits and the lifetime total of %1 were written to %2.").arg(t, path)
            : QStringLiteral("%1 days of merits and the lifetime total of %2 were written to %3.").arg(n, t, path));
}

void SaveWithDialog(ModalDialogs& dialogs, const QString& todayKey,
                    const std::function<Merits()>& totalsNow, QWindow* owner)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString suggested = folder + QStringLiteral("/zorbel-merit-") + todayKey + QStringLiteral(".csv");
    const QString path =
        dialogs.chooseSaveFile(UiText(QStringLiteral("导出功德"), QStringLiteral("Export Merit")), suggested, owner);
    if (path.isEmpty())
        return;
    const auto [total, dailyTotals, dailyKinds] = totalsNow();
    const Status written = Write(path, total, dailyTotals, dailyKinds);
    if (written) {
        const qint64 days = ExportedDays(dailyTotals);
        qCInfo(lcCalendar) << "exported" << days << "days to" << path;
        // Said, not only done: the person learns what the file holds and where it is, without
        // having to wait for it (the notice stays until dismissed).
        dialogs.showNotice(OkAlert(UiText(QStringLiteral("功德已导出"), QStringLiteral("Merits Exported")),
                                   ExportedText(days, total, path), false));
        return;
    }
    qCWarning(lcCalendar).noquote() << "export failed:" << written.failure().describe();
    AlertRequest alert = OkAlert(UiText(QStringLiteral("无法导出功德"), QStringLiteral("Unable to Export Merits")),
                                 written.failure().describe(), true);
    alert.owner = owner;
    dialogs.runAlert(alert);
}

Result<SavedTotals> ReadSavedTotals(const QString& storePath)
{
    const QString what = UiText(QStringLiteral("无法读取"), QStringLiteral("Could not read"));
    SavedTotals saved;
    // Read without waiting and only when it is a regular file: a FIFO in its place would
    // otherwise hang the command until someone wrote to it.
    const Result<QByteArray> read = ReadRegularFile(storePath, what);
    if (!read)
        return read.failure().error == ENOENT ? Result<SavedTotals>(saved) : read.failure();
    const QByteArray& data = read.value();
    saved.saved = QFileInfo(storePath).lastModified();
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
    saved.dailyKinds = store.dailyKindsForKey(PrefKey::dailyKinds).value_or(DailyKinds{});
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
    if (const Status written = Write(target, saved->total, saved->dailyTotals, saved->dailyKinds); !written) {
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
