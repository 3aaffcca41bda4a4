// SPDX-License-Identifier: GPL-3.0-or-later
#include "CoreTestSupport.h"
#include "PackFixtures.h"

#include "packs/ZBAppearancePackStore.h"
#include "core/UiText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

using namespace Fixtures;

namespace {
// Exercises the pack store on real directories in a temporary home: where packs live, which
// directories a listing accepts and in what order, what may be removed, and when images are
// decoded. The fixture writes packs with install() and reads them back with ids(), which lists
// without a cache and so looks at the disk afresh. The later tests hand one ZBPackCache to
// successive calls, and the order of those calls is what they check. A listing yields undecoded
// packs, showing one decodes it, and a failed decode is remembered for the listings that follow.
struct Store : ::testing::Test {
    TempHome home;
    QString root() const { return home.packsDir(); }
    // Returns the path of the pack directory. dirName replaces the default name, id plus
    // ".zbxpackdata", so that a valid pack can be written under a name the store must not accept.
    // An empty en or zh leaves the manifest as Manifest() made it.
    QString install(const QString& id, const QString& en = QString(), const QString& zh = QString(),
                    const QString& dirName = QString())
    {
        QJsonObject m = Manifest(id);
        if (!en.isEmpty())
            m[QStringLiteral("name_en")] = en;
        if (!zh.isEmpty())
            m[QStringLiteral("name_zh")] = zh;
        return WritePack(
            root() + QLatin1Char('/') + (dirName.isEmpty() ? id + QStringLiteral(".zbxpackdata") : dirName), m);
    }
    // Keeps the order of the listing, so the sorting test can compare it directly.
    QStringList ids()
    {
        QStringList out;
        for (const auto& p : ZBAppearancePackStore::loadInstalledPacks(nullptr))
            out << p->identifier;
        return out;
    }
};
} // namespace

TEST_F(Store, PacksDirectoryFollowsTheEnvironment)
{
    EXPECT_EQ(ZBAppearancePackStore::packsDirectoryURL(), root());
    {
        // An empty value is not used as a path: the result falls back to the data directory under
        // the home.
        EnvGuard empty("ZORBEL_PACK_ROOT", QByteArray(""));
        EXPECT_EQ(ZBAppearancePackStore::packsDirectoryURL(),
                  home.path(QStringLiteral("home/.local/share/ZorbelMerit/AppearancePacks")));
    }
    {
        // Expanding "~" is the shell's work. In a value that reaches the process it is an ordinary
        // directory name, and the path is a relative one.
        EnvGuard tilde("ZORBEL_PACK_ROOT", QByteArray("~/packs"));
        EXPECT_EQ(ZBAppearancePackStore::packsDirectoryURL(), QStringLiteral("~/packs")) << "taken as it stands";
    }
}

TEST_F(Store, ListingCreatesTheDirectoryAndSkipsWhatIsNotAnInstalledPack)
{
    // None of the three levels exists yet, so the listing has to create the whole path and not
    // just its last directory.
    EnvGuard deep("ZORBEL_PACK_ROOT", QFile::encodeName(home.path(QStringLiteral("a/b/c"))));
    ZBErrorInfo e;
    EXPECT_TRUE(ZBAppearancePackStore::loadInstalledPacks(&e).empty());
    EXPECT_TRUE(QFileInfo(home.path(QStringLiteral("a/b/c"))).isDir());
}

TEST_F(Store, OnlyValidPackDirectoriesWithTheExactExtensionAreListed)
{
    install(QStringLiteral("good.one"));
    // This pack and the next two have valid manifests and differ in the directory name alone: the
    // case of the extension, a leading dot, another extension. If one is left out, the name is the
    // reason.
    install(QStringLiteral("upper.case"), {}, {}, QStringLiteral("upper.case.ZBXPACKDATA"));
    install(QStringLiteral("hidden.one"), {}, {}, QStringLiteral(".hidden.zbxpackdata"));
    install(QStringLiteral("other.ext"), {}, {}, QStringLiteral("other.ext.packdata"));
    // The right name on a regular file: the extension does not make it a pack.
    QFile plain(root() + QStringLiteral("/plain.zbxpackdata"));
    plain.open(QIODevice::WriteOnly);
    plain.close();
    // The link leads to the one pack that is listed. If links were followed, good.one would appear
    // twice and the comparison below would fail.
    ASSERT_TRUE(
        QFile::link(root() + QStringLiteral("/good.one.zbxpackdata"), root() + QStringLiteral("/link.zbxpackdata")));
    EXPECT_EQ(ids(), QStringList{QStringLiteral("good.one")});
}

