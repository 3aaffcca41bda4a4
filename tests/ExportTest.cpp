// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "calendar/MeritExport.h"
#include "core/PreferenceKeys.h"
#include "app/SingleInstance.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QElapsedTimer>
#include <cstring>
#include <limits>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

namespace {

// The largest qint64, 9223372036854775807. A double holds whole numbers exactly only up to 2^53,
// so a count that went through one while being written or read back would no longer equal this
// value.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
QString k(const char* s)
{
    return QString::fromUtf8(s);
}

// Twenty years of days with merit, some extremes among them, and entries an export leaves out.
// The first years were counted before the kinds were kept; from 2017 on every other day has them,
// some at the extremes, and a few entries that do not add up must come out as unknown.
struct History {
    // Not the sum of the days below, which would overflow: the first day alone is already kMax.
    // The lifetime total is a value of its own that the export has to carry as given.
    qint64 total = kMax;
    DailyTotals stored; // as the store holds it
    DailyKinds storedKinds;
    DailyTotals expected; // what an export must carry
    DailyKinds expectedKinds;
    History()
    {
        QDate d(2007, 1, 1);
        for (int i = 0; i < 7300; ++i, d = d.addDays(1)) {
            // The first day gets kMax, the second 1 and the last kMax - 1. The others get
            // scattered values from 1 to 100003; the + 1 keeps them from being 0, which an export
            // would leave out.
            const qint64 n = i == 0 ? kMax : i == 1 ? 1 : i == 7299 ? kMax - 1 : qint64(i) * 7919 % 100003 + 1;
            const QString key = d.toString(Qt::ISODate);
            stored.insert(key, n);
            // Index 7299 is odd, but it is let through so that a day near the top of the range has
            // kinds too.
            if (d.year() < 2017 || (i % 2 == 1 && i != 7299))
                continue;
            // The first count takes what the two divisions leave, so the three add up to n
            // whatever the rounding. For i = 3654, n is 35160 and the counts are 18418, 11720 and
            // 5022.
            const KindCounts kinds{n - n / 3 - n / 7, n / 3, n / 7};
            storedKinds.insert(key, kinds);
            // The day's total stays in the stored history; only its kinds are spoiled. For i =
            // 3654 they now make 35161 against a total of 35160, so the day is left out of
            // expectedKinds but must still be exported with its total.
            if (i % 10 == 4)
                storedKinds[key].scrolls += 1; // does not add up: unknown
            else
                expectedKinds.insert(key, kinds);
        }
        // Copied before the odd entries below go into the store. Anything inserted into stored
        // from here on is something the export must drop.
        expected = stored;
        stored.insert(k("2030-01-01"), 0); // an empty day
        storedKinds.insert(k("2030-01-01"), {0, 0, 0});
        stored.insert(k("2006-02-30"), 5); // not a date
        storedKinds.insert(k("2006-02-30"), {5, 0, 0});
        stored.insert(k("garbage"), 5);
        storedKinds.insert(k("2031-01-01"), {1, 0, 0}); // kinds of a day without a total
    }
};

// The CSV as a spreadsheet would read it: split at commas, every line five cells, the kinds
// either three counts or three empty cells.
DailyTotals readCsv(const QByteArray& data, qint64* total, QString* failure, DailyKinds* kinds = nullptr)
{
    DailyTotals out;
    // A final newline leaves one empty piece at the end of the split. The check below demands it,
    // and the loop stops one short of it.
    const QList<QByteArray> lines = data.split('\n');
    if (lines.value(0) != "date,merits,keys,clicks,scrolls" || !lines.last().isEmpty()) {
        *failure = QStringLiteral("header or final newline missing");
        return out;
    }
    // Holds the last accepted date. ISO dates sort as text in calendar order, so one string
    // comparison catches both a wrong order and a duplicate; the empty start value is below any
    // date.
    QString previous;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> cells = lines[i].split(',');
        bool ok = false;
        // The ok flag turns false for an empty cell, for text and for a number beyond 64 bits, so
        // an overflowing count is reported and not silently changed.
        const qint64 n = cells.value(1).toLongLong(&ok);
        // The closing line has two cells, not five, so it is handled before the check for five. In
        // a file without days, "header, total, empty piece" makes three pieces with the total at i
        // = 1, and i + 2 equals the size.
        if (cells.value(0) == "total") {
            if (cells.size() != 2 || !ok)
                *failure = QStringLiteral("line %1: a malformed total").arg(i + 1);
            else if (i + 2 != lines.size())
                *failure = QStringLiteral("total is not the last line");
            *total = n;
            continue;
        }
        if (cells.size() != 5 || !ok) {
            *failure = QStringLiteral("line %1 malformed").arg(i + 1);
            return out;
        }
        const QString key = QString::fromLatin1(cells[0]);
        if (!QDate::fromString(key, Qt::ISODate).isValid() || key <= previous) {
            *failure = QStringLiteral("line %1: not an ISO date in order").arg(i + 1);
            return out;
        }
        previous = key;
        out.insert(key, n);
        // Unknown kinds are shown by absence: the day is already in the totals but gets no entry
        // in kinds. A day with only some cells empty goes on to the parsing below and fails there,
        // as an empty cell is not a number.
        if (cells[2].isEmpty() && cells[3].isEmpty() && cells[4].isEmpty())
            continue;
        bool k1 = false, k2 = false, k3 = false;
        const KindCounts day{cells[2].toLongLong(&k1), cells[3].toLongLong(&k2), cells[4].toLongLong(&k3)};
        if (!k1 || !k2 || !k3) {
            *failure = QStringLiteral("line %1: kinds neither counts nor empty").arg(i + 1);
            return out;
        }
        // Without a map to fill, the three cells have still been checked; only the result is
        // dropped.
        if (kinds)
            kinds->insert(key, day);
    }
    return out;
}

