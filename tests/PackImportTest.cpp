// SPDX-License-Identifier: GPL-3.0-or-later
#include "CoreTestSupport.h"
#include "PackFixtures.h"

#include "packs/ZBAppearancePackStore.h"
#include "packs/ZipLibrary.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Fixtures;

namespace {

struct Import : ::testing::Test {
    TempHome home;
    QTemporaryDir work;

    QString archive(const QString& name) const { return work.path() + QLatin1Char('/') + name; }
    // Zips the given files (name -> bytes) into an archive.
    QString zipOf(const QString& name, const QMap<QString, QByteArray>& files, const QStringList& order = {})
    {
        QTemporaryDir src;
        QStringList names = order.isEmpty() ? files.keys() : order;
        for (auto it = files.begin(); it != files.end(); ++it) {
            QDir().mkpath(QFileInfo(src.path() + QLatin1Char('/') + it.key()).absolutePath());
            QFile f(src.path() + QLatin1Char('/') + it.key());
            f.open(QIODevice::WriteOnly);
            f.write(it.value());
        }
        Zip(archive(name), src.path(), names);
        return archive(name);
    }
    QMap<QString, QByteArray> validFiles(const QJsonObject& m = Manifest())
    {
        return {{QStringLiteral("manifest.json"), ManifestBytes(m)},
                {QStringLiteral("preview.png"), Png(8, 8)},
                {QStringLiteral("layer.png"), Png(8, 8)}};
    }
    int importCode(const QString& path)
    {
        ZBErrorInfo e;
        return ZBAppearancePackStore::installArchiveAtURL(path, &e) ? 0 : e.code;
    }
    QStringList leftovers() const
    {
        return QDir(home.packsDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Runs the pack tool with the fault library, which kills it at the first rename or unlink
    // (variable) of a path containing marker; true when it was killed so.
    ::testing::AssertionResult toolKilledAt(const char* variable, const QString& marker, const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZORBEL_PACK_ROOT"), home.packsDir());
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ZM_KILL_AT_RENAME_LIB));
        env.insert(QLatin1String(variable), marker);
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0:detect_leaks=0"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ZM_TEST_BIN_DIR "/zorbel-pack"), args);
        if (!p.waitForFinished(60000))
            return ::testing::AssertionFailure() << "the tool did not finish";
        if (p.exitStatus() != QProcess::CrashExit)
            return ::testing::AssertionFailure() << "the tool was not killed: " << p.readAllStandardError().toStdString();
        return ::testing::AssertionSuccess();
    }
};

} // namespace

// The zip library is opened at run time: a missing one, or one without a function the import
// needs, is refused with the reason, and the system's resolves in full.
TEST(ZipLibraryAtRunTime, AMissingOrIncompleteLibraryIsRefusedAndTheSystemsResolves)
{
    const struct {
        const char* soname;
        const char* problem;
    } cases[] = {
        {"libzorbel-no-such-zip-library.so.4", "no zip library"},
        {"libc.so.6", "the zip library lacks zip_close"},
    };
    for (const auto& tc : cases) {
        QString problem;
        EXPECT_EQ(ZipLibrary::openAt(tc.soname, &problem), nullptr) << tc.soname;
        EXPECT_TRUE(problem.startsWith(QLatin1String(tc.problem))) << problem.toStdString();
    }
    QString problem;
    const ZipLibrary* lib = ZipLibrary::system(&problem);
    ASSERT_NE(lib, nullptr) << problem.toStdString();
    EXPECT_EQ(ZipLibrary::system(nullptr), lib) << "opened once for the run";
#define ZM_EXPECT_RESOLVED(name) EXPECT_NE(lib->name, nullptr) << #name;
    ZM_ZIP_FUNCTIONS(ZM_EXPECT_RESOLVED)
#undef ZM_EXPECT_RESOLVED
    zip_error_t e;
    lib->zip_error_init_with_code(&e, ZIP_ER_NOENT);
    EXPECT_STREQ(lib->zip_error_strerror(&e), "No such file");
    lib->zip_error_fini(&e);
}

