// SPDX-License-Identifier: GPL-3.0-or-later
#include "CoreTestSupport.h"
#include "PackFixtures.h"

#include "packs/ZBAppearancePackStore.h"
#include "scene/SceneLayers.h"

#include <QDir>
#include <QImage>
#include <QProcess>

using namespace Fixtures;

namespace {
struct ToolResult {
    int code;
    QString out;
    QString err;
};

ToolResult tool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(ZM_TEST_BIN_DIR "/zorbel-pack"), args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}
} // namespace

TEST(PackTool, BuildInstallListRenderRemove)
{
    TempHome home;
    QTemporaryDir work;
    const QString dir = WritePack(work.path() + QStringLiteral("/src"), Manifest(QStringLiteral("tool.pack")));
    EXPECT_EQ(tool({QStringLiteral("validate"), dir}).code, 0);
    const QString out = work.path() + QStringLiteral("/tool.zbxpack");
    ASSERT_EQ(tool({QStringLiteral("build"), dir, QStringLiteral("-o"), out}).code, 0);
    const ToolResult install = tool({QStringLiteral("install"), out});
    ASSERT_EQ(install.code, 0) << install.err.toStdString();
    EXPECT_TRUE(QFileInfo(home.packsDir() + QStringLiteral("/tool.pack.zbxpackdata")).isDir());
    EXPECT_TRUE(tool({QStringLiteral("list")}).out.startsWith(QStringLiteral("tool.pack\t1.0\t")));

    const QString png = work.path() + QStringLiteral("/r.png");
    ASSERT_EQ(tool({QStringLiteral("render"), QStringLiteral("tool.pack"), QStringLiteral("--phase"),
                    QStringLiteral("0.5"), QStringLiteral("-o"), png, QStringLiteral("--scale"), QStringLiteral("2")})
                  .code,
              0);
    EXPECT_EQ(QImage(png).size(), QSize(240, 250));
    ASSERT_EQ(tool({QStringLiteral("render"), QStringLiteral("builtin.woodfish"), QStringLiteral("--phase"),
                    QStringLiteral("0"), QStringLiteral("-o"), png})
                  .code,
              0);
    EXPECT_EQ(QImage(png).size(), QSize(120, 125));

    EXPECT_EQ(tool({QStringLiteral("remove"), QStringLiteral("tool.pack")}).code, 0);
    EXPECT_TRUE(tool({QStringLiteral("list")}).out.isEmpty());
}

TEST(PackTool, FailuresPrintTheCodeAndExit1)
{
    TempHome home;
    QTemporaryDir work;
    QJsonObject bad = Manifest();
    bad[QStringLiteral("id")] = QStringLiteral("X");
    const QString dir = WritePack(work.path() + QStringLiteral("/bad"), bad);
    ToolResult r = tool({QStringLiteral("validate"), dir});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, QStringLiteral("error 33: 形象包基础字段无效\n"));
    r = tool({QStringLiteral("build"), dir, QStringLiteral("-o"), work.path() + QStringLiteral("/x.zbxpack")});
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(QFileInfo::exists(work.path() + QStringLiteral("/x.zbxpack")));
    r = tool({QStringLiteral("install"), work.path() + QStringLiteral("/none.zip")});
    EXPECT_EQ(r.err, QStringLiteral("error 40: 请选择不超过 50MB 的 .zbxpack 文件\n"));
    r = tool({QStringLiteral("remove"), QStringLiteral("not.installed")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("error: ")));
    EXPECT_EQ(tool({QStringLiteral("render"), QStringLiteral("--help")}).code, 0);
}

TEST(PackTool, ShippedSamplePacksAreValidAndTheirArchivesInstall)
{
    TempHome home;
    const QDir samples(QStringLiteral(ZM_TEST_SOURCE_DIR "/resources/sample-packs"));
    const QStringList dirs = samples.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_GE(dirs.size(), 2);
    for (const QString& d : dirs) {
        const ToolResult v = tool({QStringLiteral("validate"), samples.filePath(d)});
        EXPECT_EQ(v.code, 0) << d.toStdString() << v.err.toStdString();
        const ToolResult i = tool({QStringLiteral("install"), samples.filePath(d + QStringLiteral(".zbxpack"))});
        EXPECT_EQ(i.code, 0) << d.toStdString() << i.err.toStdString();
    }
}