DailyTotals readJson(const QByteArray& data, qint64* total, QString* failure, DailyKinds* kinds = nullptr)
{
    DailyTotals out;
    QJsonParseError e{};
    const QJsonObject o = QJsonDocument::fromJson(data, &e).object();
    // QJsonObject gives its keys sorted, so the expected list is in alphabetical order, not in the
    // order of the file. Comparing whole lists makes an extra key fail as well as a missing one.
    // Data that is not an object yields no keys and fails here too.
    if (e.error != QJsonParseError::NoError
        || o.keys() != QStringList{k("dailyKinds"), k("dailyTotals"), k("total")}) {
        *failure = QStringLiteral("not the expected object: ") + e.errorString();
        return out;
    }
    *total = o.value(k("total")).toInteger(-1);
    const QJsonObject days = o.value(k("dailyTotals")).toObject();
    for (auto it = days.begin(); it != days.end(); ++it)
        out.insert(it.key(), it.value().toInteger(-1));
    const QJsonObject kindsOfDays = o.value(k("dailyKinds")).toObject();
    for (auto it = kindsOfDays.begin(); it != kindsOfDays.end(); ++it) {
        const QJsonObject day = it.value().toObject();
        // Sorted order again, although the file itself has keys, clicks, scrolls. A day with
        // unknown kinds must be absent altogether, not present with fewer names.
        if (day.keys() != QStringList{k("clicks"), k("keys"), k("scrolls")}) {
            *failure = it.key() + QStringLiteral(": not the three kinds");
            return out;
        }
        if (kinds)
            kinds->insert(it.key(), {day.value(k("keys")).toInteger(-1), day.value(k("clicks")).toInteger(-1),
                                     day.value(k("scrolls")).toInteger(-1)});
    }
    return out;
}