TEST_F(Store, AStrayFileHidesAPackUntilItIsRemoved)
{
    const QString dir = install(QStringLiteral("stray.test"));
    QFile stray(dir + QStringLiteral("/notes.png"));
    stray.open(QIODevice::WriteOnly);
    // A well-formed image with an ending that packs allow, so the only thing wrong with it is that
    // the manifest does not declare it.
    stray.write(Png(2, 2));
    stray.close();
    EXPECT_TRUE(ids().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(dir)) << "left where it is";
    QFile::remove(stray.fileName());
    EXPECT_EQ(ids(), QStringList{QStringLiteral("stray.test")});
}

TEST_F(Store, SortedByLocalizedNameIgnoringCase)
{
    // Ignoring case, "apple" is the beginning of "apple pie", and "app" sorts before "apr", which
    // gives p.two, p.four, p.three, p.one. A comparison by character code would put "APPLE pie"
    // before "Apple" and swap the first two.
    install(QStringLiteral("p.one"), QStringLiteral("banana"), QStringLiteral("香蕉"));
    install(QStringLiteral("p.two"), QStringLiteral("Apple"), QStringLiteral("苹果"));
    install(QStringLiteral("p.three"), QStringLiteral("apricot"), QStringLiteral("杏"));
    install(QStringLiteral("p.four"), QStringLiteral("APPLE pie"), QStringLiteral("派"));
    SetPreferredLanguagesSourceForTesting([] { return QStringList{QStringLiteral("en-US")}; });
    EXPECT_EQ(ids(),
              (QStringList{QStringLiteral("p.two"), QStringLiteral("p.four"), QStringLiteral("p.three"),
                           QStringLiteral("p.one")}));
    SetPreferredLanguagesSourceForTesting([] { return QStringList{QStringLiteral("zh-CN")}; });
    // For Chinese the test pins down only that the name in use becomes nameZH. The order of the
    // four packs is left open here.
    const auto packs = ZBAppearancePackStore::loadInstalledPacks(nullptr);
    ASSERT_EQ(packs.size(), 4u);
    EXPECT_EQ(packs.front()->localizedName(), packs.front()->nameZH);
    // Takes the test's language list away again, since it is set by a free function and does not
    // end with the fixture.
    SetPreferredLanguagesSourceForTesting({});
}

TEST_F(Store, RemovalIsConfinedToInstalledPackDirectories)
{
    const QString good = install(QStringLiteral("keep.me"));
    // It has the right extension but lies one level too deep, inside a pack.
    const QString inner = good + QStringLiteral("/sub.zbxpackdata");
    QDir().mkpath(inner);
    const QString beside = home.path(QStringLiteral("beside.zbxpackdata"));
    QDir().mkpath(beside);
    // Paths refused for where they lie: the root, a directory inside a pack, one beside the root,
    // the root again written as a pack followed by "..", and a name with another extension. The
    // last one does not exist and still gets 50, not the system's error, so the path is judged
    // before the file system is asked.
    const struct {
        QString dir;
        int code;
    } refused[] = {
        {root(), 50},
        {inner, 50},
        {beside, 50},
        {root() + QStringLiteral("/keep.me.zbxpackdata/.."), 50},
        {root() + QStringLiteral("/keep.me.other"), 50},
    };
    for (const auto& tc : refused) {
        ZBAppearancePack p;
        // Nothing but the directory is filled in: removal goes by the path and needs neither an
        // identifier nor a validated pack.
        p.directoryURL = tc.dir;
        ZBErrorInfo e;
        EXPECT_FALSE(ZBAppearancePackStore::removePack(p, &e)) << tc.dir.toStdString();
        EXPECT_EQ(e.code, tc.code);
        EXPECT_EQ(e.description, QStringLiteral("拒绝删除形象包目录之外的文件"));
    }
    EXPECT_TRUE(QFileInfo::exists(good));
    EXPECT_TRUE(QFileInfo::exists(beside));

    // Reached through "..": normalised first, then removed.
    ZBAppearancePack viaDots;
    // The last component of root() is "packs", so this path leads out of it, back in, and to the
    // pack itself.
    viaDots.directoryURL = root() + QStringLiteral("/../packs/./keep.me.zbxpackdata");
    ZBErrorInfo e;
    EXPECT_TRUE(ZBAppearancePackStore::removePack(viaDots, &e)) << e.description.toStdString();
    EXPECT_FALSE(QFileInfo::exists(good));
    // Gone already: the system's error.
    EXPECT_FALSE(ZBAppearancePackStore::removePack(viaDots, &e));
    // System error numbers and pack codes share the field code. isPackError() is what tells a
    // caller which kind it holds.
    EXPECT_EQ(e.code, ENOENT);
    EXPECT_FALSE(e.isPackError());
}

