// SPDX-License-Identifier: GPL-3.0-or-later
#include "CoreTestSupport.h"
#include "PackFixtures.h"

#include "packs/ZBAppearancePackStore.h"
#include "scene/SceneLayers.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <functional>

using namespace Fixtures;

namespace {
// Runs the zorbel-pack program as a separate process and judges it by its exit code, its two
// output streams and what it leaves on disk. tool() passes on the environment of the test, so a
// TempHome has to exist before the first call for the child to work in the temporary home. Exit
// code 0 means done, 1 a pack or operation that failed, and 2 a command line that is not accepted.
// Rendered images are compared with what SceneLayers draws in this process. The tests of messages
// build bad packs and archives from tables and compare the complete error text in both interface
// languages, mostly through expectedError().
struct ToolResult {
    int code;
    QString out;
    QString err;
};

// The tool in an interface language of its own ("en" unless told), whatever the machine's.
ToolResult tool(const QStringList& args, const QByteArray& language = QByteArrayLiteral("en"))
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // insert() replaces a value inherited from the machine, so the expected texts do not depend on
    // where the tests run.
    env.insert(QStringLiteral("ZORBEL_UI_LANGUAGE"), QString::fromLatin1(language));
    p.setProcessEnvironment(env);
    // The arguments go to the program as a list, without a shell, so empty strings, spaces and
    // control characters arrive unchanged.
    p.start(QStringLiteral(ZM_TEST_BIN_DIR "/zorbel-pack"), args);
    // QProcess gathers both output streams while it waits, so a long message cannot fill a pipe
    // and stall the child.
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
    // The columns are separated by tabs, id first and then version. The names follow and are not
    // checked here.
    EXPECT_TRUE(tool({QStringLiteral("list")}).out.startsWith(QStringLiteral("tool.pack\t1.0\t")));

    const QString png = work.path() + QStringLiteral("/r.png");
    ASSERT_EQ(tool({QStringLiteral("render"), QStringLiteral("tool.pack"), QStringLiteral("--phase"),
                    QStringLiteral("0.5"), QStringLiteral("-o"), png, QStringLiteral("--scale"), QStringLiteral("2")})
                  .code,
              0);
    // Scale 2 gives the full canvas of a pack, 240 by 250; scale 1 gives half of it each way.
    EXPECT_EQ(QImage(png).size(), QSize(240, 250));
    // A built-in source is named like an installed pack. Without --scale the picture has the size
    // of scale 1.
    ASSERT_EQ(tool({QStringLiteral("render"), QStringLiteral("builtin.woodfish"), QStringLiteral("--phase"),
                    QStringLiteral("0"), QStringLiteral("-o"), png})
                  .code,
              0);
    // The same path held the larger picture before, so the smaller size also shows that an
    // existing output is replaced.
    EXPECT_EQ(QImage(png).size(), QSize(120, 125));

    EXPECT_EQ(tool({QStringLiteral("remove"), QStringLiteral("tool.pack")}).code, 0);
    // With no pack installed, nothing at all is printed, not even a heading.
    EXPECT_TRUE(tool({QStringLiteral("list")}).out.isEmpty());
}

TEST(PackTool, FailuresPrintTheCodeAndExit1)
{
    TempHome home;
    QTemporaryDir work;
    QJsonObject bad = Manifest();
    // "X" breaks the rule for ids twice: it is upper-case and shorter than 3 characters.
    bad[QStringLiteral("id")] = QStringLiteral("X");
    const QString dir = WritePack(work.path() + QStringLiteral("/bad"), bad);
    ToolResult r = tool({QStringLiteral("validate"), dir});
    EXPECT_EQ(r.code, 1);
    // Only the beginning is compared, because the English text and the detail follow on further
    // lines.
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("error 33: 形象包基础字段无效\n"))) << r.err.toStdString();
    r = tool({QStringLiteral("build"), dir, QStringLiteral("-o"), work.path() + QStringLiteral("/x.zbxpack")});
    EXPECT_EQ(r.code, 1);
    // The pack is refused by build as well, and no archive may be left that looks like a result.
    EXPECT_FALSE(QFileInfo::exists(work.path() + QStringLiteral("/x.zbxpack")));
    // The file does not exist and has the wrong extension. The description is the general one for
    // an unsuitable archive.
    r = tool({QStringLiteral("install"), work.path() + QStringLiteral("/none.zip")});
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("error 40: 请选择不超过 50MB 的 .zbxpack 文件\n")))
        << r.err.toStdString();
    r = tool({QStringLiteral("remove"), QStringLiteral("not.installed")});
    EXPECT_EQ(r.code, 1);
    // No number follows "error": this failure is the tool's own and has no pack code.
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("error: ")));
    // Help is answered although the source and -o, which render needs, are absent.
    EXPECT_EQ(tool({QStringLiteral("render"), QStringLiteral("--help")}).code, 0);
}