// The names in a folder, sorted, so that two calls can be compared to show that nothing was added
// or removed. Hidden names are included because a leftover temporary file may start with a dot.
// Without QDir::System, FIFOs, sockets, device nodes and broken links are not listed; their tests
// look at the path itself with lmodeOf.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Writes one history to three files and reads each back with the independent readers above, so
// that a mistake in the writer is not hidden by a matching one in its own parser. The upper-case
// name shows that the format is chosen by the suffix regardless of case.
TEST(MeritExport, TwentyYearsRoundTripExactlyInBothFormats)
{
    const History h;
    QTemporaryDir dir;
    for (const char* name : {"merits.csv", "merits.json", "MERITS.JSON"}) {
        const QString path = dir.filePath(k(name));
        const Status written = MeritExport::Write(path, h.total, h.stored, h.storedKinds);
        ASSERT_TRUE(written) << written.failure().describe().toStdString();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        qint64 total = 0;
        QString failure;
        DailyKinds kinds;
        const DailyTotals back = path.endsWith(k("csv")) ? readCsv(data, &total, &failure, &kinds)
                                                         : readJson(data, &total, &failure, &kinds);
        EXPECT_TRUE(failure.isEmpty()) << name << ": " << failure.toStdString();
        EXPECT_EQ(total, kMax) << name;
        EXPECT_EQ(back.size(), 7300) << name;
        EXPECT_TRUE(back == h.expected) << name << ": the days differ";
        // Guards the next comparison against passing on nearly empty maps: the history must really
        // have many days with known kinds.
        EXPECT_GT(h.expectedKinds.size(), 1000);
        EXPECT_TRUE(kinds == h.expectedKinds) << name << ": the kinds differ (" << kinds.size() << " days with kinds)";
        for (auto it = kinds.begin(); it != kinds.end(); ++it)
            ASSERT_TRUE(KindsAddUp(*it, back.value(it.key()))) << name << " " << it.key().toStdString();
    }
    // The stored map has 7303 entries, but the empty day and the two keys that are not dates do
    // not count. The number must agree with the days found in the files.
    EXPECT_EQ(MeritExport::ExportedDays(h.stored), 7300);
    EXPECT_EQ(entries(dir.path()).size(), 3) << "no temporary file left";
}

TEST(MeritExport, SmallExportsAsTheyStand)
{
    // Out of date order on purpose. The negative day is kept and the zero day is dropped. The days
    // add up to 14 while 15 is passed as the total, so an export that summed the days would be
    // noticed.
    const DailyTotals days = {{k("2026-03-02"), 12}, {k("2026-03-01"), -3}, {k("2026-03-03"), 0}, {k("2026-03-04"), 5}};
    // For 2026-03-02, 10 + 1 + 1 makes the day's 12, so its kinds are written. For 2026-03-04, 5 +
    // 1 + 0 makes 6 against a total of 5: the CSV has three empty cells and the JSON no entry
    // under dailyKinds.
    const DailyKinds kinds = {{k("2026-03-02"), {10, 1, 1}}, {k("2026-03-03"), {0, 0, 0}}, {k("2026-03-04"), {5, 1, 0}}};
    EXPECT_EQ(MeritExport::Csv(15, days, kinds),
              QByteArray("date,merits,keys,clicks,scrolls\n2026-03-01,-3,,,\n2026-03-02,12,10,1,1\n2026-03-04,5,,,\n"
                         "total,15\n"));
    EXPECT_EQ(MeritExport::Json(15, days, kinds),
              QByteArray("{\n  \"total\": 15,\n  \"dailyTotals\": {\n    \"2026-03-01\": -3,\n    \"2026-03-02\": 12,\n"
                         "    \"2026-03-04\": 5\n  },\n  \"dailyKinds\": {\n"
                         "    \"2026-03-02\": {\"keys\": 10, \"clicks\": 1, \"scrolls\": 1}\n  }\n}\n"));
    EXPECT_EQ(MeritExport::Csv(0, {}), QByteArray("date,merits,keys,clicks,scrolls\ntotal,0\n"));
    EXPECT_EQ(MeritExport::Json(0, {}),
              QByteArray("{\n  \"total\": 0,\n  \"dailyTotals\": {},\n  \"dailyKinds\": {}\n}\n"));
    EXPECT_EQ(MeritExport::Json(7, {{k("2026-03-01"), 7}}),
              QByteArray("{\n  \"total\": 7,\n  \"dailyTotals\": {\n    \"2026-03-01\": 7\n  },\n  \"dailyKinds\": {}\n}\n"))
        << "days without kinds only";
    // The texts above are compared byte by byte; this makes sure that the expected text is itself
    // valid JSON, both with empty objects and with filled ones.
    for (const QByteArray& json : {MeritExport::Json(0, {}), MeritExport::Json(15, days, kinds)}) {
        QJsonParseError e{};
        QJsonDocument::fromJson(json, &e);
        EXPECT_EQ(e.error, QJsonParseError::NoError) << json.toStdString();
    }
}

