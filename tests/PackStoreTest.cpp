// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackFixtures.h"
#include "CoreTestSupport.h"

#include "packs/ZBAppearancePackStore.h"
#include "ui/UiText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

using namespace Fixtures;

namespace {
struct Store : ::testing::Test {
    TempHome home;
    QString root() const { return home.packsDir(); }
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
        EnvGuard empty("ZORBEL_PACK_ROOT", QByteArray(""));
        EXPECT_EQ(ZBAppearancePackStore::packsDirectoryURL(),
                  home.path(QStringLiteral("home/.local/share/ZorbelMerit/AppearancePacks")));
    }
    {
        EnvGuard tilde("ZORBEL_PACK_ROOT", QByteArray("~/packs"));
        EXPECT_EQ(ZBAppearancePackStore::packsDirectoryURL(), QStringLiteral("~/packs")) << "taken as it stands";
    }
}

TEST_F(Store, ListingCreatesTheDirectoryAndSkipsWhatIsNotAnInstalledPack)
{
    EnvGuard deep("ZORBEL_PACK_ROOT", QFile::encodeName(home.path(QStringLiteral("a/b/c"))));
    ZBErrorInfo e;
    EXPECT_TRUE(ZBAppearancePackStore::loadInstalledPacks(&e).empty());
    EXPECT_TRUE(QFileInfo(home.path(QStringLiteral("a/b/c"))).isDir());
}

TEST_F(Store, OnlyValidPackDirectoriesWithTheExactExtensionAreListed)
{
    install(QStringLiteral("good.one"));
    install(QStringLiteral("upper.case"), {}, {}, QStringLiteral("upper.case.ZBXPACKDATA"));
    install(QStringLiteral("hidden.one"), {}, {}, QStringLiteral(".hidden.zbxpackdata"));
    install(QStringLiteral("other.ext"), {}, {}, QStringLiteral("other.ext.packdata"));
    QFile plain(root() + QStringLiteral("/plain.zbxpackdata"));
    plain.open(QIODevice::WriteOnly);
    plain.close();
    ASSERT_TRUE(
        QFile::link(root() + QStringLiteral("/good.one.zbxpackdata"), root() + QStringLiteral("/link.zbxpackdata")));
    EXPECT_EQ(ids(), QStringList{QStringLiteral("good.one")});
}

TEST_F(Store, AStrayFileHidesAPackUntilItIsRemoved)
{
    const QString dir = install(QStringLiteral("stray.test"));
    QFile stray(dir + QStringLiteral("/notes.png"));
    stray.open(QIODevice::WriteOnly);
    stray.write(Png(2, 2));
    stray.close();
    EXPECT_TRUE(ids().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(dir)) << "left where it is";
    QFile::remove(stray.fileName());
    EXPECT_EQ(ids(), QStringList{QStringLiteral("stray.test")});
}

TEST_F(Store, SortedByLocalizedNameIgnoringCase)
{
    install(QStringLiteral("p.one"), QStringLiteral("banana"), QStringLiteral("香蕉"));
    install(QStringLiteral("p.two"), QStringLiteral("Apple"), QStringLiteral("苹果"));
    install(QStringLiteral("p.three"), QStringLiteral("apricot"), QStringLiteral("杏"));
    install(QStringLiteral("p.four"), QStringLiteral("APPLE pie"), QStringLiteral("派"));
    SetPreferredLanguagesSourceForTesting([] { return QStringList{QStringLiteral("en-US")}; });
    EXPECT_EQ(ids(),
              (QStringList{QStringLiteral("p.two"), QStringLiteral("p.four"), QStringLiteral("p.three"),
                           QStringLiteral("p.one")}));
    SetPreferredLanguagesSourceForTesting([] { return QStringList{QStringLiteral("zh-CN")}; });
    const auto packs = ZBAppearancePackStore::loadInstalledPacks(nullptr);
    ASSERT_EQ(packs.size(), 4u);
    EXPECT_EQ(packs.front()->localizedName(), packs.front()->nameZH);
    SetPreferredLanguagesSourceForTesting({});
}

TEST_F(Store, RemovalIsConfinedToInstalledPackDirectories)
{
    const QString good = install(QStringLiteral("keep.me"));
    const QString inner = good + QStringLiteral("/sub.zbxpackdata");
    QDir().mkpath(inner);
    const QString beside = home.path(QStringLiteral("beside.zbxpackdata"));
    QDir().mkpath(beside);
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
    viaDots.directoryURL = root() + QStringLiteral("/../packs/./keep.me.zbxpackdata");
    ZBErrorInfo e;
    EXPECT_TRUE(ZBAppearancePackStore::removePack(viaDots, &e)) << e.description.toStdString();
    EXPECT_FALSE(QFileInfo::exists(good));
    // Gone already: the system's error.
    EXPECT_FALSE(ZBAppearancePackStore::removePack(viaDots, &e));
    EXPECT_EQ(e.code, ENOENT);
    EXPECT_FALSE(e.isPackError());
}

// A listing reuses what an earlier listing validated as long as the pack's files are the same
// ones, and validates again as soon as any of them changed.
TEST_F(Store, ListingReusesValidationUntilAFileChanges)
{
    const QString dir = install(QStringLiteral("cached.pack"));
    auto first = ZBAppearancePackStore::loadInstalledPacks(nullptr);
    ASSERT_EQ(first.size(), 1u);
    auto again = ZBAppearancePackStore::loadInstalledPacks(nullptr);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].get(), first[0].get()) << "the same files were validated again";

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
             const QDateTime time = QFileInfo(path).lastModified();
             QFile f(path + QStringLiteral(".new"));
             f.open(QIODevice::WriteOnly);
             f.write(ManifestBytes(m));
             f.setFileTime(time, QFileDevice::FileModificationTime);
             f.close();
             QFile::remove(path);
             QFile::rename(path + QStringLiteral(".new"), path);
         },
         QStringLiteral("3")},
    };
    for (const auto& tc : cases) {
        const auto before = ZBAppearancePackStore::loadInstalledPacks(nullptr);
        tc.change();
        const auto after = ZBAppearancePackStore::loadInstalledPacks(nullptr);
        ASSERT_EQ(after.size(), 1u) << tc.what;
        EXPECT_EQ(after[0]->version, tc.version) << tc.what;
        EXPECT_NE(after[0].get(), before[0].get()) << tc.what;
    }
    // A damaged image is noticed although the manifest is unchanged.
    QFile png(dir + QStringLiteral("/layer.png"));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly | QIODevice::Truncate));
    png.write("not a png");
    png.close();
    EXPECT_TRUE(ZBAppearancePackStore::loadInstalledPacks(nullptr).empty());
}
