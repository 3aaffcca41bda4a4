// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackFixtures.h"
#include "TestSupport.h"

#include "packs/ZBAppearancePackStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>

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
};

} // namespace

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
        {"entry in a folder", [&] { auto f = files; f.insert(QStringLiteral("dir/x.png"), Png(2, 2)); return f; }(), 41},
        {"hidden entry", [&] { auto f = files; f.insert(QStringLiteral(".hidden.png"), Png(2, 2)); return f; }(), 41},
        {"text file", [&] { auto f = files; f.insert(QStringLiteral("readme.txt"), "hi"); return f; }(), 41},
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
    ASSERT_TRUE(Zip(a, src.path(), files.keys(), {QStringLiteral("-P"), QStringLiteral("secret")}));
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
    ASSERT_TRUE(Zip(a, src.path(), {QStringLiteral("manifest.json"), QStringLiteral("preview.png"), QStringLiteral("layer.png")}));
    ASSERT_LT(QFileInfo(a).size(), 1 << 20);
    ZBErrorInfo e;
    EXPECT_FALSE(ZBAppearancePackStore::installArchiveAtURL(a, &e));
    EXPECT_EQ(e.code, 2);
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
    // --symlinks stores the link itself rather than the file it points to.
    ASSERT_TRUE(Zip(a, src.path(), {QStringLiteral("manifest.json"), QStringLiteral("preview.png"), QStringLiteral("layer.png")},
                    {QStringLiteral("--symlinks")}));
    EXPECT_EQ(importCode(a), 30);
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_TRUE(QFileInfo(secret).isFile());
}

TEST(ListingNames, LineBreaksAndEncoding)
{
    const QStringList expected = {QStringLiteral("a.png"), QStringLiteral("manifest.json")};
    EXPECT_EQ(ZBArchiveListingNames("a.png\nmanifest.json\n"), expected);
    EXPECT_EQ(ZBArchiveListingNames("a.png\r\nmanifest.json\r\n"), expected);
    EXPECT_EQ(ZBArchiveListingNames("\n\na.png\r\rmanifest.json"), expected);
    EXPECT_EQ(ZBArchiveListingNames(QStringLiteral("a.png\u2028manifest.json\u0085").toUtf8()), expected);
    EXPECT_TRUE(ZBArchiveListingNames("a.png\n\xff\xfe.png\n").isEmpty()) << "not UTF-8: no names";
}

TEST(ToolRunner, ExitStatusStandardErrorAndStartFailures)
{
    QByteArray out;
    ZBErrorInfo e;
    EXPECT_FALSE(ZBRun(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo bad >&2; exit 3")}, &out, &e));
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(e.description, QStringLiteral("bad\n")) << "unchanged, trailing line break included";
    EXPECT_TRUE(out.isEmpty()) << "output is handed over only on success";
    EXPECT_FALSE(ZBRun(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf '\\377' >&2; exit 1")}, &out, &e));
    EXPECT_EQ(e.description, QStringLiteral("形象包解压失败"));
    EXPECT_FALSE(ZBRun(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("kill -9 $$")}, &out, &e));
    EXPECT_EQ(e.code, 2);
    EXPECT_FALSE(ZBRun(QStringLiteral("/nonexistent/tool"), {}, &out, &e));
    EXPECT_EQ(e.code, 1);
    EXPECT_FALSE(e.description.isEmpty());
    // A program writing far more than a pipe holds does not stall.
    EXPECT_TRUE(ZBRun(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("head -c 3000000 /dev/zero; head -c 300000 /dev/zero >&2")}, &out, &e));
    EXPECT_EQ(out.size(), 3000000);
    // Standard input is empty, never a terminal.
    EXPECT_TRUE(ZBRun(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("cat")}, &out, &e));
    EXPECT_TRUE(out.isEmpty());
}
