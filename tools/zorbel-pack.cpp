// SPDX-License-Identifier: GPL-3.0-or-later
// zorbel-pack: validate, build, install, list, remove and render appearance packs.
#include "packs/ZBAppearancePackStore.h"
#include "scene/SceneLayers.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QTextStream>
#include <cstdio>

namespace {

int failWith(const ZBErrorInfo& e)
{
    const QByteArray text = e.description.toUtf8();
    if (e.isPackError())
        std::fprintf(stderr, "error %d: %s\n", e.code, text.constData());
    else
        std::fprintf(stderr, "error: %s\n", text.constData());
    return 1;
}

int failWith(const QString& description) { return failWith(ZBErrorInfo{QStringLiteral("tool"), 0, description}); }

const char* kUsage =
    "Usage: zorbel-pack COMMAND [ARGS]\n\n"
    "Commands:\n"
    "  validate DIR                     check a pack directory\n"
    "  build DIR -o FILE.zbxpack        check a pack directory, then zip its files\n"
    "  install FILE.zbxpack             import an archive into the packs directory\n"
    "  list                             list the installed packs (id, version, names)\n"
    "  remove ID                        remove an installed pack\n"
    "  render DIR|ID --phase P -o OUT.png [--scale 1|2] [--total N]\n"
    "                                   draw the scene with a pack at a strike phase;\n"
    "                                   builtin.woodfish draws the woodfish\n\n"
    "The packs directory is $ZORBEL_PACK_ROOT when set, else\n"
    "$XDG_DATA_HOME/ZorbelMerit/AppearancePacks. Run 'zorbel-pack COMMAND --help' for details.\n";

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
        return failWith(QStringLiteral("usage: zorbel-pack validate DIR"));
    ZBErrorInfo e;
    const auto pack = ZBAppearancePackStore::validatePackDirectory(args[0], &e);
    if (!pack)
        return failWith(e);
    std::printf("%s %s: valid\n", qPrintable(pack->identifier), qPrintable(pack->version));
    return 0;
}

int cmdBuild(const QStringList& args)
{
    if (args.size() != 3 || args[1] != QLatin1String("-o"))
        return failWith(QStringLiteral("usage: zorbel-pack build DIR -o FILE.zbxpack"));
    const QString dir = args[0];
    const QString out = QFileInfo(args[2]).absoluteFilePath();
    ZBErrorInfo e;
    if (!ZBAppearancePackStore::validatePackDirectory(dir, &e))
        return failWith(e);
    if (QFileInfo(out).suffix().toLower() != QLatin1String("zbxpack"))
        return failWith(QStringLiteral("the output must end in .zbxpack"));
    QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    const QString temp = out + QStringLiteral(".partial.zip");
    QFile::remove(temp);
    QStringList zipArgs = {QStringLiteral("-X"), QStringLiteral("-j"), QStringLiteral("-q"), QStringLiteral("-D"), temp};
    for (const QString& f : files)
        zipArgs << QDir(dir).absoluteFilePath(f);
    if (!ZBRun(QStringLiteral("/usr/bin/zip"), zipArgs, nullptr, &e)) {
        QFile::remove(temp);
        return failWith(e);
    }
    QFile::remove(out);
    if (!QFile::rename(temp, out))
        return failWith(QStringLiteral("cannot write ") + out);
    std::printf("%s\n", qPrintable(out));
    return 0;
}

int cmdInstall(const QStringList& args)
{
    if (args.size() != 1)
        return failWith(QStringLiteral("usage: zorbel-pack install FILE.zbxpack"));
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
        return failWith(QStringLiteral("usage: zorbel-pack list"));
    ZBErrorInfo e;
    e.code = -1;
    const auto packs = ZBAppearancePackStore::loadInstalledPacks(&e);
    if (e.code != -1)
        return failWith(e);
    QTextStream out(stdout);
    for (const auto& p : packs)
        out << p->identifier << '\t' << p->version << '\t' << p->nameEN << '\t' << p->nameZH << '\n';
    return 0;
}

int cmdRemove(const QStringList& args)
{
    if (args.size() != 1)
        return failWith(QStringLiteral("usage: zorbel-pack remove ID"));
    const auto pack = findInstalled(args[0]);
    if (!pack)
        return failWith(QStringLiteral("no installed pack has the id ") + args[0]);
    ZBErrorInfo e;
    if (!ZBAppearancePackStore::removePack(*pack, &e))
        return failWith(e);
    return 0;
}

int cmdRender(const QStringList& args)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("source"), QStringLiteral("DIR or ID"));
    p.addOption({QStringLiteral("phase"), QStringLiteral("strike phase 0..1"), QStringLiteral("P"), QStringLiteral("0")});
    p.addOption({QStringLiteral("o"), QStringLiteral("output PNG"), QStringLiteral("OUT")});
    p.addOption({QStringLiteral("scale"), QStringLiteral("device pixel ratio"), QStringLiteral("S"), QStringLiteral("1")});
    p.addOption({QStringLiteral("total"), QStringLiteral("today's total shown"), QStringLiteral("N"), QStringLiteral("0")});
    if (!p.parse(QStringList{QStringLiteral("render")} + args) || p.positionalArguments().size() != 1 || !p.isSet(QStringLiteral("o")))
        return failWith(QStringLiteral("usage: zorbel-pack render DIR|ID --phase P -o OUT.png [--scale 1|2] [--total N]"));
    bool ok = false;
    const double phase = p.value(QStringLiteral("phase")).toDouble(&ok);
    const int scale = p.value(QStringLiteral("scale")).toInt();
    if (!ok || phase < 0 || phase > 1 || (scale != 1 && scale != 2))
        return failWith(QStringLiteral("--phase takes 0..1 and --scale 1 or 2"));
    const QString source = p.positionalArguments().first();
    ZBAppearancePackPtr pack;
    if (source != QLatin1String("builtin.woodfish")) {
        ZBErrorInfo e;
        if (QFileInfo(source).isDir()) {
            pack = ZBAppearancePackStore::validatePackDirectory(source, &e);
            if (!pack)
                return failWith(e);
        } else if (!(pack = findInstalled(source))) {
            return failWith(QStringLiteral("neither a pack directory nor an installed pack: ") + source);
        }
    }
    // The same layers the main window composites, so the file shows what the window shows.
    SceneLayers layers;
    SceneRenderer::Frame frame;
    frame.pose = ComputeStrikePose({true, 0, 1, phase});
    if (phase >= 1)
        frame.pose = {};
    frame.todayTotal = p.value(QStringLiteral("total")).toLongLong();
    frame.pack = pack.get();
    const QImage img = layers.render(frame, scale);
    if (!img.save(p.value(QStringLiteral("o")), "PNG"))
        return failWith(QStringLiteral("cannot write ") + p.value(QStringLiteral("o")));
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
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")) {
        std::fputs(kUsage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 1 : 0;
    }
    const QString command = args.takeFirst();
    if (args.contains(QStringLiteral("--help"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == QLatin1String("validate")) return cmdValidate(args);
    if (command == QLatin1String("build")) return cmdBuild(args);
    if (command == QLatin1String("install")) return cmdInstall(args);
    if (command == QLatin1String("list")) return cmdList(args);
    if (command == QLatin1String("remove")) return cmdRemove(args);
    if (command == QLatin1String("render")) return cmdRender(args);
    return failWith(QStringLiteral("unknown command ") + command);
}