TEST(MeritExport, RefusedTargetsLeaveNothingBehind)
{
    TempHome home;
    const QString store = JsonFilePreferenceStore::defaultPath();
    QDir().mkpath(QFileInfo(store).absolutePath());
    {
        // The inner scope closes the file, so its content is on disk before the export is tried
        // and before it is read again.
        QFile f(store);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"total": 3, "selectedAppearanceId": "builtin.woodfish"})");
    }
    const Status own = MeritExport::Write(store, 3, {});
    EXPECT_FALSE(own);
    EXPECT_TRUE(own.failure().describe().contains(QLatin1String("own preferences file")))
        << own.failure().describe().toStdString();
    QFile kept(store);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // An export has no such key, so finding it shows that the preferences were not overwritten.
    EXPECT_TRUE(kept.readAll().contains("selectedAppearanceId"));

    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(k("folder.csv")));
    // Each target fails for a different reason. The folder and the missing parent have a valid
    // suffix, so they get past the suffix check to the one meant; the missing parent must not be
    // created either.
    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        {dir.filePath(k("merits.txt")), "must end in .csv or .json"},
        {dir.filePath(k("merits")), "must end in .csv or .json"},
        {dir.filePath(k("folder.csv")), "It is a folder"},
        {dir.filePath(k("missing/merits.csv")), "No such file or folder"},
    };
    const QStringList before = entries(dir.path());
    for (const auto& tc : cases) {
        const Status written = MeritExport::Write(tc.path, 1, {{k("2026-01-01"), 1}});
        EXPECT_FALSE(written) << tc.path.toStdString();
        // The failure names the path as the caller gave it, which is what a user will recognise in
        // the message.
        EXPECT_EQ(written.failure().path, tc.path);
        const QString error = written.failure().describe();
        EXPECT_TRUE(error.contains(QLatin1String(tc.reason))) << error.toStdString();
        EXPECT_EQ(entries(dir.path()), before);
    }
}

// What the year window's export says when it succeeded, in both languages.
TEST(MeritExport, TheSuccessNoticeSaysHowManyDaysAndWhere)
{
    // Covers the forms that the count chooses: several days, one day and none. The English text
    // needs its own singular; the Chinese sentence is the same for any count above zero.
    const struct {
        QByteArray language;
        qint64 days;
        QString text;
    } cases[] = {
        {"en", 3, k("3 days of merits and the lifetime total of 42 were written to /tmp/m.csv.")},
        {"en", 1, k("1 day of merits and the lifetime total of 42 were written to /tmp/m.csv.")},
        {"en", 0, k("No day has merits yet; the lifetime total of 42 was written to /tmp/m.csv.")},
        {"zh", 3, QStringLiteral("已把 3 天的功德和总功德 42 写入 /tmp/m.csv。")},
        {"zh", 0, QStringLiteral("还没有哪一天有功德；已把总功德 42 写入 /tmp/m.csv。")},
    };
    for (const auto& tc : cases) {
        // Set anew in each round, before the text is made: the wording has to follow the variable
        // at the time of the call, as English and Chinese cases run in one process.
        EnvGuard language("ZORBEL_UI_LANGUAGE", tc.language);
        EXPECT_EQ(MeritExport::ExportedText(tc.days, 42, k("/tmp/m.csv")), tc.text);
    }
}

namespace {
// Type and permission bits of the path itself. lstat does not follow a link, so a link reports
// S_IFLNK whatever it points to. The result is 0 when nothing is there, which no existing file can
// give because its type bits are never all zero.
mode_t lmodeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}
// Leaves a socket file at the path. bind creates the entry, and closing the descriptor does not
// remove it, so it stays for the test with nobody listening.
bool bindSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The path must fit with room for a closing zero, which the zeroed address supplies. A
    // temporary folder with a very long name gives false here instead of a write past the array.
    if (fd < 0 || size_t(name.size()) >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}
} // namespace

