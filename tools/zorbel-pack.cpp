// SPDX-License-Identifier: GPL-3.0-or-later
// zorbel-pack: validate, build, install, list, remove and render appearance packs.
#include "core/BuiltinAppearance.h"
#include "core/ShownText.h"
#include "core/UiText.h"
#include "packs/ZBAppearancePackStore.h"
#include "scene/SceneLayers.h"
#include "ui/QtTranslation.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QSaveFile>
#include <QSet>
#include <QTextStream>
#include <cmath>
#include <cstdio>

namespace {

QString escaped(const QString& text);

// A failure on standard error: "error CODE: DESCRIPTION" (or "error: DESCRIPTION" without a
// pack error code) as the first line, always the same whatever the language, so that scripts
// can read it. In the English interface the code's English text follows on a line of its own
// (the description of a pack error is Chinese only), then the detail that names what failed,
// which is in the interface language already. Descriptions and details can hold paths and
// names from packs: they are escaped like everything else this tool prints from them.
int failWith(const ZBErrorInfo& e)
{
    const QByteArray text = escaped(e.description).toUtf8();
    if (e.isPackError())
        std::fprintf(stderr, "error %d: %s\n", e.code, text.constData());
    else
        std::fprintf(stderr, "error: %s\n", text.constData());
    const QString english = e.isPackError() && !IsChineseUI() ? ZBErrorEnglishText(e.code) : QString();
    if (!english.isEmpty())
        std::fprintf(stderr, "  %s\n", english.toUtf8().constData());
    if (!e.detail.isEmpty())
        std::fprintf(stderr, "  %s\n", escaped(e.detail).toUtf8().constData());
    return 1;
}

// A failure of the tool's own, the text given in both languages.
int failWith(const QString& zh, const QString& en)
{
    return failWith(ZBErrorInfo{QStringLiteral("tool"), 0, UiText(zh, en), QString()});
}

// Wrong arguments: the command's usage on standard error and status 2, apart from the
// status 1 of a command that ran and failed.
constexpr int kUsageStatus = 2;
int usageError(const char* usage, const QString& problemZh = {}, const QString& problemEn = {})
{
    if (!problemEn.isEmpty())
        std::fprintf(stderr, "error: %s\n", UiText(problemZh, problemEn).toUtf8().constData());
    std::fprintf(stderr, "usage: %s\n", usage);
    return kUsageStatus;
}

// A text from a pack as one line that cannot act on the terminal: control characters,
// line and paragraph separators and the backslash itself are written as escapes.
QString escaped(const QString& text)
{
    return EscapedForDisplay(text);
}

const char* kUsage = "Usage: zorbel-pack COMMAND [ARGS]\n\n"
                     "Commands:\n"
                     "  validate DIR                     check a pack directory\n"
                     "  build DIR -o FILE.zbxpack        check a pack directory, then zip its files\n"
                     "  install FILE.zbxpack             import an archive into the packs directory\n"
                     "  list                             list the installed packs (id, version, names)\n"
                     "  remove ID                        remove an installed pack\n"
                     "  render DIR|ID -o OUT.png [--phase P] [--scale 1|2] [--total N]\n"
                     "                                   draw the scene with a pack at a strike phase;\n"
                     "                                   builtin.woodfish draws the woodfish\n\n"
                     "The packs directory is $ZORBEL_PACK_ROOT when set, else\n"
                     "$XDG_DATA_HOME/ZorbelMerit/AppearancePacks. Run 'zorbel-pack COMMAND --help' for details.\n"
                     "Exit status: 0 success, 1 failure, 2 wrong arguments.\n";

const char* kValidateUsage = "zorbel-pack validate DIR";
const char* kBuildUsage = "zorbel-pack build DIR -o FILE.zbxpack";
const char* kInstallUsage = "zorbel-pack install FILE.zbxpack";
const char* kListUsage = "zorbel-pack list";
const char* kRemoveUsage = "zorbel-pack remove ID";
const char* kRenderUsage = "zorbel-pack render DIR|ID -o OUT.png [--phase P] [--scale 1|2] [--total N]";

struct CommandHelp {
    const char* name;
    const char* usage;
    const char* text;
};
const CommandHelp kHelp[] = {
    {"validate", kValidateUsage,
     "Checks a pack directory as the app does and prints its id and version.\n"
     "On failure prints \"error CODE: DESCRIPTION\", then (in the English interface) an English\n"
     "text of the error and a line naming what failed, and exits with 1.\n"},
    {"build", kBuildUsage,
     "Checks a pack directory, then writes its files into a new archive. The archive must end\n"
     "in .zbxpack and lie outside the pack directory; on failure no file is left behind.\n"},
    {"install", kInstallUsage,
     "Imports an archive into the packs directory, replacing an installed pack with the same id\n"
     "only when the new one is valid.\n"},
    {"list", kListUsage,
     "Lists the installed packs, one a line: id, version, English name, Chinese name, separated\n"
     "by tabs. Control characters and backslashes in them are shown as escapes (\\n, \\x1b, \\\\).\n"
     "An installed pack the app does not show is named on standard error, with the reason.\n"},
    {"remove", kRemoveUsage, "Removes the installed pack with the given id, also one that the app no longer shows.\n"},
    {"render", kRenderUsage,
     "Draws the scene with a pack (a pack directory, an installed id, or builtin.woodfish) at a\n"
     "strike phase from 0 (start, the default) to 1 (end) into a PNG file, at scale 1 or 2,\n"
     "showing today's total N (a whole number of at least 0, default 0). The output must lie\n"
     "outside the pack directory and every installed pack.\n"},
};

// True when a file written at out would land in the pack directory dir (when given) or in an
// installed pack's directory, where it would be a stray file that breaks the pack.
bool insidePacks(const QString& out, const QString& dir)
{
    // Where the file would really be written: an output that is a link is written through,
    // to its target, even one that does not exist yet.
    QFileInfo target(out);
    for (int links = 0; target.isSymLink() && links < 128; ++links)
        target.setFile(target.symLinkTarget());
    const QString parent = QFileInfo(target.absolutePath()).canonicalFilePath();
    if (parent.isEmpty())
        return false;
    const QString packDir = dir.isEmpty() ? QString() : QFileInfo(dir).canonicalFilePath();
    const QString root = QFileInfo(ZBAppearancePackStore::packsDirectoryURL()).canonicalFilePath();
    return (!packDir.isEmpty() && (parent == packDir || parent.startsWith(packDir + QLatin1Char('/'))))
        || (!root.isEmpty() && parent.startsWith(root + QLatin1Char('/')));
}

// The directory of an installed pack with this id, whether or not it is still valid; empty
// when there is none or the id could not be one.
QString installedDirectory(const QString& id)
{
    if (id.isEmpty() || id.startsWith(QLatin1Char('.')) || id.contains(QLatin1Char('/')))
        return {};
    const QString dir =
        ZBAppearancePackStore::packsDirectoryURL() + QLatin1Char('/') + id + QStringLiteral(".zbxpackdata");
    const QFileInfo info(dir);
    return info.isDir() && !info.isSymLink() ? dir : QString();
}

ZBAppearancePackPtr findInstalled(const QString& id)
{
    for (auto& p : ZBAppearancePackStore::loadInstalledPacks(nullptr))
        if (p->identifier == id)
            return p;
    return nullptr;
}

int cmdValidate(const QStringList& args)
{
    if (args.size() != 1)
        return usageError(kValidateUsage);
    ZBErrorInfo e;
    const auto pack = ZBAppearancePackStore::validatePackDirectory(args[0], &e);
    if (!pack)
        return failWith(e);
    std::printf("%s %s: valid\n", qPrintable(escaped(pack->identifier)), qPrintable(escaped(pack->version)));
    return 0;
}

int cmdBuild(const QStringList& args)
{
    if (args.size() != 3 || args[1] != QLatin1String("-o"))
        return usageError(kBuildUsage);
    const QString dir = args[0];
    const QString out = QFileInfo(args[2]).absoluteFilePath();
    if (QFileInfo(out).suffix().toLower() != QLatin1String("zbxpack"))
        return usageError(kBuildUsage, QStringLiteral("输出文件名必须以 .zbxpack 结尾"),
                          QStringLiteral("the output must end in .zbxpack"));
    // An archive written into the pack directory would be a stray file there and break the pack.
    if (insidePacks(out, dir))
        return usageError(kBuildUsage, QStringLiteral("输出文件必须位于形象包目录之外"),
                          QStringLiteral("the output must lie outside the pack directory"));
    ZBErrorInfo e;
    if (!ZBAppearancePackStore::validatePackDirectory(dir, &e))
        return failWith(e);
    const QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    if (!ZBWriteArchive(out, dir, files, &e))
        return failWith(e);
    std::printf("%s\n", qPrintable(out));
    return 0;
}

int cmdInstall(const QStringList& args)
{
    if (args.size() != 1)
        return usageError(kInstallUsage);
    ZBErrorInfo e;
    const auto pack = ZBAppearancePackStore::installArchiveAtURL(args[0], &e);
    if (!pack)
        return failWith(e);
    std::printf("installed %s into %s\n", qPrintable(pack->identifier), qPrintable(pack->directoryURL));
    return 0;
}

int cmdList(const QStringList& args)
{
    if (!args.isEmpty())
        return usageError(kListUsage);
    ZBErrorInfo e;
    e.code = -1;
    const auto packs = ZBAppearancePackStore::loadInstalledPacks(&e);
    if (e.code != -1)
        return failWith(e);
    QTextStream out(stdout);
    QSet<QString> listed;
    for (const auto& p : packs) {
        out << escaped(p->identifier) << '\t' << escaped(p->version) << '\t' << escaped(p->nameEN) << '\t'
            << escaped(p->nameZH) << '\n';
        listed.insert(QFileInfo(p->directoryURL).fileName());
    }
    out.flush();
    // Installed directories the app does not show, and why, so that they can be mended or removed.
    const QDir root(ZBAppearancePackStore::packsDirectoryURL());
    for (const QString& name :
         root.entryList({QStringLiteral("*.zbxpackdata")}, QDir::Dirs | QDir::NoSymLinks, QDir::Name)) {
        if (listed.contains(name))
            continue;
        ZBErrorInfo why;
        if (ZBAppearancePackStore::validatePackDirectory(root.filePath(name), &why))
            continue; // valid, but its id is not its directory's name
        const QString line = UiText(QStringLiteral("warning: %1 不会在应用中显示：error %2: %3"),
                                    QStringLiteral("warning: %1 is not shown: error %2: %3"))
                                 .arg(escaped(name), QString::number(why.code), escaped(why.description));
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
        const QString english = why.isPackError() && !IsChineseUI() ? ZBErrorEnglishText(why.code) : QString();
        if (!english.isEmpty())
            std::fprintf(stderr, "  %s\n", english.toUtf8().constData());
        if (!why.detail.isEmpty())
            std::fprintf(stderr, "  %s\n", escaped(why.detail).toUtf8().constData());
    }
    return 0;
}

int cmdRemove(const QStringList& args)
{
    if (args.size() != 1)
        return usageError(kRemoveUsage);
    // A pack the listing leaves out (a stray file in it, an image that does not decode) is
    // removed by its id all the same.
    ZBAppearancePack pack;
    if (const auto listed = findInstalled(args[0]))
        pack = *listed;
    else
        pack.directoryURL = installedDirectory(args[0]);
    if (pack.directoryURL.isEmpty())
        return failWith(QStringLiteral("没有 id 为 %1 的已安装形象包").arg(args[0]),
                        QStringLiteral("no installed pack has the id %1").arg(args[0]));
    ZBErrorInfo e;
    if (!ZBAppearancePackStore::removePack(pack, &e))
        return failWith(e);
    return 0;
}

int cmdRender(const QStringList& args)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("source"), QStringLiteral("DIR or ID"));
    p.addOption(
        {QStringLiteral("phase"), QStringLiteral("strike phase 0..1"), QStringLiteral("P"), QStringLiteral("0")});
    p.addOption({QStringLiteral("o"), QStringLiteral("output PNG"), QStringLiteral("OUT")});
    p.addOption(
        {QStringLiteral("scale"), QStringLiteral("device pixel ratio"), QStringLiteral("S"), QStringLiteral("1")});
    p.addOption(
        {QStringLiteral("total"), QStringLiteral("today's total shown"), QStringLiteral("N"), QStringLiteral("0")});
    if (!p.parse(QStringList{QStringLiteral("render")} + args))
        return usageError(kRenderUsage, p.errorText(), p.errorText());
    if (p.positionalArguments().size() != 1 || !p.isSet(QStringLiteral("o")))
        return usageError(kRenderUsage);
    bool phaseOk = false, scaleOk = false, totalOk = false;
    const double phase = p.value(QStringLiteral("phase")).toDouble(&phaseOk);
    const int scale = p.value(QStringLiteral("scale")).toInt(&scaleOk);
    const qint64 total = p.value(QStringLiteral("total")).toLongLong(&totalOk);
    if (!phaseOk || !std::isfinite(phase) || phase < 0 || phase > 1)
        return usageError(kRenderUsage, QStringLiteral("--phase 取 0 到 1 之间的数"),
                          QStringLiteral("--phase takes a number from 0 to 1"));
    if (!scaleOk || (scale != 1 && scale != 2))
        return usageError(kRenderUsage, QStringLiteral("--scale 取 1 或 2"), QStringLiteral("--scale takes 1 or 2"));
    if (!totalOk || total < 0)
        return usageError(kRenderUsage, QStringLiteral("--total 取不小于 0 的整数"),
                          QStringLiteral("--total takes a whole number of at least 0"));
    const QString source = p.positionalArguments().first();
    const QString output = QFileInfo(p.value(QStringLiteral("o"))).absoluteFilePath();
    if (insidePacks(output, QFileInfo(source).isDir() ? source : installedDirectory(source)))
        return usageError(kRenderUsage, QStringLiteral("输出文件必须位于形象包目录之外"),
                          QStringLiteral("the output must lie outside the pack directory"));
    ZBAppearancePackPtr pack;
    if (source != kWoodfishAppearanceId) {
        ZBErrorInfo e;
        if (QFileInfo(source).isDir()) {
            pack = ZBAppearancePackStore::validatePackDirectory(source, &e);
            if (!pack)
                return failWith(e);
        } else if (!(pack = findInstalled(source))) {
            return failWith(QStringLiteral("既不是形象包目录，也不是已安装的形象包：%1").arg(source),
                            QStringLiteral("neither a pack directory nor an installed pack: %1").arg(source));
        } else if (!(pack = ZBAppearancePackStore::packForDisplay(pack, &e))) {
            return failWith(e);
        }
    }
    // The same layers the main window composites, so the file shows what the window shows.
    SceneLayers layers;
    SceneRenderer::Frame frame;
    // Every phase of the strike, its end included, shows the pose of that phase.
    frame.pose = StrikePoseAtPhase(phase);
    frame.todayTotal = total;
    frame.pack = pack.get();
    const QImage img = layers.render(frame, scale);
    // Written whole or not at all.
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly) || !img.save(&file, "PNG") || !file.commit())
        return failWith(QStringLiteral("无法写入 %1").arg(output), QStringLiteral("cannot write %1").arg(output));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Standard error carries only this tool's own "error ..." lines.
    if (qEnvironmentVariableIsEmpty("ZORBEL_PACK_DEBUG"))
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    InstallQtTranslation(app);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")) {
        std::fputs(kUsage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? kUsageStatus : 0;
    }
    const QString command = args.takeFirst();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        for (const CommandHelp& h : kHelp) {
            if (command == QLatin1String(h.name)) {
                std::printf("Usage: %s\n\n%s", h.usage, h.text);
                return 0;
            }
        }
    }
    if (command == QLatin1String("validate"))
        return cmdValidate(args);
    if (command == QLatin1String("build"))
        return cmdBuild(args);
    if (command == QLatin1String("install"))
        return cmdInstall(args);
    if (command == QLatin1String("list"))
        return cmdList(args);
    if (command == QLatin1String("remove"))
        return cmdRemove(args);
    if (command == QLatin1String("render"))
        return cmdRender(args);
    std::fprintf(stderr, "error: %s\n",
                 UiText(QStringLiteral("未知的命令 %1"), QStringLiteral("unknown command %1"))
                     .arg(escaped(command))
                     .toUtf8()
                     .constData());
    std::fputs(kUsage, stderr);
    return kUsageStatus;
}