// A listing reuses what an earlier listing validated as long as the pack's files are the same
// ones, and validates again as soon as any of them changed.
TEST_F(Store, ListingReusesValidationUntilAFileChanges)
{
    ZBPackCache cache; // what the catalogue keeps between listings
    const QString dir = install(QStringLiteral("cached.pack"));
    auto first = ZBAppearancePackStore::loadInstalledPacks(nullptr, &cache);
    ASSERT_EQ(first.size(), 1u);
    auto again = ZBAppearancePackStore::loadInstalledPacks(nullptr, &cache);
    ASSERT_EQ(again.size(), 1u);
    // Being the same object is the evidence that nothing was validated anew.
    EXPECT_EQ(again[0].get(), first[0].get()) << "the same files were validated again";
    // The store itself keeps nothing: without the cache every listing checks afresh.
    const auto fresh = ZBAppearancePackStore::loadInstalledPacks(nullptr);
    ASSERT_EQ(fresh.size(), 1u);
    // first still owns its pack, so a new one cannot be given the same address, and unequal
    // pointers do mean separate objects.
    EXPECT_NE(fresh[0].get(), first[0].get());

    // The cases run in order on one pack, each starting from what the one before left: version 2
    // is written first, then 3.
    const struct {
        const char* what;
        std::function<void()> change;
        QString version;
    } cases[] = {
        {"manifest rewritten",
         [&] {
             QJsonObject m = Manifest(QStringLiteral("cached.pack"));
             m[QStringLiteral("version")] = QStringLiteral("2");
             QFile f(dir + QStringLiteral("/manifest.json"));
             f.open(QIODevice::WriteOnly | QIODevice::Truncate);
             f.write(ManifestBytes(m));
         },
         QStringLiteral("2")},
        {"manifest replaced by another file of the same size and time",
         [&] {
             QJsonObject m = Manifest(QStringLiteral("cached.pack"));
             m[QStringLiteral("version")] = QStringLiteral("3");
             const QString path = dir + QStringLiteral("/manifest.json");
             // The new manifest takes over the old one's time, and "3" is as long as "2", so name,
             // size and modification time all match. A cache that compared only these would return
             // the outdated pack.
             const QDateTime time = QFileInfo(path).lastModified();
             QFile f(path + QStringLiteral(".new"));
             f.open(QIODevice::WriteOnly);
             f.write(ManifestBytes(m));
             // setFileTime() works on an open file, so it has to come before close().
             f.setFileTime(time, QFileDevice::FileModificationTime);
             f.close();
             // QFile::rename() does not overwrite an existing file, so the old manifest has to go
             // first.
             QFile::remove(path);
             QFile::rename(path + QStringLiteral(".new"), path);
         },
         QStringLiteral("3")},
    };
    for (const auto& tc : cases) {
        // Brings the cache up to date before the change, and keeps the old pack alive so that its
        // address cannot be reused by the new one.
        const auto before = ZBAppearancePackStore::loadInstalledPacks(nullptr, &cache);
        tc.change();
        const auto after = ZBAppearancePackStore::loadInstalledPacks(nullptr, &cache);
        ASSERT_EQ(after.size(), 1u) << tc.what;
        EXPECT_EQ(after[0]->version, tc.version) << tc.what;
        EXPECT_NE(after[0].get(), before[0].get()) << tc.what;
    }
    // A damaged image is noticed although the manifest is unchanged.
    QFile png(dir + QStringLiteral("/layer.png"));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly | QIODevice::Truncate));
    png.write("not a png");
    png.close();
    EXPECT_TRUE(ZBAppearancePackStore::loadInstalledPacks(nullptr, &cache).empty());
}