// An export goes to a new name or over a regular file; a link to a regular file is written
// through and stays a link. A link to nothing, a link to /dev/null, a device node, a FIFO or a
// socket is refused with the reason and stays what it was: nothing is made in its place.
TEST(MeritExport, OnlyANewNameOrARegularFileIsWritten)
{
    EnvGuard language("ZORBEL_UI_LANGUAGE", QByteArray("en"));
    // The expected 0644 of a new file holds only under a known umask. The umask belongs to the
    // whole process, so the old one is put back at the end for the tests that follow.
    const mode_t savedMask = ::umask(022);
    QTemporaryDir dir;
    const DailyTotals days = {{k("2026-01-01"), 7}};
    const QByteArray csv = MeritExport::Csv(7, days);
    // Makes a file with content of its own and exact permissions; chmod is not subject to the
    // umask, unlike the mode used when a file is created. An ASSERT in here leaves only the
    // lambda, not the test.
    const auto put = [&](const char* name, mode_t mode) {
        QFile f(dir.filePath(k(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine\n");
        f.close();
        ::chmod(QFile::encodeName(f.fileName()).constData(), mode);
    };
    put("old.csv", 0600);
    put("real.csv", 0640);
    // A relative target is resolved from the folder of the link, so this points to the real.csv
    // beside it.
    ASSERT_EQ(::symlink("real.csv", QFile::encodeName(dir.filePath(k("link.csv"))).constData()), 0);
    ASSERT_EQ(::symlink("missing.csv", QFile::encodeName(dir.filePath(k("dangling.csv"))).constData()), 0);
    ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(dir.filePath(k("null.csv"))).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(k("fifo.csv"))).constData(), 0644), 0);
    ASSERT_TRUE(bindSocket(dir.filePath(k("socket.json"))));
    // A device node of its own needs root; elsewhere the link to /dev/null stands for it.
    const bool node = ::mknod(QFile::encodeName(dir.filePath(k("node.csv"))).constData(), S_IFCHR | 0666,
                              makedev(1, 3)) == 0;

    // The mode column has two meanings. For a written file it is the permissions of the holder:
    // old.csv keeps its 0600 and link.csv leads to real.csv with its 0640. For a refused one it is
    // the file type that lstat must still find, so null.csv has S_IFLNK although the message
    // speaks of a device.
    const struct {
        const char* name;
        const char* refusal; // null: written
        mode_t mode; // of the file written, or the kind that stays
        const char* holder; // the file that holds the export when written
    } cases[] = {
        {"new.csv", nullptr, 0644, "new.csv"},
        {"old.csv", nullptr, 0600, "old.csv"},
        {"link.csv", nullptr, 0640, "real.csv"},
        {"dangling.csv", "It is a link to a file that does not exist", S_IFLNK, nullptr},
        {"null.csv", "It is a device, not a regular file", S_IFLNK, nullptr},
        {"node.csv", "It is a device, not a regular file", S_IFCHR, nullptr},
        {"fifo.csv", "It is a FIFO (named pipe), not a regular file", S_IFIFO, nullptr},
        {"socket.json", "It is a socket, not a regular file", S_IFSOCK, nullptr},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        if (!node && QLatin1String(tc.name) == QLatin1String("node.csv"))
            continue;
        const QString path = dir.filePath(k(tc.name));
        // Is 0 for new.csv, which does not exist yet; the last check of the loop then expects a
        // regular file instead of an unchanged type.
        const mode_t kindBefore = lmodeOf(path) & S_IFMT;
        const QStringList before = entries(dir.path());
        const Status written = MeritExport::Write(path, 7, days);
        if (tc.refusal) {
            ASSERT_FALSE(written);
            EXPECT_EQ(written.failure().path, path);
            EXPECT_EQ(written.failure().describe(), k("Could not export to ") + path + k(": ") + k(tc.refusal));
            EXPECT_EQ(lmodeOf(path) & S_IFMT, tc.mode) << "replaced";
            EXPECT_EQ(entries(dir.path()), before) << "something was made";
            continue;
        }
        ASSERT_TRUE(written) << written.failure().describe().toStdString();
        // For link.csv the content is looked for in real.csv. Had the link been replaced by a
        // file, real.csv would still hold "mine".
        const QString holder = dir.filePath(k(tc.holder));
        QFile f(holder);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), csv);
        EXPECT_EQ(lmodeOf(holder) & 07777, tc.mode);
        EXPECT_EQ(lmodeOf(path) & S_IFMT, kindBefore ? kindBefore : mode_t(S_IFREG)) << "a link stays a link";
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(k("missing.csv")))) << "nothing made at a dangling link's end";
    // When the test runs as root, replacing the link's target would have put a regular file at
    // /dev/null for the whole system, so the device is checked too.
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // A new file: 0644 at most, less the umask.
    for (const mode_t mask : {mode_t(077), mode_t(002), mode_t(0)}) {
        ::umask(mask);
        // The name has the mask in three octal digits, so each round creates a new file and does
        // not inherit the mode of an earlier one. Mask 077 gives 0600; 002 and 0 both give 0644,
        // since the file never asks for write access for others.
        const QString path = dir.filePath(k("mask-%1.json").arg(mask, 3, 8, QLatin1Char('0')));
        ASSERT_TRUE(MeritExport::Write(path, 7, days));
        EXPECT_EQ(lmodeOf(path) & 07777, 0644 & ~mask) << std::oct << mask;
    }
    ::umask(savedMask);
}

