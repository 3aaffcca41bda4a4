// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "core/Failure.h"
#include "core/PreferenceStore.h"

class ModalDialogs;
class QWindow;

// The user's totals in files of their own: every day with merit, what it was made of when
// that is known, and the lifetime total.
namespace MeritExport {

enum class Format { Csv, Json };

// By the file name's extension, case-insensitive: ".csv" or ".json"; nullopt otherwise.
std::optional<Format> FormatForPath(const QString& path);

// "date,merits,keys,clicks,scrolls", then one "yyyy-MM-dd,count,keys,clicks,scrolls" line per
// day in date order, then "total,<lifetime>". A day whose kinds are not known (counted before
// they were kept) has the last three empty: "yyyy-MM-dd,count,,,".
QByteArray Csv(qint64 total, const DailyTotals& dailyTotals, const DailyKinds& dailyKinds = {});
// {"total": <lifetime>, "dailyTotals": {"yyyy-MM-dd": count, ...},
//  "dailyKinds": {"yyyy-MM-dd": {"keys": n, "clicks": n, "scrolls": n}, ...}} with the days in
// date order; "dailyKinds" holds the exported days whose kinds are known.
QByteArray Json(qint64 total, const DailyTotals& dailyTotals, const DailyKinds& dailyKinds = {});
// Days that an export writes: keys that name a real date, with a count other than 0.
qint64 ExportedDays(const DailyTotals& dailyTotals);

// Writes the file whole or not at all, to a new name or over a regular file (a link to a
// regular file is written through and stays a link). A target that may not be written to, a
// link to nothing, a FIFO, a device, a socket or a folder is refused with the reason rather
// than replaced. A new file gets 0666 less the umask.
Status Write(const QString& path, qint64 total, const DailyTotals& dailyTotals, const DailyKinds& dailyKinds = {});

// What an export writes, read together at one moment.
struct Merits {
    qint64 total = 0;
    DailyTotals dailyTotals;
    DailyKinds dailyKinds;
};

// What a successful export says: how many days it wrote, the lifetime total and where.
QString ExportedText(qint64 days, qint64 total, const QString& path);

// The export the year window offers: asks where to save, suggesting
// "zorbel-merit-<todayKey>.csv" in the Documents folder (the home folder when there is none),
// and writes the totals that totalsNow answers once the path is chosen: the newest in memory,
// read together, so merits counted while the dialog was open are in both the day and the
// lifetime total. A success is told in a notice (ExportedText), a failure in an alert; a
// cancelled dialog does nothing. The alert opens over owner, the window that asked (may be null).
void SaveWithDialog(ModalDialogs& dialogs, const QString& todayKey,
                    const std::function<Merits()>& totalsNow, QWindow* owner);

// The totals as the app last saved them, read without changing anything on disk: a damaged
// or unreadable file, or one that is not a regular file (never waited on), is reported, not
// moved aside, and no lock is taken.
struct SavedTotals {
    bool exists = false; // false: nothing saved yet, the totals are empty
    qint64 total = 0;
    DailyTotals dailyTotals;
    DailyKinds dailyKinds;
    QDateTime saved; // the file's modification time
};
Result<SavedTotals> ReadSavedTotals(const QString& storePath);

// How long ago an instant was, in words: "12 seconds", "3 minutes", "5 hours", "2 days".
QString AgeText(qint64 seconds);

// The --export command: reads the saved store at storePath and writes target. Prints what it
// did, and how old the saved totals are, to out; a failure to err. Returns the exit status.
int RunCommand(const QString& target, const QString& storePath, const QDateTime& now, FILE* out, FILE* err);

} // namespace MeritExport