// A listing reads only the images' headers: a pack whose image data does not decode is
// listed, and refused with 22 when it is to be shown; from then on listings leave it out
// until its files change.
TEST_F(Store, ImagesAreDecodedOnlyWhenAPackIsShown)
{
    ZBPackCache cache; // what the catalogue keeps between listings
    // A 16 x 16 header over data that inflates to one byte too many; and a bomb.
    const QByteArray broken = HandPng(16, 16, 8, 6, Deflate(QByteArray(16 * (16 * 4 + 1) + 1, 0)));
    // The largest size a pack image may have, so the header passes. Whole, the image would be 2048
    // rows of 8193 bytes, 16779264 bytes in all; the refusal has to come from decoding.
    const QByteArray bomb = HandPng(2048, 2048, 8, 6, ZeroStream(256));
    const struct {
        const char* what;
        QMap<QString, QByteArray> files;
        bool previewDecodes;
    } cases[] = {
        {"layer image does not decode", {{QStringLiteral("layer.png"), broken}}, true},
        {"layer image is a bomb", {{QStringLiteral("layer.png"), bomb}}, true},
        {"preview does not decode", {{QStringLiteral("preview.png"), broken}}, false},
    };
    // The cases share one path and one cache, so each also checks that a refusal remembered for
    // the earlier files does not outlive them.
    for (const auto& tc : cases) {
        const QString dir = WritePack(root() + QStringLiteral("/lazy.pack.zbxpackdata"),
                                      Manifest(QStringLiteral("lazy.pack")), tc.files);
        auto listed = ZBAppearancePackStore::loadInstalledPacks(nullptr, &cache);
        ASSERT_EQ(listed.size(), 1u) << tc.what;
        // The flag and both image members agree: no pixels have been read so far.
        EXPECT_FALSE(listed[0]->decoded) << tc.what;
        EXPECT_TRUE(listed[0]->images.isEmpty()) << tc.what;
        EXPECT_TRUE(listed[0]->previewImage.isNull()) << tc.what;

        // The preview alone, for a picker tile.
        ZBErrorInfo e;
        const QImage preview = ZBAppearancePackStore::previewForDisplay(listed[0], &e, &cache);
        EXPECT_EQ(preview.isNull(), !tc.previewDecodes) << tc.what;
        if (tc.previewDecodes) {
            EXPECT_EQ(preview.size(), QSize(32, 32)) << tc.what;
            ASSERT_EQ(ZBAppearancePackStore::loadInstalledPacks(nullptr, &cache).size(), 1u)
                << tc.what << ": a good preview keeps the pack listed";
            // Asked only after the listing above was checked, because this refusal takes the pack
            // out of the listings that follow.
            EXPECT_EQ(ZBAppearancePackStore::packForDisplay(listed[0], &e, &cache), nullptr) << tc.what;
        }
        // The error comes from whichever call failed, packForDisplay() for a bad layer or
        // previewForDisplay() for a bad preview. Both report it alike.
        EXPECT_EQ(e.code, 22) << tc.what;
        EXPECT_EQ(e.description, QStringLiteral("无法读取 PNG 文件")) << tc.what;
        EXPECT_TRUE(ZBAppearancePackStore::loadInstalledPacks(nullptr, &cache).empty()) << tc.what;
        // The pointer from the earlier listing can still be asked about. When the preview was the
        // broken file, this is the first request for the whole pack, and the preview's refusal
        // holds for it too.
        EXPECT_EQ(ZBAppearancePackStore::packForDisplay(listed[0], &e, &cache), nullptr) << tc.what;
        EXPECT_EQ(e.code, 22) << tc.what << ": remembered";
        EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/manifest.json")).isFile()) << tc.what << ": left where it is";

        // Mended: listed and shown again.
        QFile::remove(dir + QStringLiteral("/layer.png"));
        QFile::remove(dir + QStringLiteral("/preview.png"));
        WritePack(dir, Manifest(QStringLiteral("lazy.pack")));
        listed = ZBAppearancePackStore::loadInstalledPacks(nullptr, &cache);
        ASSERT_EQ(listed.size(), 1u) << tc.what;
        const ZBAppearancePackPtr shown = ZBAppearancePackStore::packForDisplay(listed[0], &e, &cache);
        ASSERT_NE(shown, nullptr) << tc.what;
        EXPECT_TRUE(shown->decoded);
        EXPECT_EQ(shown->images.size(), 1);
        EXPECT_FALSE(shown->previewImage.isNull());
        EXPECT_EQ(ZBAppearancePackStore::packForDisplay(listed[0], &e, &cache), shown) << tc.what << ": decoded once";
        EXPECT_TRUE(QDir(dir).removeRecursively());
    }
}