TEST(PackTool, RenderWritesWhatTheWindowShows)
{
    TempHome home;
    QTemporaryDir work;
    const QString bellDir = QStringLiteral(ZM_TEST_SOURCE_DIR "/resources/sample-packs/sample.bell");
    ZBErrorInfo e;
    const ZBAppearancePackPtr bell = ZBAppearancePackStore::validatePackDirectory(bellDir, &e);
    ASSERT_TRUE(bell);
    const struct {
        QString source;
        const ZBAppearancePack* pack;
        double phase;
        int scale;
    } cases[] = {
        {QStringLiteral("builtin.woodfish"), nullptr, 0.42, 2},
        {bellDir, bell.get(), 0.7, 1},
    };
    SceneLayers layers;
    for (const auto& tc : cases) {
        const QString png = work.path() + QStringLiteral("/shown.png");
        ASSERT_EQ(tool({QStringLiteral("render"), tc.source, QStringLiteral("--phase"), QString::number(tc.phase),
                        QStringLiteral("--scale"), QString::number(tc.scale), QStringLiteral("--total"),
                        QStringLiteral("77"), QStringLiteral("-o"), png})
                      .code,
                  0);
        SceneRenderer::Frame f;
        f.pose = ComputeStrikePose({true, 0, 1}, tc.phase);
        f.pack = tc.pack;
        f.todayTotal = 77;
        const QImage written = QImage(png).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage shown = layers.render(f, tc.scale);
        ASSERT_EQ(written.size(), shown.size());
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                differing += written.pixel(x, y) != shown.pixel(x, y);
        EXPECT_EQ(differing, 0) << tc.source.toStdString() << " phase " << tc.phase;
    }
}

namespace {
QImage renderedBy(const QStringList& args)
{
    QTemporaryDir work;
    const QString png = work.path() + QStringLiteral("/r.png");
    const ToolResult r = tool(QStringList{QStringLiteral("render")} + args + QStringList{QStringLiteral("-o"), png});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    return QImage(png).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
} // namespace

// The end of the strike shows the last keyframe, not the rest pose of the start.
TEST(PackTool, RenderAtPhaseOneDrawsTheLastKeyframe)
{
    TempHome home;
    QTemporaryDir work;
    QJsonObject m = Manifest(QStringLiteral("end.pack"));
    m[QStringLiteral("layers")] = QJsonArray{
        Layer(QStringLiteral("layer.png"), {20, 0, 200, 160}, {Keyframe(0), Keyframe(1, 60, -40, 30, 0.5, 0.8)})};
    const QString dir = WritePack(work.path() + QStringLiteral("/end"), m);
    const auto pack = ZBAppearancePackStore::validatePackDirectory(dir, nullptr);
    ASSERT_TRUE(pack);
    SceneLayers layers;
    SceneRenderer::Frame f;
    f.pack = pack.get();
    f.pose = StrikePoseAtPhase(1);
    const QImage atEnd = renderedBy({dir, QStringLiteral("--phase"), QStringLiteral("1")});
    EXPECT_EQ(atEnd, layers.render(f, 1));
    EXPECT_NE(atEnd, renderedBy({dir, QStringLiteral("--phase"), QStringLiteral("0")}));
}

TEST(PackTool, UsageErrorsExit2AndEachCommandHasItsHelp)
{
    TempHome home;
    QTemporaryDir work;
    const QString dir = WritePack(work.path() + QStringLiteral("/p"), Manifest(QStringLiteral("usage.pack")));
    const QString out = work.path() + QStringLiteral("/o.png");
    const struct {
        QStringList args;
        int code;
    } cases[] = {
        {{}, 2},
        {{QStringLiteral("frobnicate")}, 2},
        {{QStringLiteral("validate")}, 2},
        {{QStringLiteral("validate"), dir, dir}, 2},
        {{QStringLiteral("list"), QStringLiteral("extra")}, 2},
        {{QStringLiteral("build"), dir}, 2},
        {{QStringLiteral("build"), dir, QStringLiteral("-o"), work.path() + QStringLiteral("/p.zip")}, 2},
        {{QStringLiteral("render"), dir, QStringLiteral("--phase"), QStringLiteral("nan"), QStringLiteral("-o"), out},
         2},
        {{QStringLiteral("render"), dir, QStringLiteral("--phase"), QStringLiteral("inf"), QStringLiteral("-o"), out},
         2},
        {{QStringLiteral("render"), dir, QStringLiteral("--phase"), QStringLiteral("1.01"), QStringLiteral("-o"), out},
         2},
        {{QStringLiteral("render"), dir, QStringLiteral("--total"), QStringLiteral("abc"), QStringLiteral("-o"), out},
         2},
        {{QStringLiteral("render"), dir, QStringLiteral("--total"), QStringLiteral("-1"), QStringLiteral("-o"), out},
         2},
        {{QStringLiteral("render"), dir, QStringLiteral("--scale"), QStringLiteral("3"), QStringLiteral("-o"), out}, 2},
        {{QStringLiteral("render"), dir, QStringLiteral("--bogus"), QStringLiteral("-o"), out}, 2},
        {{QStringLiteral("render"), dir}, 2},
        {{QStringLiteral("validate"), work.path() + QStringLiteral("/missing")}, 1},
        {{QStringLiteral("remove"), QStringLiteral("not.installed")}, 1},
        {{QStringLiteral("render"), QStringLiteral("not.installed"), QStringLiteral("-o"), out}, 1},
    };
    for (const auto& tc : cases) {
        const ToolResult r = tool(tc.args);
        EXPECT_EQ(r.code, tc.code) << tc.args.join(QLatin1Char(' ')).toStdString() << ": " << r.err.toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << tc.args.join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(out));

    const QString general = tool({QStringLiteral("--help")}).out;
    for (const char* command : {"validate", "build", "install", "list", "remove", "render"}) {
        const ToolResult r = tool({QString::fromLatin1(command), QStringLiteral("--help")});
        EXPECT_EQ(r.code, 0) << command;
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: zorbel-pack ") + QString::fromLatin1(command))) << command;
        EXPECT_NE(r.out, general) << command;
    }
}

TEST(PackTool, BuildRefusesAnOutputInsideThePackAndLeavesNothingOnFailure)
{
    TempHome home;
    QTemporaryDir work;
    const QString dir = WritePack(work.path() + QStringLiteral("/p"), Manifest(QStringLiteral("inside.pack")));
    const QStringList before = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& target : {dir + QStringLiteral("/self.zbxpack"), dir + QStringLiteral("/../p/self.zbxpack")}) {
        const ToolResult r = tool({QStringLiteral("build"), dir, QStringLiteral("-o"), target});
        EXPECT_EQ(r.code, 2) << target.toStdString();
    }
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(tool({QStringLiteral("validate"), dir}).code, 0);