TEST(PackTool, ShippedSamplePacksAreValidAndTheirArchivesInstall)
{
    TempHome home;
    const QDir samples(QStringLiteral(ZM_TEST_SOURCE_DIR "/resources/sample-packs"));
    const QStringList dirs = samples.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // entryList() returns an empty list for a directory it cannot find, and the loop below would
    // then pass without checking anything.
    ASSERT_GE(dirs.size(), 2);
    for (const QString& d : dirs) {
        const ToolResult v = tool({QStringLiteral("validate"), samples.filePath(d)});
        EXPECT_EQ(v.code, 0) << d.toStdString() << v.err.toStdString();
        // Each sample directory has its archive beside it, under the same name with ".zbxpack"
        // added.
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
    // The rows hold bare pointers, so bell, which owns the validated pack, has to outlive them. A
    // null pack stands for the built-in scene.
    const struct {
        QString source;
        const ZBAppearancePack* pack;
        double phase;
        int scale;
    } cases[] = {
        {QStringLiteral("builtin.woodfish"), nullptr, 0.42, 2},
        {bellDir, bell.get(), 0.7, 1},
    };
    // One object draws both cases, so the second frame, with another pack and scale, must not keep
    // anything of the first.
    SceneLayers layers;
    for (const auto& tc : cases) {
        const QString png = work.path() + QStringLiteral("/shown.png");
        // QString::number() writes six significant digits. 0.42 and 0.7 survive that unchanged,
        // while a phase with more digits would be rounded and the two sides would draw different
        // poses.
        ASSERT_EQ(tool({QStringLiteral("render"), tc.source, QStringLiteral("--phase"), QString::number(tc.phase),
                        QStringLiteral("--scale"), QString::number(tc.scale), QStringLiteral("--total"),
                        QStringLiteral("77"), QStringLiteral("-o"), png})
                      .code,
                  0);
        SceneRenderer::Frame f;
        f.pose = ComputeStrikePose({true, 0, 1}, tc.phase);
        f.pack = tc.pack;
        // The same number as the --total argument above; the two have to be changed together.
        f.todayTotal = 77;
        // PNG stores colours that are not multiplied by alpha, so the file is brought to the
        // premultiplied format before its pixels are compared.
        const QImage written = QImage(png).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage shown = layers.render(f, tc.scale);
        // A fatal check, because the loop below goes by the size of shown and would read outside
        // written if that were smaller.
        ASSERT_EQ(written.size(), shown.size());
        int differing = 0;
        // Counts each differing pixel as 1 instead of stopping at the first, so a failure tells a
        // slight deviation from a wholly different picture.
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                differing += written.pixel(x, y) != shown.pixel(x, y);
        EXPECT_EQ(differing, 0) << tc.source.toStdString() << " phase " << tc.phase;
    }
}

namespace {
// The image is loaded into memory before the function returns, so it stays valid when the
// temporary directory and the file in it are deleted.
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
    // The second keyframe has values of its own, so that the pictures at phase 0 and phase 1 can
    // differ at all.
    m[QStringLiteral("layers")] = QJsonArray{
        Layer(QStringLiteral("layer.png"), {20, 0, 200, 160}, {Keyframe(0), Keyframe(1, 60, -40, 30, 0.5, 0.8)})};
    const QString dir = WritePack(work.path() + QStringLiteral("/end"), m);
    const auto pack = ZBAppearancePackStore::validatePackDirectory(dir, nullptr);
    ASSERT_TRUE(pack);
    SceneLayers layers;
    SceneRenderer::Frame f;
    f.pack = pack.get();
    // Asks for the end of the strike by its phase, as --phase 1 does for the tool.
    f.pose = StrikePoseAtPhase(1);
    const QImage atEnd = renderedBy({dir, QStringLiteral("--phase"), QStringLiteral("1")});
    EXPECT_EQ(atEnd, layers.render(f, 1));
    // The comparison above would also hold if both sides fell back to the start. This one rules
    // that out.
    EXPECT_NE(atEnd, renderedBy({dir, QStringLiteral("--phase"), QStringLiteral("0")}));
}

TEST(PackTool, UsageErrorsExit2AndEachCommandHasItsHelp)
{
    TempHome home;
    QTemporaryDir work;
    // A valid pack, so a 2 in the rows that use it can come only from the command line.
    const QString dir = WritePack(work.path() + QStringLiteral("/p"), Manifest(QStringLiteral("usage.pack")));
    const QString out = work.path() + QStringLiteral("/o.png");
    // The rows ending in 2 are refused for their form; the last three are well-formed and fail in
    // the doing, hence 1. "nan" and "inf" need rows of their own because they can be read as
    // floating-point numbers, and a NaN passes a test that asks only whether it is below 0 or
    // above 1. 1.01 lies just past the upper end.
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
        // Both kinds of failure have to say something on the error stream, not just return a code.
        EXPECT_FALSE(r.err.isEmpty()) << tc.args.join(QLatin1Char(' ')).toStdString();
    }
    // The render rows that name an output share this path, so a single look shows that none of
    // them wrote a file.
    EXPECT_FALSE(QFileInfo::exists(out));

    // Kept to be compared below, so that a command which merely prints the general help does not
    // pass.
    const QString general = tool({QStringLiteral("--help")}).out;
    // The commands are written out here, so a new one is not checked until its name is added.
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
    // Hidden entries are included, so a temporary file left in the pack would be noticed too.
    const QStringList before = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The same place written in two ways, the second out of the pack and back in through "..".
    // Both are refused as misuse of the command, before anything is written.
    for (const QString& target : {dir + QStringLiteral("/self.zbxpack"), dir + QStringLiteral("/../p/self.zbxpack")}) {
        const ToolResult r = tool({QStringLiteral("build"), dir, QStringLiteral("-o"), target});
        EXPECT_EQ(r.code, 2) << target.toStdString();
    }
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    // A stray file would make the pack invalid, so this also shows that it can still be used as a
    // source.
    EXPECT_EQ(tool({QStringLiteral("validate"), dir}).code, 0);

    // A build that fails while writing (its directory does not exist) leaves no file anywhere.
    const ToolResult r =
        tool({QStringLiteral("build"), dir, QStringLiteral("-o"), work.path() + QStringLiteral("/no/such/x.zbxpack")});
    // 1 and not 2: the command line is in order, and it is the writing that fails.
    EXPECT_EQ(r.code, 1);
    // The output directory exists this time, so the invalid pack is the only obstacle, and
    // whatever the build left would be found here.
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
    // Installed from the archive, so the same pack exists twice: as the source directory and as
    // the installed copy. Outputs into either one are tried below.
    ASSERT_EQ(tool({QStringLiteral("install"), archive}).code, 0);
    const QString installed = home.packsDir() + QStringLiteral("/out.pack.zbxpackdata");
    // Taken before the refused commands, so that the comparison at the end covers all of them.
    const auto sourceBefore = Snapshot(dir);
    const auto installedBefore = Snapshot(installed);
    const QString phase = QStringLiteral("--phase"), half = QStringLiteral("0.5"), o = QStringLiteral("-o");
    // The outputs are an image the pack has, a new file in it, and places in an installed pack,
    // also when the source is the built-in scene or another directory. So it is not enough to
    // compare the output with the source. The last two rows name links in a harmless place; the
    // rows hold only paths, and the links are made afterwards.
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
    // The target does not exist yet. canonicalFilePath() returns an empty string for such a link,
    // so a check that rested on it alone would not see where the write would land.
    ASSERT_TRUE(QFile::link(installed + QStringLiteral("/new.png"), work.path() + QStringLiteral("/dangling.png")));
    for (const QStringList& args : cases) {
        const ToolResult r = tool(args);
        EXPECT_EQ(r.code, 2) << args.join(QLatin1Char(' ')).toStdString();
        // The text is checked as well as the code, because other mistakes in a command line also
        // end with 2.
        EXPECT_TRUE(r.err.contains(QStringLiteral("outside the pack directory"))) << r.err.toStdString();
    }
    EXPECT_EQ(Snapshot(dir), sourceBefore);
    EXPECT_EQ(Snapshot(installed), installedBefore);
    // Validation refuses undeclared files, so passing it shows once more that nothing was added to
    // the pack.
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
    // Added after the installation, to a pack that was valid until then, as happens when a file
    // manager stores its view settings in a folder it shows.
    QFile stray(installed + QStringLiteral("/.directory"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write("[Dolphin]\n");
    stray.close();

    const ToolResult listed = tool({QStringLiteral("list")});
    EXPECT_EQ(listed.code, 0);
    // The hidden pack is reported on the error stream only, so a script that reads the standard
    // output sees just the packs the app shows.
    EXPECT_TRUE(listed.out.isEmpty()) << listed.out.toStdString();
    EXPECT_TRUE(listed.err.contains(QStringLiteral("stray.pack.zbxpackdata is not shown: error 30")))
        << listed.err.toStdString();

    // Joined to a path, "../p" and ".." would lead out of the packs directory and "" would be the
    // directory itself. They end with 1, like an id that is not installed.
    for (const QString& hostile : {QStringLiteral("../p"), QStringLiteral(".."), QStringLiteral("")})
        EXPECT_EQ(tool({QStringLiteral("remove"), hostile}).code, 1) << hostile.toStdString();
    // An error's description names paths: they reach the terminal escaped like everything else.
    const ToolResult missing = tool({QStringLiteral("validate"), work.path() + QStringLiteral("/a\x1b]0;title\x07" "z")});
    EXPECT_EQ(missing.code, 1);
    // 0x1b begins a terminal sequence and 0x07 ends the one used here, which sets the window
    // title. Printed raw, the file name would carry it out.
    EXPECT_FALSE(missing.err.contains(QChar(0x1b)) || missing.err.contains(QChar(0x07))) << missing.err.toStdString();
    // Such a character is written as a backslash, an x and two hexadecimal digits; the rest of the
    // name stays readable.
    EXPECT_TRUE(missing.err.contains(QStringLiteral("a\\x1b]0;title\\x07z"))) << missing.err.toStdString();
    // The source pack still has its manifest, so the refused removals did not reach it.
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/manifest.json")).isFile());
    // The pack is still invalid at this point: remove finds it by its id although list leaves it
    // out.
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
    // Printed raw, the line break would start a new line and the tabs would fill its columns, so
    // the list would seem to hold a second pack, forged.pack, of version 9.
    m[QStringLiteral("name_en")] = QStringLiteral("Evil\nforged.pack\t9\tForged");
    // The escape sequence would switch the terminal to red. The backslash at the end has to be
    // escaped as well, or a name that contains the characters \n could not be told from a real
    // line break.
    m[QStringLiteral("name_zh")] = QStringLiteral("\x1b[31m红\\");
    // A carriage return moves the cursor back to the start of the line, where the text after it
    // would cover the id.
    m[QStringLiteral("version")] = QStringLiteral("1\r2");
    const QString archive = MakeArchive(work.path() + QStringLiteral("/evil.zbxpack"), m);
    ASSERT_EQ(tool({QStringLiteral("install"), archive}).code, 0);
    const ToolResult r = tool({QStringLiteral("list")});
    EXPECT_EQ(r.code, 0);
    // Three real tabs separate id, version, English name and Chinese name, and one real line break
    // ends the line. The doubled backslashes are C++ notation for single ones in the output, so
    // the version reads 1, \r, 2.
    EXPECT_EQ(r.out, QStringLiteral("evil.pack\t1\\r2\tEvil\\nforged.pack\\t9\\tForged\t\\x1b[31m红\\\\\n"));
}

namespace {

// A manifest whose second layer ("layer2.png") has the given frame and keyframes.
QJsonObject withSecondLayer(const QJsonArray& frame, const QJsonArray& keyframes, QJsonObject m = Manifest())
{
    QJsonArray layers = m.value(QStringLiteral("layers")).toArray();
    layers.append(Layer(QStringLiteral("layer2.png"), frame, keyframes));
    // toArray() returned a copy, so the longer array has to be put back into the manifest.
    m[QStringLiteral("layers")] = layers;
    return m;
}

// An undefined value removes the key, which is how the cases for missing fields are made. The
// object is passed by value, so the caller's copy stays as it was.
QJsonObject set(QJsonObject m, const QString& key, const QJsonValue& v)
{
    if (v.isUndefined())
        m.remove(key);
    else
        m.insert(key, v);
    return m;
}

// The first layer of the valid manifest with one key of its first or second keyframe changed.
QJsonObject keyframeSet(int index, const QString& key, const QJsonValue& v)
{
    QJsonObject m = Manifest();
    QJsonArray layers = m.value(QStringLiteral("layers")).toArray();
    QJsonObject layer = layers.at(0).toObject();
    QJsonArray keys = layer.value(QStringLiteral("keyframes")).toArray();
    // toArray() and toObject() return copies, so the change is carried outwards step by step:
    // keyframe, keyframes, layer, layers, manifest. If one step were left out, the manifest would
    // stay valid and the case would test nothing.
    keys[index] = set(keys.at(index).toObject(), key, v);
    layer[QStringLiteral("keyframes")] = keys;
    layers[0] = layer;
    m[QStringLiteral("layers")] = layers;
    return m;
}

// What the tool prints for a pack error: the code and the description, the English text in
// the English interface, then the detail in the interface language.
QString expectedError(int code, const QByteArray& language, const QString& detail)
{
    // The description is the same in both languages. For one error the English interface therefore
    // prints three lines and the Chinese one two.
    QString out = QStringLiteral("error %1: %2\n").arg(code).arg(ZBErrorDescription(code));
    if (language == "en")
        out += QStringLiteral("  ") + ZBErrorEnglishText(code) + QLatin1Char('\n');
    return out + QStringLiteral("  ") + detail + QLatin1Char('\n');
}

// A row of the table below. Both details are given without the two leading spaces and the line
// break, which expectedError() adds.
struct WrongPack {
    const char* what;
    std::function<QString(const QString& dir)> make; // writes the pack into dir, returns what to validate
    int code;
    QString en; // the detail in each language
    QString zh;
};

// A file in extra takes the place of the pack's usual file of that name, as the cases with a wrong
// manifest.json or layer.png rely on; any other name is added to the pack.
QString packWith(const QString& dir, const QJsonObject& m, const QMap<QString, QByteArray>& extra = {})
{
    return WritePack(dir, m, extra);
}

} // namespace

// Wrong and hostile packs through validate, in both languages: the code and its Chinese
// description come first and stay the same; the English text follows only in English; the
// detail names the file, the layer and keyframe, or the field with its rule and value.
TEST(PackTool, ValidateSaysWhatFailedInTheInterfaceLanguage)
{
    TempHome home;
    QTemporaryDir work;
    // Takes off the closing IEND chunk of 12 bytes and 8 bytes before it. The header at the front
    // is whole, so the size can still be read and named in the message.
    const QByteArray truncated = Png(8, 8).chopped(20);
    // The cases start from the valid manifest and pack and spoil it in one respect, so that the
    // code and the detail can be traced to that change.
    const WrongPack cases[] = {
        {"a stray text file",
         [](const QString& d) {
             return packWith(d, Manifest(), {{QStringLiteral("README.txt"), "hi"}});
         },
         30, QStringLiteral("README.txt: a pack holds only manifest.json and files ending in .png"),
         QStringLiteral("README.txt：形象包中只能有 manifest.json 和以 .png 结尾的文件")},
        {"a hidden file",
         [](const QString& d) {
             // The name is hidden and also lacks the .png ending. The detail gives the hidden file
             // as the reason.
             return packWith(d, Manifest(), {{QStringLiteral(".directory"), "x"}});
         },
         30, QStringLiteral(".directory is a hidden file"), QStringLiteral(".directory 是隐藏文件")},
        {"a subdirectory",
         [](const QString& d) {
             packWith(d, Manifest());
             // The directory is named like an image, so the ending is acceptable and only its
             // being a directory is reported.
             QDir(d).mkdir(QStringLiteral("sub.png"));
             return d;
         },
         30, QStringLiteral("sub.png is a directory"), QStringLiteral("sub.png 是目录")},
        {"a symbolic link",
         [](const QString& d) {
             packWith(d, Manifest());
             // The link leads to the pack's own valid image, so it is refused for being a link and
             // not for its content.
             QFile::link(d + QStringLiteral("/layer.png"), d + QStringLiteral("/link.png"));
             return d;
         },
         30, QStringLiteral("link.png is a symbolic link"), QStringLiteral("link.png 是符号链接")},
        {"no manifest",
         [](const QString& d) {
             packWith(d, Manifest());
             // Taken away afterwards, because packWith() writes a manifest in any case.
             QFile::remove(d + QStringLiteral("/manifest.json"));
             return d;
         },
         31, QStringLiteral("manifest.json is missing"), QStringLiteral("缺少 manifest.json")},
        {"a manifest of 65537 bytes",
         [](const QString& d) {
             // One byte over the limit of 65536. Spaces alone are not JSON either, yet the code is
             // 31 and not 32: the size is judged before the content is parsed.
             packWith(d, Manifest(), {{QStringLiteral("manifest.json"), QByteArray(65537, ' ')}});
             return d;
         },
         31, QStringLiteral("manifest.json has 65537 bytes; at most 65536 are allowed"),
         QStringLiteral("manifest.json 有 65537 字节，最多 65536 字节")},
        {"an unknown top-level key",
         [](const QString& d) { return packWith(d, set(Manifest(), QStringLiteral("comment"), QStringLiteral("hi"))); },
         32, QStringLiteral("manifest.json has the unknown key \"comment\""),
         QStringLiteral("manifest.json 含有未知的键“comment”")},
        {"schema_version 2",
         [](const QString& d) { return packWith(d, set(Manifest(), QStringLiteral("schema_version"), 2)); }, 32,
         QStringLiteral("schema_version is 2; it must be 1"), QStringLiteral("schema_version 为 2，必须是 1")},
        {"a top-level array",
         [](const QString& d) {
             // Well-formed JSON, so the complaint is about the kind of the top-level value and not
             // about the syntax.
             return packWith(d, Manifest(), {{QStringLiteral("manifest.json"), "[1]"}});
         },
         32, QStringLiteral("the top level of manifest.json is an array; it must be an object"),
         QStringLiteral("manifest.json 的顶层是数组，必须是对象")},
        {"an upper-case id",
         [](const QString& d) { return packWith(d, set(Manifest(), QStringLiteral("id"), QStringLiteral("X"))); }, 33,
         QStringLiteral(
             "id is \"X\"; it must be 3 to 80 characters of a–z, 0–9, \".\" and \"-\", not beginning with \".\""),
         QStringLiteral("id 为 \"X\"，必须是 3 到 80 个字符，只含 a–z、0–9、“.”和“-”，且不以“.”开头")},
        {"canvas_width 240.5",
         [](const QString& d) { return packWith(d, set(Manifest(), QStringLiteral("canvas_width"), 240.5)); }, 33,
         QStringLiteral("canvas_width is 240.5; it must be 240"), QStringLiteral("canvas_width 为 240.5，必须是 240")},
        {"canvas_height as a string",
         [](const QString& d) {
             // The digits are right but the type is not: a string is not converted to a number.
             // The quotation marks in the detail show the difference.
             return packWith(d, set(Manifest(), QStringLiteral("canvas_height"), QStringLiteral("250")));
         },
         33, QStringLiteral("canvas_height is \"250\"; it must be 250"),
         QStringLiteral("canvas_height 为 \"250\"，必须是 250")},
        {"no publisher",
         [](const QString& d) {
             return packWith(d, set(Manifest(), QStringLiteral("publisher"), QJsonValue::Undefined));
         },
         33, QStringLiteral("publisher is missing"), QStringLiteral("缺少 publisher")},
        {"a preview in a folder",
         [](const QString& d) {
             // The name ends in .png as required, so the slash is what breaks the rule. The detail
             // gives the whole rule.
             return packWith(d, set(Manifest(), QStringLiteral("preview"), QStringLiteral("a/p.png")));
         },
         34,
         QStringLiteral(
             "preview is \"a/p.png\"; a file name must end in .png and may not begin with a dot or contain a "
             "slash, a backslash, two dots in a row or a colon"),
         QStringLiteral(
             "preview 为 \"a/p.png\"，文件名必须以 .png 结尾，不能以点开头，也不能含有斜杠、反斜杠、连续两个点或冒号")},
        {"seven layers",
         [](const QString& d) {
             // The layers share one image, so no further files are needed to go past the limit of
             // 6.
             QJsonArray layers;
             for (int i = 0; i < 7; ++i)
                 layers.append(Layer(QStringLiteral("layer.png"), {0, 0, 10, 10}, {Keyframe(0)}));
             return packWith(d, set(Manifest(), QStringLiteral("layers"), layers));
         },
         34, QStringLiteral("layers has 7 layers; 1 to 6 are allowed"),
         QStringLiteral("layers 有 7 个图层，必须是 1 到 6 个")},
        {"the second layer above the scene band",
         [](const QString& d) {
             // y is 100 and the height 78, which makes 178, 8 more than the 170 allowed. The first
             // layer is valid, so the index 1 shows that the message names the layer at fault.
             return packWith(d, withSecondLayer({0, 100, 10, 78}, {Keyframe(0)}));
         },
         36, QStringLiteral("layers[1].frame: y + height = 178; it may be at most 170, the top of the scene band"),
         QStringLiteral("layers[1].frame：y + height = 178，不能超过 170（场景区域的顶边）")},
        {"a width of 0",
         [](const QString& d) {
             // The third number of the frame, index 2, is the width. 0 lies just below the
             // smallest value, 1.
             return packWith(d, withSecondLayer({0, 0, 0, 10}, {Keyframe(0)}));
         },
         36, QStringLiteral("layers[1].frame[2] (width) is 0; it must be a number from 1 to 480"),
         QStringLiteral("layers[1].frame[2] (width) 为 0，必须是 1 到 480 之间的数")},
        {"a keyframe going back in time",
         [](const QString& d) {
             // The times are 0, 0.5 and 0.3. The third is later than the first but earlier than
             // the second, so it is found only by comparing neighbours.
             return packWith(d, withSecondLayer({0, 0, 10, 10}, {Keyframe(0), Keyframe(0.5), Keyframe(0.3)}));
         },
         36,
         QStringLiteral(
             "layers[1].keyframes[2].t is 0.3; less than the t of the keyframe before it (0.5); t may not go back"),
         QStringLiteral("layers[1].keyframes[2].t 为 0.3，小于前一个关键帧的 t（0.5）；t 不能减小")},
        {"a scale of 5", [](const QString& d) { return packWith(d, keyframeSet(1, QStringLiteral("scale"), 5)); }, 36,
         QStringLiteral("layers[0].keyframes[1].scale is 5; it must be a number from 0.1 to 4"),
         QStringLiteral("layers[0].keyframes[1].scale 为 5，必须是 0.1 到 4 之间的数")},
        {"a keyframe without alpha",
         [](const QString& d) { return packWith(d, keyframeSet(0, QStringLiteral("alpha"), QJsonValue::Undefined)); },
         36, QStringLiteral("layers[0].keyframes[0].alpha is missing"),
         QStringLiteral("缺少 layers[0].keyframes[0].alpha")},
        {"a keyframe with an extra key",
         [](const QString& d) { return packWith(d, keyframeSet(1, QStringLiteral("ease"), 1)); }, 36,
         QStringLiteral("layers[0].keyframes[1] has the unknown key \"ease\""),
         QStringLiteral("layers[0].keyframes[1] 含有未知的键“ease”")},
        {"files that differ from the manifest",
         [](const QString& d) {
             // The manifest declares layer2.png, which is removed again below, and does not
             // declare extra.png. A single error has to report both directions.
             packWith(d, withSecondLayer({0, 0, 10, 10}, {Keyframe(0)}), {{QStringLiteral("extra.png"), Png(4, 4)}});
             QFile::remove(d + QStringLiteral("/layer2.png"));
             return d;
         },
         35, QStringLiteral("declared but missing: layer2.png; present but not declared: extra.png"),
         QStringLiteral("已声明但不存在：layer2.png；存在但未声明：extra.png")},
        {"an image too wide",
         [](const QString& d) {
             // One pixel over the limit in width, with the smallest height allowed, so only the
             // width can be the reason.
             return packWith(d, Manifest(), {{QStringLiteral("layer.png"), Png(2049, 1)}});
         },
         21, QStringLiteral("layer.png is 2049 × 1 pixels; width and height must each be 1 to 2048"),
         QStringLiteral("layer.png 为 2049 × 1 像素，宽和高都必须在 1 到 2048 之间")},
        {"a JPEG named .png",
         [](const QString& d) {
             // The format is recognised by the content, not by the name, and the message can say
             // what the file really is.
             return packWith(d, Manifest(), {{QStringLiteral("layer.png"), Jpeg(8, 8)}});
         },
         21, QStringLiteral("layer.png holds a JPEG image, not a PNG"),
         QStringLiteral("layer.png 的内容是 JPEG 图像，不是 PNG")},
        {"text named .png",
         [](const QString& d) {
             // The damage is in the preview this time, which has to be an image just as the layers
             // do.
             return packWith(d, Manifest(), {{QStringLiteral("preview.png"), "not an image"}});
         },
         20, QStringLiteral("preview.png is not an image"), QStringLiteral("preview.png 不是图像")},
        {"an animated PNG",
         [](const QString& d) {
             return packWith(d, Manifest(), {{QStringLiteral("layer.png"), AnimatedPng(8, 8, 3)}});
         },
         20, QStringLiteral("layer.png holds 3 frames; a pack image holds exactly one"),
         QStringLiteral("layer.png 含有 3 帧图像，形象包图像只能有 1 帧")},
        {"a PNG cut short",
         [&truncated](const QString& d) {
             // The header is intact, so this is found only because validate decodes the image
             // data; hence 22 and not 20.
             return packWith(d, Manifest(), {{QStringLiteral("layer.png"), truncated}});
         },
         22, QStringLiteral("the image data of layer.png (8 × 8 pixels) is damaged or incomplete"),
         QStringLiteral("layer.png（8 × 8 像素）的图像数据已损坏或不完整")},
    };
    int n = 0;
    for (const WrongPack& tc : cases) {
        // Every case gets a directory of its own, p1, p2 and so on, so files of one pack cannot
        // influence the next.
        const QString dir = tc.make(work.path() + QStringLiteral("/p%1").arg(++n));
        // The pack is written once and validated twice, so any difference between the two runs
        // comes from the language alone.
        for (const QByteArray& language : {QByteArrayLiteral("en"), QByteArrayLiteral("zh")}) {
            const ToolResult r = tool({QStringLiteral("validate"), dir}, language);
            EXPECT_EQ(r.code, 1) << tc.what;
            // The whole error stream is compared, so an extra line or an English line in the
            // Chinese interface fails the test.
            EXPECT_EQ(r.err.toStdString(),
                      expectedError(tc.code, language, language == "en" ? tc.en : tc.zh).toStdString())
                << tc.what << " (" << language.constData() << ")";
            EXPECT_TRUE(r.out.isEmpty()) << tc.what;
        }
    }
}

// Archives refused by install, in both languages, each naming the file or the entry.
TEST(PackTool, InstallSaysWhichFileOrEntryIsRefused)
{
    TempHome home;
    QTemporaryDir work;
    // Writes a file into the work directory and returns its path. The file is closed when f goes
    // out of scope, so its bytes are on disk before the tool is started.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(work.path() + QLatin1Char('/') + name);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function that
        // returns a path does not allow.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QList<HandEntry> valid = PackEntries(Manifest(QStringLiteral("refused.pack")));
    QList<HandEntry> inFolder = valid;
    // The image keeps its content and only moves into a folder of the archive, which packs may not
    // have.
    inFolder[1].name = QByteArrayLiteral("art/") + inFolder[1].name;
    const auto entry = [](const QByteArray& name, const QByteArray& data) {
        HandEntry e;
        e.name = name;
        e.data = data;
        return e;
    };
    // Filled up to nine entries, one more than the 8 allowed. The loop goes by the length of the
    // list and uses i only to keep the names distinct.
    QList<HandEntry> nine = valid;
    for (int i = 0; nine.size() < 9; ++i)
        nine.append(entry("more" + QByteArray::number(i) + ".png", Png(2, 2)));
    QList<HandEntry> linked = valid;
    // The high byte, 3, names the system whose file mode the external attributes hold.
    linked[1].madeBy = 0x0314; // Unix
    // The mode is octal, 0120000 for a link and 0777 for the permissions, and a zip archive keeps
    // it in the upper 16 bits.
    linked[1].externalAttributes = quint32(0120777) << 16; // a symbolic link
    QFile big(work.path() + QStringLiteral("/big.zbxpack"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 50 x 1024 x 1024 is 52428800; this is one byte more. resize() sets the length without
    // writing data. The file is no zip archive, yet it gets 40, so the size is judged before it is
    // opened as one.
    ASSERT_TRUE(big.resize(52428801));
    big.close();
    // The files are written while the table is built, so they all exist before the first
    // installation is tried.
    const struct {
        QString path;
        int code;
        QString en;
        QString zh;
    } cases[] = {
        {write(QStringLiteral("notes.txt"), "notes"), 40, QStringLiteral("notes.txt: the name must end in .zbxpack"),
         QStringLiteral("notes.txt：文件名必须以 .zbxpack 结尾")},
        {big.fileName(), 40, QStringLiteral("big.zbxpack has 52428801 bytes; at most 52428800 (50 MiB) are allowed"),
         QStringLiteral("big.zbxpack 有 52428801 字节，最多 52428800 字节（50 MiB）")},
        {write(QStringLiteral("folder.zbxpack"), HandZip(inFolder)), 41,
         QStringLiteral("entry \"art/%1\" lies inside a folder").arg(QString::fromUtf8(valid[1].name)),
         QStringLiteral("条目“art/%1”位于文件夹中").arg(QString::fromUtf8(valid[1].name))},
        {write(QStringLiteral("readme.zbxpack"), HandZip(valid + QList<HandEntry>{entry("README.txt", "hi")})), 41,
         QStringLiteral("entry \"README.txt\": a pack holds only manifest.json and files ending in .png"),
         QStringLiteral("条目“README.txt”：形象包中只能有 manifest.json 和以 .png 结尾的文件")},
        {write(QStringLiteral("nine.zbxpack"), HandZip(nine)), 42,
         QStringLiteral("nine.zbxpack has 9 entries; 2 to 8 are allowed"),
         QStringLiteral("nine.zbxpack 有 9 个条目，必须是 2 到 8 个")},
        {write(QStringLiteral("nomanifest.zbxpack"), HandZip(valid.mid(1))), 42,
         QStringLiteral("nomanifest.zbxpack holds no manifest.json"),
         QStringLiteral("nomanifest.zbxpack 中没有 manifest.json")},
        {write(QStringLiteral("link.zbxpack"), HandZip(linked)), 30,
         QStringLiteral("entry \"%1\" is stored as a symbolic link").arg(QString::fromUtf8(valid[1].name)),
         QStringLiteral("条目“%1”存储为符号链接").arg(QString::fromUtf8(valid[1].name))},
    };
    ASSERT_EQ(valid[0].name, QByteArrayLiteral("manifest.json")) << "the cases above take entry 1 for an image";
    for (const auto& tc : cases) {
        // The same archive is offered twice. The first refusal must leave nothing behind that
        // would change the second answer.
        for (const QByteArray& language : {QByteArrayLiteral("en"), QByteArrayLiteral("zh")}) {
            const ToolResult r = tool({QStringLiteral("install"), tc.path}, language);
            EXPECT_EQ(r.code, 1) << tc.path.toStdString();
            EXPECT_EQ(r.err.toStdString(),
                      expectedError(tc.code, language, language == "en" ? tc.en : tc.zh).toStdString())
                << tc.path.toStdString() << " (" << language.constData() << ")";
        }
    }
    // Not a zip archive: the library's own text is the description, as the format has it for
    // the unpacking tool's; the detail says it in the interface language.
    const QString notZip = write(QStringLiteral("text.zbxpack"), QByteArray(200, 'x'));
    // The extension and the size are acceptable, so the refusal comes from opening the file as an
    // archive.
    ToolResult r = tool({QStringLiteral("install"), notZip}, "en");
    EXPECT_EQ(r.err,
              QStringLiteral("error 2: Not a zip archive\n  The pack could not be unpacked.\n"
                             "  text.zbxpack: it is not a zip archive\n"));
    r = tool({QStringLiteral("install"), notZip}, "zh");
    // The description stays in English even in the Chinese interface, because it is the library's
    // text. Only the detail is translated.
    EXPECT_EQ(r.err, QStringLiteral("error 2: Not a zip archive\n  text.zbxpack：不是 zip 压缩包\n"));
    // All the refused archives in this test went to the same home, so one look covers them. Hidden
    // entries are included, so that leftovers of an unfinished installation would be found.
    EXPECT_TRUE(QDir(home.packsDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << "nothing refused was installed";
}

// The tool's own failures, and the list's notes on packs the app does not show, follow the
// interface language too.
TEST(PackTool, OwnMessagesFollowTheInterfaceLanguage)
{
    TempHome home;
    QTemporaryDir work;
    // A message of the tool's own is wholly in the interface language, unlike a pack error, whose
    // description stays the same in both.
    EXPECT_EQ(tool({QStringLiteral("remove"), QStringLiteral("not.installed")}, "zh").err,
              QStringLiteral("error: 没有 id 为 not.installed 的已安装形象包\n"));
    EXPECT_EQ(tool({QStringLiteral("remove"), QStringLiteral("not.installed")}, "en").err,
              QStringLiteral("error: no installed pack has the id not.installed\n"));
    const QString archive =
        MakeArchive(work.path() + QStringLiteral("/s.zbxpack"), Manifest(QStringLiteral("stray.pack")));
    // The pack is installed while it is still valid. With the stray file in the archive, install
    // would refuse it and there would be nothing to list.
    ASSERT_EQ(tool({QStringLiteral("install"), archive}).code, 0);
    QFile stray(home.packsDir() + QStringLiteral("/stray.pack.zbxpackdata/notes.txt"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    // The file stays empty: its name is enough to make the pack invalid.
    stray.close();
    // The warning carries the same error text that validate prints, its first line joined to the
    // name of the directory. The list therefore tells the user as much as a separate validation
    // would.
    EXPECT_EQ(tool({QStringLiteral("list")}, "zh").err,
              QStringLiteral("warning: stray.pack.zbxpackdata 不会在应用中显示：error 30: 形象包包含不允许的文件\n"
                             "  notes.txt：形象包中只能有 manifest.json 和以 .png 结尾的文件\n"));
    // The pack was not touched between the two listings. The description is still the Chinese one;
    // the English text and detail come below it.
    EXPECT_EQ(tool({QStringLiteral("list")}, "en").err,
              QStringLiteral("warning: stray.pack.zbxpackdata is not shown: error 30: 形象包包含不允许的文件\n"
                             "  The pack holds a file that is not allowed.\n"
                             "  notes.txt: a pack holds only manifest.json and files ending in .png\n"));
}