// What a listing can tell from the images' headers it refuses with the code that validation
// gives, without decoding.
// A picker's previews decoded together: each kept as previewForDisplay keeps it, and a pack
// whose preview does not decode is left out of the next listing as if it had been shown.
TEST_F(Store, PreviewsPreparedTogetherAreKeptOrRefusedOneByOne)
{
    ZBPackCache cache; // what the catalogue keeps between listings
    // A row is one filter byte and 16 pixels of 4 bytes, 65 bytes; 16 rows make 1040, and the
    // stream inflates to 1041. The header is correct, so the fault shows only in decoding.
    const QByteArray broken = HandPng(16, 16, 8, 6, Deflate(QByteArray(16 * (16 * 4 + 1) + 1, 0)));
    for (const char* id : {"a.pack", "b.pack", "c.pack"})
        WritePack(root() + QLatin1Char('/') + QLatin1String(id) + QStringLiteral(".zbxpackdata"),
                  Manifest(QLatin1String(id)));
    WritePack(root() + QStringLiteral("/bad.pack.zbxpackdata"), Manifest(QStringLiteral("bad.pack")),
              {{QStringLiteral("preview.png"), broken}});
    const auto listed = ZBAppearancePackStore::loadInstalledPacks(nullptr, &cache);
    // bad.pack is counted here, because so far only its header has been read.
    ASSERT_EQ(listed.size(), 4u);

    // The call returns nothing: its results and refusals land in the cache, so the calls below
    // have to pass the same one.
    ZBAppearancePackStore::preparePreviews(listed, &cache);
    QStringList after;
    for (const auto& pack : ZBAppearancePackStore::loadInstalledPacks(nullptr, &cache))
        after << pack->identifier;
    after.sort();
    EXPECT_EQ(after, QStringList({QStringLiteral("a.pack"), QStringLiteral("b.pack"), QStringLiteral("c.pack")}));
    // Walks the listing made before the previews were prepared, since bad.pack is absent from a
    // new one but must still answer with its reason.
    for (const auto& pack : listed) {
        ZBErrorInfo e;
        const QImage preview = ZBAppearancePackStore::previewForDisplay(pack, &e, &cache);
        if (pack->identifier == QStringLiteral("bad.pack")) {
            EXPECT_TRUE(preview.isNull());
            EXPECT_EQ(e.code, 22) << "the refusal was kept";
        } else {
            EXPECT_EQ(preview.size(), QSize(32, 32)) << pack->identifier.toStdString();
        }
    }
}

TEST_F(Store, ListingRefusesWhatTheImageHeadersShow)
{
    QByteArray cutShort = Png(16, 16);
    // 20 bytes hold the 8-byte signature, the length and type of the first chunk, and the width.
    // The height is cut off.
    cutShort.truncate(20);
    // Code 20 stands for content that is not one readable image, 21 for an image of the wrong
    // format or size. The row for 2049 pixels carries the right amount of data, one filter byte
    // and 2049 grey pixels, 2050 bytes, so the width alone is at fault.
    const struct {
        const char* what;
        QByteArray image;
        int code;
    } cases[] = {
        {"random bytes", QByteArray(300, 'x'), 20},
        {"empty file", QByteArray(), 20},
        {"PNG signature without a header", cutShort, 20},
        {"animated, three frames", AnimatedPng(16, 16, 3), 20},
        {"JPEG named .png", Jpeg(16, 16), 21},
        {"2049 wide", HandPng(2049, 1, 8, 0, Deflate(QByteArray(2050, 0))), 21},
        {"0 high", HandPng(1, 0, 8, 0, Deflate(QByteArray())), 21},
    };
    for (const auto& tc : cases) {
        const QString dir = WritePack(root() + QStringLiteral("/hdr.pack.zbxpackdata"),
                                      Manifest(QStringLiteral("hdr.pack")), {{QStringLiteral("layer.png"), tc.image}});
        // Separate errors for the header check and the full validation, so that a code left by one
        // cannot pass for the other's.
        ZBErrorInfo checked, validated;
        EXPECT_EQ(ZBAppearancePackStore::checkPackDirectory(dir, &checked), nullptr) << tc.what;
        EXPECT_EQ(ZBAppearancePackStore::validatePackDirectory(dir, &validated), nullptr) << tc.what;
        EXPECT_EQ(checked.code, tc.code) << tc.what;
        EXPECT_EQ(validated.code, tc.code) << tc.what;
        EXPECT_TRUE(ZBAppearancePackStore::loadInstalledPacks(nullptr).empty()) << tc.what;
        EXPECT_TRUE(QDir(dir).removeRecursively());
    }
    // An animation control chunk that announces a single frame is one image.
    const QString dir =
        WritePack(root() + QStringLiteral("/one.pack.zbxpackdata"), Manifest(QStringLiteral("one.pack")),
                  {{QStringLiteral("layer.png"), AnimatedPng(16, 16, 1)}});
    EXPECT_NE(ZBAppearancePackStore::checkPackDirectory(dir, nullptr), nullptr);
}