    // A build that fails while writing (its directory does not exist) leaves no file anywhere.
    const ToolResult r =
        tool({QStringLiteral("build"), dir, QStringLiteral("-o"), work.path() + QStringLiteral("/no/such/x.zbxpack")});
    EXPECT_EQ(r.code, 1);
    QDir().mkpath(work.path() + QStringLiteral("/out"));
    QFile::remove(dir + QStringLiteral("/layer.png")); // now invalid: 35
    EXPECT_EQ(
        tool({QStringLiteral("build"), dir, QStringLiteral("-o"), work.path() + QStringLiteral("/out/x.zbxpack")}).code,
        1);
    EXPECT_TRUE(QDir(work.path() + QStringLiteral("/out")).isEmpty());
}

// No output of the tool lands in a pack's directory, the one named or an installed one, where
// it would overwrite the pack's images or break it as a stray file.
TEST(PackTool, OutputsIntoAPackAreRefused)
{
    TempHome home;
    QTemporaryDir work;
    const QString dir = WritePack(work.path() + QStringLiteral("/p"), Manifest(QStringLiteral("out.pack")));
    const QString archive = work.path() + QStringLiteral("/out.zbxpack");
    ASSERT_EQ(tool({QStringLiteral("build"), dir, QStringLiteral("-o"), archive}).code, 0);
    ASSERT_EQ(tool({QStringLiteral("install"), archive}).code, 0);
    const QString installed = home.packsDir() + QStringLiteral("/out.pack.zbxpackdata");
    const auto sourceBefore = Snapshot(dir);
    const auto installedBefore = Snapshot(installed);
    const QString phase = QStringLiteral("--phase"), half = QStringLiteral("0.5"), o = QStringLiteral("-o");
    const QStringList cases[] = {
        {QStringLiteral("render"), dir, phase, half, o, dir + QStringLiteral("/layer.png")},
        {QStringLiteral("render"), dir, phase, half, o, dir + QStringLiteral("/new.png")},
        {QStringLiteral("render"), QStringLiteral("out.pack"), phase, half, o,
         installed + QStringLiteral("/layer.png")},
        {QStringLiteral("render"), QStringLiteral("builtin.woodfish"), phase, half, o,
         installed + QStringLiteral("/x.png")},
        {QStringLiteral("build"), dir, o, installed + QStringLiteral("/x.zbxpack")},
        {QStringLiteral("render"), QStringLiteral("builtin.woodfish"), phase, half, o,
         work.path() + QStringLiteral("/link.png")},
        {QStringLiteral("render"), QStringLiteral("builtin.woodfish"), phase, half, o,
         work.path() + QStringLiteral("/dangling.png")},
    };
    // Links written through to a pack's image, and to a file not yet in it.
    ASSERT_TRUE(QFile::link(installed + QStringLiteral("/layer.png"), work.path() + QStringLiteral("/link.png")));
    ASSERT_TRUE(QFile::link(installed + QStringLiteral("/new.png"), work.path() + QStringLiteral("/dangling.png")));
    for (const QStringList& args : cases) {
        const ToolResult r = tool(args);
        EXPECT_EQ(r.code, 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("outside the pack directory"))) << r.err.toStdString();
    }
    EXPECT_EQ(Snapshot(dir), sourceBefore);
    EXPECT_EQ(Snapshot(installed), installedBefore);
    EXPECT_EQ(tool({QStringLiteral("validate"), installed}).code, 0);
    // Beside the pack is fine.
    EXPECT_EQ(tool({QStringLiteral("render"), dir, phase, half, o, work.path() + QStringLiteral("/r.png")}).code, 0);
}