// The command, run as a separate process against a private home.
namespace {

struct CommandResult {
    // Stays -1 for a command that was ended by a signal, which keeps a crash apart from the exit
    // codes 0, 1 and 2 that the tests expect.
    int code = -1;
    QString out;
    QString err;
};

// A home and a target folder that an unprivileged user can use, so that read-only places
// really refuse writes: a test run as root drops to "nobody" for the command.
struct ExportCommand : ::testing::Test {
    QTemporaryDir base;
    QString home, config, store, out;
    bool dropPrivileges = ::geteuid() == 0;

    void SetUp() override
    {
        ASSERT_TRUE(base.isValid());
        home = base.filePath(k("home"));
        config = home + k("/.config");
        store = config + k("/zorbel-merit/preferences.json");
        out = base.filePath(k("out"));
        QDir().mkpath(config + k("/zorbel-merit"));
        QDir().mkpath(out);
        // Every level needs the wide mode, the base included: QTemporaryDir makes a folder for its
        // owner alone, and another user could not pass through it to the ones inside. chmod is
        // used because mkpath is subject to the umask.
        for (const QString& d : {base.path(), home, config, config + k("/zorbel-merit"), out})
            ::chmod(QFile::encodeName(d).constData(), 0777);
    }
    void writeStore(const QByteArray& data)
    {
        QFile f(store);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
        f.close();
        ::chmod(QFile::encodeName(store).constData(), 0644);
    }
    // Runs the program to its end and collects its exit code and both outputs. HOME and
    // XDG_CONFIG_HOME point into the temporary base, so the real preferences of whoever runs the
    // tests are not used. Without a runtimeDir the inherited XDG_RUNTIME_DIR stays in force.
    CommandResult run(const QStringList& args, const QString& runtimeDir = QString(), int timeoutMs = 30000)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(k("HOME"), home);
        env.insert(k("XDG_CONFIG_HOME"), config);
        if (!runtimeDir.isEmpty())
            env.insert(k("XDG_RUNTIME_DIR"), runtimeDir);
        env.insert(k("LC_ALL"), k("C.UTF-8"));
        // In a build with AddressSanitizer, a leak report at exit would change the exit code and
        // the error output that the tests compare.
        env.insert(k("ASAN_OPTIONS"), k("detect_leaks=0"));
        p.setProcessEnvironment(env);
        QString program = k(ZM_TEST_BIN_DIR "/zorbel-merit");
        if (dropPrivileges) {
            // A copy the unprivileged user can reach whatever the build folder's permissions.
            const QString copy = base.filePath(k("zorbel-merit"));
            // The base folder lasts for one test, so the copy is made on the first run and used
            // again by later ones. QFile::copy does not overwrite and would fail the second time.
            if (!QFileInfo::exists(copy)) {
                EXPECT_TRUE(QFile::copy(program, copy));
            }
            program = copy;
        }
        // setpriv changes the user and group, drops the supplementary groups and then becomes the
        // program itself, so the exit code read below is that of the command.
        if (dropPrivileges)
            p.start(k("setpriv"),
                    QStringList{k("--reuid=65534"), k("--regid=65534"), k("--clear-groups"), program} + args);
        else
            p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(timeoutMs)) << "the command did not finish in " << timeoutMs << " ms";
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    // Gives an empty array for a file that cannot be opened as well as for an empty one; tests
    // that must tell them apart also ask whether the file exists.
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(ExportCommand, ExportsTheSavedTotalsWhileTheAppHoldsItsLockAndSaysHowOld)
{
    MemoryPreferenceStore saved;
    saved.setInteger(PrefKey::total, kMax);
    saved.setDailyTotals(PrefKey::dailyTotals, {{k("2026-12-16"), kMax}, {k("2026-12-17"), 3}, {k("2026-12-18"), 0}});
    saved.setDailyKinds(PrefKey::dailyKinds, {{k("2026-12-17"), {1, 1, 1}}});
    // The store is written as plain JSON from the values of an in-memory store, so the keys and
    // the layout come from the store's own setters and are not repeated here.
    writeStore(QJsonDocument(saved.values()).toJson());
    // Saved three hours ago.
    const time_t then = ::time(nullptr) - 3 * 3600 - 30;
    // The 30 extra seconds keep the age above three full hours and far from four however long the
    // command takes to start. This has to follow writeStore, as writing would set the time to now.
    const struct utimbuf times {
        then, then
    };
    ASSERT_EQ(::utime(QFile::encodeName(store).constData(), &times), 0);
    const QByteArray storeBefore = read(store);

    // A running app holds the single-instance lock in its runtime folder.
    const QString runtime = base.filePath(k("runtime"));
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    // The lock is held by this test process for the rest of the test, and both commands get the
    // same runtime folder. They must export all the same, without becoming or waiting for the
    // holder.
    SingleInstance running(runtime);
    const Result<SingleInstance::Role> role = running.acquire();
    ASSERT_TRUE(role && role.value() == SingleInstance::Role::Holder);

    const QString target = out + k("/merits.csv");
    const CommandResult r = run({k("--export"), target}, runtime);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The day with 0 is missing, which is why the message speaks of 2 days. 2026-12-16 has no
    // saved kinds and so has three empty cells.
    EXPECT_EQ(read(target),
              QByteArray("date,merits,keys,clicks,scrolls\n2026-12-16,9223372036854775807,,,\n2026-12-17,3,1,1,1\n"
                         "total,9223372036854775807\n"));
    EXPECT_TRUE(r.out.contains(k("Exported 2 days"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(k("3 hours ago"))) << r.out.toStdString();
    EXPECT_EQ(read(store), storeBefore) << "the store is untouched";
    // Equal bytes alone would not reveal a store that was read and saved again; the old
    // modification time does.
    EXPECT_EQ(QFileInfo(store).lastModified().toSecsSinceEpoch(), qint64(then));
    EXPECT_EQ(entries(config + k("/zorbel-merit")), QStringList{k("preferences.json")});

    // The other spelling, with the file name joined by an equals sign, must work the same way.
    const CommandResult json = run({k("--export=") + out + k("/merits.json")}, runtime);
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    EXPECT_TRUE(read(out + k("/merits.json")).contains("\"2026-12-16\": 9223372036854775807"));
    EXPECT_TRUE(read(out + k("/merits.json")).contains("\"2026-12-17\": {\"keys\": 1, \"clicks\": 1, \"scrolls\": 1}"));
}

TEST_F(ExportCommand, ReadOnlyTargetsFailWithTheReasonAndKeepWhatWasThere)
{
    writeStore(R"({"total": 9, "dailyTotals": {"2026-01-01": 9}})");
    const QString locked = out + k("/locked");
    QDir().mkpath(locked);
    ::chmod(QFile::encodeName(locked).constData(), 0555);
    // The folder of this file is writable, so a new file could be renamed over it in spite of its
    // 0444. The export has to respect the permissions of the file itself, while the case in locked
    // fails because the folder takes no new names.
    const QString kept = out + k("/kept.csv");
    {
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine\n");
    }
    ::chmod(QFile::encodeName(kept).constData(), 0444);
    const struct {
        QString target;
        QString mustStay;
        QByteArray stays;
    } cases[] = {
        {locked + k("/merits.csv"), QString(), {}},
        {kept, kept, "mine\n"},
        {out + k("/merits.xlsx"), QString(), {}},
    };
    for (const auto& tc : cases) {
        const QStringList lockedBefore = entries(locked), outBefore = entries(out);
        const CommandResult r = run({k("--export"), tc.target});
        EXPECT_EQ(r.code, 1) << tc.target.toStdString();
        EXPECT_TRUE(r.err.contains(k("Could not export to ") + tc.target)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(k("Permission denied")) || r.err.contains(k(".csv or .json")))
            << r.err.toStdString();
        EXPECT_EQ(entries(locked), lockedBefore) << "no partial or temporary file";
        EXPECT_EQ(entries(out), outBefore);
        if (!tc.mustStay.isEmpty()) {
            EXPECT_EQ(read(tc.mustStay), tc.stays);
        }
    }
    // A wrong command line gives 2, and an export that was tried and failed gives 1, so a script
    // can tell them apart.
    EXPECT_EQ(run({k("--export")}).code, 2) << "a file name is needed";
}

TEST_F(ExportCommand, DamagedOrMissingStore)
{
    const QString target = out + k("/merits.json");
    // Runs before any store is written. Having nothing saved is not an error: the command
    // succeeds, says so and writes a complete file with a total of 0.
    const CommandResult none = run({k("--export"), target});
    ASSERT_EQ(none.code, 0) << none.err.toStdString();
    EXPECT_TRUE(none.out.contains(k("Nothing has been saved yet"))) << none.out.toStdString();
    EXPECT_EQ(read(target), QByteArray("{\n  \"total\": 0,\n  \"dailyTotals\": {},\n  \"dailyKinds\": {}\n}\n"));

    // The first run left a file here; without removing it, the later check that the damaged store
    // produced no export would mean nothing.
    QFile::remove(target);
    writeStore("{\"total\": 5, \"dailyTotals\": {");
    const CommandResult damaged = run({k("--export"), target});
    EXPECT_EQ(damaged.code, 1);
    EXPECT_TRUE(damaged.err.contains(k("not a valid preferences file"))) << damaged.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
    // The export only reads, so even a store it cannot parse must keep its name and stay the only
    // file in the folder.
    EXPECT_EQ(entries(config + k("/zorbel-merit")), QStringList{k("preferences.json")}) << "not moved aside";
}

// A FIFO in place of the saved store: the command says so and ends at once, instead of waiting
// for a writer; the FIFO stays where it is.
TEST_F(ExportCommand, AStoreThatIsNotARegularFileIsReportedAtOnce)
{
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. The type has to be found out before such an open, or the run would hit the limit
    // of 10 seconds given below.
    ASSERT_EQ(::mkfifo(QFile::encodeName(store).constData(), 0666), 0);
    const QString target = out + k("/merits.csv");
    QElapsedTimer t;
    t.start();
    const CommandResult r = run({k("--export"), target}, QString(), 10000);
    EXPECT_EQ(r.code, 1);
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_TRUE(r.err.contains(k("Could not read ") + store + k(": It is a FIFO (named pipe), not a regular file")))
        << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(S_ISFIFO(lmodeOf(store)));
}

// Exporting onto a link to /dev/null: refused with the reason, and the link stays.
TEST_F(ExportCommand, ALinkToADeviceIsRefusedAndStays)
{
    writeStore(R"({"total": 9, "dailyTotals": {"2026-01-01": 9}})");
    const QString target = out + k("/merits.csv");
    ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(target).constData()), 0);
    const CommandResult r = run({k("--export"), target});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(k("Could not export to ") + target + k(": It is a device, not a regular file")))
        << r.err.toStdString();
    // Checks the link itself and then where it leads, so a regular file in its place and a link
    // pointing elsewhere would both be noticed.
    EXPECT_TRUE(QFileInfo(target).isSymLink());
    EXPECT_EQ(QFile::symLinkTarget(target), k("/dev/null"));
}