TEST_F(Import, AValidArchiveIsInstalledUnderItsId)
{
    const QString a = MakeArchive(archive(QStringLiteral("good.zbxpack")), Manifest(QStringLiteral("good.pack")));
    ZBErrorInfo e;
    const auto pack = ZBAppearancePackStore::installArchiveAtURL(a, &e);
    ASSERT_TRUE(pack) << e.code << " " << e.description.toStdString();
    EXPECT_EQ(pack->directoryURL, home.packsDir() + QStringLiteral("/good.pack.zbxpackdata"));
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("good.pack.zbxpackdata")});
    // The extension in capitals is accepted.
    QFile::copy(a, archive(QStringLiteral("CAPS.ZBXPACK")));
    EXPECT_EQ(importCode(archive(QStringLiteral("CAPS.ZBXPACK"))), 0);
}

TEST_F(Import, FileChecksAre40)
{
    const QString good = MakeArchive(archive(QStringLiteral("g.zbxpack")), Manifest());
    QFile::copy(good, archive(QStringLiteral("g.zip")));
    QFile::link(good, archive(QStringLiteral("link.zbxpack")));
    QDir().mkpath(archive(QStringLiteral("dir.zbxpack")));
    // Exactly 50 MiB passes the size check (and then fails as a zip), one byte more is 40.
    for (const qint64 size : {qint64(52428800), qint64(52428801)}) {
        QFile big(archive(QStringLiteral("big%1.zbxpack").arg(size)));
        big.open(QIODevice::WriteOnly);
        big.resize(size);
        big.close();
        EXPECT_EQ(importCode(big.fileName()), size == 52428800 ? 2 : 40) << size;
    }
    EXPECT_EQ(importCode(archive(QStringLiteral("g.zip"))), 40);
    EXPECT_EQ(importCode(archive(QStringLiteral("link.zbxpack"))), 40);
    EXPECT_EQ(importCode(archive(QStringLiteral("dir.zbxpack"))), 40);
    EXPECT_EQ(importCode(archive(QStringLiteral("missing.zbxpack"))), 40);
}