// An installed pack the app leaves out is named by list, with the reason, and remove takes
// it away by its id all the same.
TEST(PackTool, AnInstalledPackThatIsNotShownCanBeFoundAndRemoved)
{
    TempHome home;
    QTemporaryDir work;
    const QString archive = work.path() + QStringLiteral("/a.zbxpack");
    const QString dir = WritePack(work.path() + QStringLiteral("/p"), Manifest(QStringLiteral("stray.pack")));
    ASSERT_EQ(tool({QStringLiteral("build"), dir, QStringLiteral("-o"), archive}).code, 0);
    ASSERT_EQ(tool({QStringLiteral("install"), archive}).code, 0);
    const QString installed = home.packsDir() + QStringLiteral("/stray.pack.zbxpackdata");
    QFile stray(installed + QStringLiteral("/.directory"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write("[Dolphin]\n");
    stray.close();

    const ToolResult listed = tool({QStringLiteral("list")});
    EXPECT_EQ(listed.code, 0);
    EXPECT_TRUE(listed.out.isEmpty()) << listed.out.toStdString();
    EXPECT_TRUE(listed.err.contains(QStringLiteral("stray.pack.zbxpackdata is not shown: error 30")))
        << listed.err.toStdString();

    for (const QString& hostile : {QStringLiteral("../p"), QStringLiteral(".."), QStringLiteral("")})
        EXPECT_EQ(tool({QStringLiteral("remove"), hostile}).code, 1) << hostile.toStdString();
    // An error's description names paths: they reach the terminal escaped like everything else.
    const ToolResult missing = tool({QStringLiteral("validate"), work.path() + QStringLiteral("/a\x1b]0;title\x07" "z")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_FALSE(missing.err.contains(QChar(0x1b)) || missing.err.contains(QChar(0x07))) << missing.err.toStdString();
    EXPECT_TRUE(missing.err.contains(QStringLiteral("a\\x1b]0;title\\x07z"))) << missing.err.toStdString();
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/manifest.json")).isFile());
    EXPECT_EQ(tool({QStringLiteral("remove"), QStringLiteral("stray.pack")}).code, 0);
    EXPECT_FALSE(QFileInfo::exists(installed));
}

// Names and versions come from packs made by anyone: each pack stays one line, and nothing
// in it reaches the terminal as a control sequence.
TEST(PackTool, ListEscapesControlCharacters)
{
    TempHome home;
    QTemporaryDir work;
    QJsonObject m = Manifest(QStringLiteral("evil.pack"));
    m[QStringLiteral("name_en")] = QStringLiteral("Evil\nforged.pack\t9\tForged");
    m[QStringLiteral("name_zh")] = QStringLiteral("\x1b[31m红\\");
    m[QStringLiteral("version")] = QStringLiteral("1\r2");
    const QString archive = MakeArchive(work.path() + QStringLiteral("/evil.zbxpack"), m);
    ASSERT_EQ(tool({QStringLiteral("install"), archive}).code, 0);
    const ToolResult r = tool({QStringLiteral("list")});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, QStringLiteral("evil.pack\t1\\r2\tEvil\\nforged.pack\\t9\\tForged\t\\x1b[31m红\\\\\n"));
}