TEST_F(Import, EntryListIsCheckedBeforeAnythingIsWritten)
{
    auto files = validFiles();
    const struct {
        const char* what;
        QMap<QString, QByteArray> files;
        int code;
    } cases[] = {
        {"entry in a folder",
         [&] {
             auto f = files;
             f.insert(QStringLiteral("dir/x.png"), Png(2, 2));
             return f;
         }(),
         41},
        {"hidden entry",
         [&] {
             auto f = files;
             f.insert(QStringLiteral(".hidden.png"), Png(2, 2));
             return f;
         }(),
         41},
        {"text file",
         [&] {
             auto f = files;
             f.insert(QStringLiteral("readme.txt"), "hi");
             return f;
         }(),
         41},
        {"manifest only", {{QStringLiteral("manifest.json"), ManifestBytes(Manifest())}}, 42},
        {"no manifest", {{QStringLiteral("a.png"), Png(2, 2)}, {QStringLiteral("b.png"), Png(2, 2)}}, 42},
    };
    for (const auto& tc : cases) {
        const QString a = zipOf(QStringLiteral("case.zbxpack"), tc.files);
        EXPECT_EQ(importCode(a), tc.code) << tc.what;
        EXPECT_TRUE(leftovers().isEmpty()) << tc.what;
    }
    QMap<QString, QByteArray> nine = {{QStringLiteral("manifest.json"), ManifestBytes(Manifest())}};
    for (int i = 0; i < 8; ++i)
        nine.insert(QStringLiteral("f%1.png").arg(i), Png(2, 2));
    EXPECT_EQ(importCode(zipOf(QStringLiteral("nine.zbxpack"), nine)), 42);

    // The same name twice.
    const QString dup = archive(QStringLiteral("dup.zbxpack"));
    QFile d(dup);
    d.open(QIODevice::WriteOnly);
    d.write(StoredZip({{QStringLiteral("manifest.json"), ManifestBytes(Manifest())},
                       {QStringLiteral("preview.png"), Png(8, 8)},
                       {QStringLiteral("layer.png"), Png(8, 8)},
                       {QStringLiteral("layer.png"), Png(9, 9)}}));
    d.close();
    EXPECT_EQ(importCode(dup), 41);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(Import, AnEncryptedArchiveFailsWithoutWaitingForAPassword)
{
    QTemporaryDir src;
    const auto files = validFiles();
    for (auto it = files.begin(); it != files.end(); ++it) {
        QFile f(src.path() + QLatin1Char('/') + it.key());
        f.open(QIODevice::WriteOnly);
        f.write(it.value());
    }
    const QString a = archive(QStringLiteral("secret.zbxpack"));
    ASSERT_TRUE(Zip(a, src.path(), files.keys(), {false, QStringLiteral("secret")}));
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(importCode(a), 2);
    EXPECT_LT(t.elapsed(), 20000);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(Import, NotAZipIsCode2WithTheToolsText)
{
    QFile f(archive(QStringLiteral("junk.zbxpack")));
    f.open(QIODevice::WriteOnly);
    f.write("this is not a zip archive at all");
    f.close();
    ZBErrorInfo e;
    EXPECT_FALSE(ZBAppearancePackStore::installArchiveAtURL(f.fileName(), &e));
    EXPECT_EQ(e.code, 2);
    EXPECT_FALSE(e.description.isEmpty());
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(Import, ReplacingKeepsTheInstalledPackWhenTheNewOneIsInvalid)
{
    QJsonObject v1 = Manifest(QStringLiteral("same.id"));
    v1[QStringLiteral("version")] = QStringLiteral("1");
    ASSERT_EQ(importCode(MakeArchive(archive(QStringLiteral("v1.zbxpack")), v1)), 0);

    QJsonObject broken = v1;
    broken[QStringLiteral("layers")] =
        QJsonArray{Layer(QStringLiteral("layer.png"), {0, 0, 10, 10}, {Keyframe(0.5), Keyframe(0.2)})};
    EXPECT_EQ(importCode(MakeArchive(archive(QStringLiteral("bad.zbxpack")), broken)), 36);
    auto packs = ZBAppearancePackStore::loadInstalledPacks(nullptr);
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(packs[0]->version, QStringLiteral("1"));

    QJsonObject v2 = v1;
    v2[QStringLiteral("version")] = QStringLiteral("2");
    EXPECT_EQ(importCode(MakeArchive(archive(QStringLiteral("v2.zbxpack")), v2)), 0);
    packs = ZBAppearancePackStore::loadInstalledPacks(nullptr);
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(packs[0]->version, QStringLiteral("2"));
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("same.id.zbxpackdata")}) << "no .import- or .backup- left";
}

TEST_F(Import, AZipBombEndsAsAnErrorWithNothingLeftBehind)
{
    // 80 MiB of zeros compress to well under a megabyte.
    QTemporaryDir src;
    QFile big(src.path() + QStringLiteral("/layer.png"));
    big.open(QIODevice::WriteOnly);
    const QByteArray block(1 << 20, '\0');
    for (int i = 0; i < 80; ++i)
        big.write(block);
    big.close();
    const auto files = validFiles();
    for (const QString& n : {QStringLiteral("manifest.json"), QStringLiteral("preview.png")}) {
        QFile f(src.path() + QLatin1Char('/') + n);
        f.open(QIODevice::WriteOnly);
        f.write(files.value(n));
    }
    const QString a = archive(QStringLiteral("bomb.zbxpack"));
    ASSERT_TRUE(Zip(a, src.path(),
                    {QStringLiteral("manifest.json"), QStringLiteral("preview.png"), QStringLiteral("layer.png")}));
    ASSERT_LT(QFileInfo(a).size(), 1 << 20);
    ZBErrorInfo e;
    EXPECT_FALSE(ZBAppearancePackStore::installArchiveAtURL(a, &e));
    EXPECT_EQ(e.code, 2);
    // Says which entry and why, not just that unpacking failed.
    EXPECT_TRUE(e.description.contains(QLatin1String("layer.png")) && e.description.contains(QLatin1String("64 MiB")))
        << e.description.toStdString();
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(Import, ASymbolicLinkEntryIsRefusedWithoutReadingItsTarget)
{
    QTemporaryDir src;
    const auto files = validFiles();
    for (const QString& n : {QStringLiteral("manifest.json"), QStringLiteral("preview.png")}) {
        QFile f(src.path() + QLatin1Char('/') + n);
        f.open(QIODevice::WriteOnly);
        f.write(files.value(n));
    }
    const QString secret = work.path() + QStringLiteral("/secret.png");
    QFile s(secret);
    s.open(QIODevice::WriteOnly);
    s.write(Png(8, 8));
    s.close();
    ASSERT_TRUE(QFile::link(secret, src.path() + QStringLiteral("/layer.png")));
    const QString a = archive(QStringLiteral("link.zbxpack"));
    // The archive stores the link itself rather than the file it points to.
    ASSERT_TRUE(Zip(a, src.path(),
                    {QStringLiteral("manifest.json"), QStringLiteral("preview.png"), QStringLiteral("layer.png")},
                    {true, {}}));
    EXPECT_EQ(importCode(a), 30);
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_TRUE(QFileInfo(secret).isFile());
}

namespace {

bool runPython(const QString& script, const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

// Hostile archives, each refused with its code: the installed pack stays byte for byte,
// nothing is left in the packs directory and nothing is written beside the archives.
TEST_F(Import, HostileArchivesTable)
{
    QJsonObject installed = Manifest(QStringLiteral("kept.pack"));
    installed[QStringLiteral("version")] = QStringLiteral("installed");
    ASSERT_EQ(importCode(MakeArchive(archive(QStringLiteral("kept.zbxpack")), installed)), 0);
    QFile::remove(archive(QStringLiteral("kept.zbxpack")));

    // The archives all carry the installed pack's id, so any import that went through would
    // show as a changed pack.
    QJsonObject m = Manifest(QStringLiteral("kept.pack"));
    const QList<HandEntry> pack = PackEntries(m);
    QJsonObject badLayers = m;
    badLayers[QStringLiteral("layers")] = QJsonArray{Layer(QStringLiteral("layer.png"), {0, 0, 10, 10}, {Keyframe(2)})};
    const QByteArray invalidPack = HandZip(PackEntries(badLayers)); // validation says 36

    const auto withEntry = [&](const HandEntry& extra) {
        QList<HandEntry> entries = pack;
        entries << extra;
        return HandZip(entries);
    };
    const auto changed = [&](const QByteArray& name, const std::function<void(HandEntry&)>& change) {
        QList<HandEntry> entries = pack;
        for (HandEntry& e : entries)
            if (e.name == name)
                change(e);
        return HandZip(entries);
    };
    HandEntry control;
    control.name = "layer\x01.png";
    control.data = Png(8, 8);
    HandEntry newline = control;
    newline.name = "x.png\nlayer.png";
    HandEntry escape = control;
    escape.name = "\x1b[2Jx.png";
    QByteArray truncated = HandZip(pack);
    truncated.chop(truncated.size() / 3);

    const struct {
        const char* what;
        QByteArray bytes;
        int code;
    } cases[] = {
        {"names differing only by a control character", withEntry(control), 41},
        {"a line break inside a name", withEntry(newline), 41},
        {"a terminal escape in a name", withEntry(escape), 41},
        {"a bomb by stated size", changed("layer.png", [](HandEntry& e) { e.statedSize = 0x7fff0000; }), 2},
        {"a bomb by actual size",
         changed("layer.png",
                 [](HandEntry& e) {
                     e.data = QByteArray(96 << 20, '\0');
                     e.deflate = true;
                     e.statedSize = 100;
                 }),
         2},
        {"an encrypted entry", changed("layer.png", [](HandEntry& e) { e.flags = 1; }), 2},
        {"a symbolic link entry",
         changed("layer.png",
                 [](HandEntry& e) {
                     e.data = "/etc/passwd";
                     e.madeBy = (3 << 8) | 20;
                     e.externalAttributes = quint32(0120777) << 16;
                 }),
         30},
        {"a FIFO entry",
         changed("layer.png",
                 [](HandEntry& e) {
                     e.madeBy = (3 << 8) | 20;
                     e.externalAttributes = quint32(0010644) << 16;
                 }),
         30},
        {"a local header name that differs from the directory's",
         changed("layer.png", [](HandEntry& e) { e.localName = "../../escape.png"; }), 2},
        {"a truncated archive", truncated, 2},
        {"a valid archive of an invalid pack", invalidPack, 36},
    };
    const auto before = Snapshot(home.packsDir());
    ASSERT_FALSE(before.isEmpty());
    for (const auto& tc : cases) {
        const QString path = archive(QStringLiteral("case.zbxpack"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(tc.bytes);
        f.close();
        const auto outside = Snapshot(work.path());
        ZBErrorInfo e;
        EXPECT_FALSE(ZBAppearancePackStore::installArchiveAtURL(path, &e)) << tc.what;
        EXPECT_EQ(e.code, tc.code) << tc.what << ": " << e.description.toStdString();
        EXPECT_EQ(Snapshot(home.packsDir()), before) << tc.what;
        EXPECT_EQ(Snapshot(work.path()), outside) << tc.what;
        QFile::remove(path);
    }

    // Made with Python's zipfile: a zip64 archive is read like any other (so it reaches
    // validation), and a hundred thousand entries are refused by their number.
    const QString zip64 = archive(QStringLiteral("zip64.zbxpack"));
    const QString many = archive(QStringLiteral("many.zbxpack"));
    QTemporaryDir src;
    for (const HandEntry& entry : PackEntries(badLayers)) {
        QFile f(src.path() + QLatin1Char('/') + QString::fromUtf8(entry.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(entry.data);
    }
    ASSERT_TRUE(runPython(QStringLiteral(R"(
import os, sys, zipfile
src, zip64, many = sys.argv[1:4]
with zipfile.ZipFile(zip64, 'w', zipfile.ZIP_DEFLATED) as z:
    for n in sorted(os.listdir(src)):
        with open(os.path.join(src, n), 'rb') as f, z.open(n, 'w', force_zip64=True) as out:
            out.write(f.read())
with zipfile.ZipFile(many, 'w', zipfile.ZIP_STORED) as z:
    for n in sorted(os.listdir(src)):
        z.write(os.path.join(src, n), n)
    for i in range(100000):
        z.writestr('f%06d.png' % i, b'')
)"),
                          {src.path(), zip64, many}));
    const auto outside = Snapshot(work.path());
    EXPECT_EQ(importCode(zip64), 36);
    EXPECT_EQ(importCode(many), 42);
    EXPECT_EQ(Snapshot(home.packsDir()), before);
    EXPECT_EQ(Snapshot(work.path()), outside);
}

// The archive is opened by the exact name chosen: characters that a shell or a zip tool
// would read as a pattern name nothing else, and a FIFO beside it is never opened.
TEST_F(Import, TheChosenFileIsTheOneRead)
{
    const QString decoy = MakeArchive(archive(QStringLiteral("p1.zbxpack")), Manifest(QStringLiteral("decoy.pack")));
    ASSERT_FALSE(decoy.isEmpty());
    QJsonObject bad = Manifest(QStringLiteral("chosen.pack"));
    bad[QStringLiteral("layers")] = QJsonArray{Layer(QStringLiteral("layer.png"), {0, 0, 10, 10}, {Keyframe(2)})};
    QFile chosen(archive(QStringLiteral("p[1].zbxpack")));
    ASSERT_TRUE(chosen.open(QIODevice::WriteOnly));
    chosen.write(HandZip(PackEntries(bad)));
    chosen.close();
    EXPECT_EQ(importCode(chosen.fileName()), 36);
    EXPECT_TRUE(leftovers().isEmpty()) << "the decoy must not be installed";

    ASSERT_EQ(::mkfifo(QFile::encodeName(archive(QStringLiteral("q1.zbxpack"))).constData(), 0600), 0);
    QFile junk(archive(QStringLiteral("q[1].zbxpack")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a zip archive");
    junk.close();
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(importCode(junk.fileName()), 2);
    // A FIFO chosen itself is no regular file, and opening it does not wait for a writer.
    EXPECT_EQ(importCode(archive(QStringLiteral("q1.zbxpack"))), 40);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_TRUE(leftovers().isEmpty());
}

// The tool is killed at the moment it moves the new pack into place, after the installed one
// was moved aside: the next listing (as at the app's start) lists the old pack again and
// leaves no hidden directory behind.
TEST_F(Import, KillDuringReplacementKeepsTheOldPack)
{
    QJsonObject v1 = Manifest(QStringLiteral("same.id"));
    v1[QStringLiteral("version")] = QStringLiteral("1");
    ASSERT_EQ(importCode(MakeArchive(archive(QStringLiteral("v1.zbxpack")), v1)), 0);
    const auto installed = Snapshot(home.packsDir());
    QJsonObject v2 = v1;
    v2[QStringLiteral("version")] = QStringLiteral("2");
    const QString a2 = MakeArchive(archive(QStringLiteral("v2.zbxpack")), v2);

    ASSERT_TRUE(toolKilledAt("ZM_KILL_AT_RENAME", QStringLiteral("/.import-"), {QStringLiteral("install"), a2}));
    // The state the kill left: the old pack aside, the new one staged, nothing in place.
    const QStringList left = leftovers();
    ASSERT_EQ(left.size(), 2) << left.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(left.filter(QStringLiteral(".backup-")).size() == 1
                && left.filter(QStringLiteral(".import-")).size() == 1)
        << left.join(QLatin1Char(' ')).toStdString();

    const auto packs = ZBAppearancePackStore::loadInstalledPacks(nullptr);
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(packs[0]->version, QStringLiteral("1"));
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("same.id.zbxpackdata")});
    EXPECT_EQ(Snapshot(home.packsDir()), installed);
}

// A removal cut short (the tool killed while it deletes the pack's files) leaves nothing that
// looks like a pack: the pack is renamed aside first, and the next listing removes the rest.
TEST_F(Import, KillDuringRemovalLeavesNoHalfRemovedPack)
{
    ASSERT_EQ(importCode(MakeArchive(archive(QStringLiteral("gone.zbxpack")), Manifest(QStringLiteral("gone.id")))), 0);
    ASSERT_EQ(leftovers(), QStringList{QStringLiteral("gone.id.zbxpackdata")});

    // The name alone: the C++ library unlinks inside its directory by name.
    ASSERT_TRUE(toolKilledAt("ZM_KILL_AT_UNLINK", QStringLiteral("layer.png"),
                             {QStringLiteral("remove"), QStringLiteral("gone.id")}));
    EXPECT_FALSE(QFileInfo::exists(home.packsDir() + QStringLiteral("/gone.id.zbxpackdata")))
        << "half-removed pack left in place: " << leftovers().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(ZBAppearancePackStore::loadInstalledPacks(nullptr).empty());
    EXPECT_TRUE(leftovers().isEmpty()) << "recovery removes the rest: " << leftovers().join(QLatin1Char(' ')).toStdString();
}

// A removal waits while another process holds the packs directory (an import of the same id
// under way), and goes on once it is free.
TEST_F(Import, RemovalWaitsForAnImportInAnotherProcess)
{
    ASSERT_EQ(importCode(MakeArchive(archive(QStringLiteral("held.zbxpack")), Manifest(QStringLiteral("held.id")))), 0);
    const auto packs = ZBAppearancePackStore::loadInstalledPacks(nullptr);
    ASSERT_EQ(packs.size(), 1u);
    QProcess holder; // flock(1) holds the same lock an import takes, until it is killed
    // -o: the lock stays with flock itself, so killing it frees the lock.
    holder.start(QStringLiteral("flock"), {QStringLiteral("-o"), home.packsDir(), QStringLiteral("sh"), QStringLiteral("-c"),
                                           QStringLiteral("echo held; exec sleep 60")});
    ASSERT_TRUE(holder.waitForReadyRead(10000)) << "flock(1) did not take the lock";
    std::atomic<bool> done{false};
    bool removed = false;
    std::thread remover([&] {
        ZBErrorInfo e;
        removed = ZBAppearancePackStore::removePack(*packs[0], &e);
        done = true;
    });
    QThread::msleep(400);
    EXPECT_FALSE(done) << "removed while another process held the packs directory";
    EXPECT_TRUE(QFileInfo::exists(packs[0]->directoryURL));
    holder.kill();
    holder.waitForFinished();
    remover.join();
    EXPECT_TRUE(removed);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

// What an interrupted import can leave, and what the next start makes of it.
TEST_F(Import, InterruptedImportsAreFinishedOrUndone)
{
    const auto writeAt = [&](const QString& dir, const QString& version) {
        QJsonObject m = Manifest(QStringLiteral("same.id"));
        m[QStringLiteral("version")] = version;
        WritePack(home.packsDir() + QLatin1Char('/') + dir, m);
    };
    // The replacement arrived but the old pack was not yet removed: the new one stays.
    writeAt(QStringLiteral("same.id.zbxpackdata"), QStringLiteral("new"));
    writeAt(QStringLiteral(".backup-11111111-1111-1111-1111-111111111111"), QStringLiteral("old"));
    // A staging directory of an import that never got further.
    writeAt(QStringLiteral(".import-22222222-2222-2222-2222-222222222222"), QStringLiteral("staged"));
    // A backup whose manifest cannot be read is kept for the user rather than deleted.
    QDir().mkpath(home.packsDir() + QStringLiteral("/.backup-33333333-3333-3333-3333-333333333333"));
    auto packs = ZBAppearancePackStore::loadInstalledPacks(nullptr);
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(packs[0]->version, QStringLiteral("new"));
    EXPECT_EQ(leftovers(),
              (QStringList{QStringLiteral(".backup-33333333-3333-3333-3333-333333333333"),
                           QStringLiteral("same.id.zbxpackdata")}));

    // Before an import too: a pack moved aside whose replacement never arrived comes back.
    QDir(home.packsDir() + QStringLiteral("/same.id.zbxpackdata")).removeRecursively();
    writeAt(QStringLiteral(".backup-44444444-4444-4444-4444-444444444444"), QStringLiteral("old"));
    QJsonObject other = Manifest(QStringLiteral("other.id"));
    ASSERT_EQ(importCode(MakeArchive(archive(QStringLiteral("other.zbxpack")), other)), 0);
    EXPECT_TRUE(QFileInfo(home.packsDir() + QStringLiteral("/same.id.zbxpackdata/manifest.json")).isFile());
}

// An import under way holds the packs directory: what it is building is no leftover of a
// cut-short import, so neither a listing nor another import may take it away.
TEST_F(Import, AnImportUnderWayKeepsItsStagingDirectory)
{
    const QString staging = home.packsDir() + QStringLiteral("/.import-55555555-5555-5555-5555-555555555555");
    ASSERT_TRUE(QDir().mkpath(staging));
    // Another import's hold, as the store takes it.
    const int held = ::open(QFile::encodeName(home.packsDir()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ZBAppearancePackStore::loadInstalledPacks(nullptr);
    EXPECT_TRUE(QFileInfo(staging).isDir()) << "a listing while an import is under way";
    ::close(held);
    ZBAppearancePackStore::loadInstalledPacks(nullptr);
    EXPECT_FALSE(QFileInfo(staging).exists()) << "once no import holds the directory, it is a leftover";
}

// Installs started together by separate processes follow one another and all succeed.
TEST_F(Import, SimultaneousInstallsAllSucceed)
{
    QStringList archives;
    for (int i = 0; i < 4; ++i) {
        QJsonObject m = Manifest(i % 2 ? QStringLiteral("same.id") : QStringLiteral("id%1.pack").arg(i));
        m[QStringLiteral("version")] = QString::number(i);
        QMap<QString, QByteArray> files = validFiles(m);
        files[QStringLiteral("layer.png")] = Png(1024, 1024); // long enough to overlap
        archives << zipOf(QStringLiteral("p%1.zbxpack").arg(i), files);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZORBEL_PACK_ROOT"), home.packsDir());
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<QProcess>> runs;
        for (const QString& a : std::as_const(archives)) {
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->setProcessEnvironment(env);
            runs.back()->start(QStringLiteral(ZM_TEST_BIN_DIR "/zorbel-pack"), {QStringLiteral("install"), a});
        }
        for (auto& p : runs) {
            ASSERT_TRUE(p->waitForFinished(60000));
            EXPECT_EQ(p->exitCode(), 0) << round << ": " << p->readAllStandardError().toStdString();
        }
    }
    EXPECT_EQ(leftovers(),
              (QStringList{QStringLiteral("id0.pack.zbxpackdata"), QStringLiteral("id2.pack.zbxpackdata"),
                           QStringLiteral("same.id.zbxpackdata")}));
    EXPECT_EQ(ZBAppearancePackStore::loadInstalledPacks(nullptr).size(), 3u);
}

// What a listing finds under the names of an import's leftovers, and is neither made to wait
// by nor mistakes for a pack: a half-removed old pack is removed, a backup whose manifest is a
// FIFO is kept without being opened.
TEST_F(Import, LeftoversThatAreNoBackupsNeitherStopNorFoolTheListing)
{
    ASSERT_TRUE(QDir().mkpath(home.packsDir() + QStringLiteral("/.trash-77777777-7777-7777-7777-777777777777")));
    WritePack(home.packsDir() + QStringLiteral("/.trash-77777777-7777-7777-7777-777777777777"),
              Manifest(QStringLiteral("half.pack")));
    QFile::remove(home.packsDir() + QStringLiteral("/.trash-77777777-7777-7777-7777-777777777777/manifest.json"));
    const QString fifoBackup = home.packsDir() + QStringLiteral("/.backup-88888888-8888-8888-8888-888888888888");
    ASSERT_TRUE(QDir().mkpath(fifoBackup));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoBackup + QStringLiteral("/manifest.json")).constData(), 0600), 0);

    // In a process of its own, so that a listing that waited on the FIFO fails the test
    // rather than stopping it.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZORBEL_PACK_ROOT"), home.packsDir());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZM_TEST_BIN_DIR "/zorbel-pack"), {QStringLiteral("list")});
    const bool finished = p.waitForFinished(10000);
    if (!finished)
        p.kill();
    ASSERT_TRUE(finished) << "the listing waits on a FIFO";
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral(".backup-88888888-8888-8888-8888-888888888888")});
}

// Only a directory can be a pack moved aside: a link of that name, which no import makes, is
// not "put back" as a pack, and what it points to is left alone.
TEST_F(Import, ABackupThatIsALinkIsNotPutBack)
{
    QTemporaryDir outside;
    WritePack(outside.path() + QStringLiteral("/bk"), Manifest(QStringLiteral("other.pack")));
    const auto before = Snapshot(outside.path());
    const QString link = home.packsDir() + QStringLiteral("/.backup-66666666-6666-6666-6666-666666666666");
    ASSERT_TRUE(QDir().mkpath(home.packsDir()));
    ASSERT_TRUE(QFile::link(outside.path() + QStringLiteral("/bk"), link));
    ZBAppearancePackStore::loadInstalledPacks(nullptr);
    EXPECT_FALSE(QFileInfo::exists(home.packsDir() + QStringLiteral("/other.pack.zbxpackdata")));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Snapshot(outside.path()), before);
}
