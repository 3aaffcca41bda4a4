// SPDX-License-Identifier: GPL-3.0-or-later
#include "login/DesktopEntry.h"

#include <QFileInfo>

namespace DesktopEntry {

QString QuoteExecArgument(const QString& argument)
{
    QString out = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString EscapeStringValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

static QString unescapeString(const QString& v)
{
    QString out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == QLatin1Char('\\') && i + 1 < v.size()) {
            const QChar n = v[++i];
            if (n == QLatin1Char('s')) out += QLatin1Char(' ');
            else if (n == QLatin1Char('n')) out += QLatin1Char('\n');
            else if (n == QLatin1Char('t')) out += QLatin1Char('\t');
            else if (n == QLatin1Char('r')) out += QLatin1Char('\r');
            else if (n == QLatin1Char('\\')) out += QLatin1Char('\\');
            else { out += QLatin1Char('\\'); out += n; }
        } else {
            out += v[i];
        }
    }
    return out;
}

std::optional<QStringList> ParseExecValue(const QString& fileValue)
{
    const QString v = unescapeString(fileValue);
    QStringList args;
    QString cur;
    bool inQuotes = false, have = false;
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v[i];
        if (inQuotes) {
            if (c == QLatin1Char('\\')) {
                if (i + 1 >= v.size())
                    return std::nullopt;
                const QChar n = v[++i];
                if (n != QLatin1Char('"') && n != QLatin1Char('`') && n != QLatin1Char('$') && n != QLatin1Char('\\'))
                    return std::nullopt;
                cur += n;
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else if (c == QLatin1Char('%')) {
                if (i + 1 < v.size() && v[i + 1] == QLatin1Char('%')) { cur += c; ++i; }
                else return std::nullopt; // field codes are not allowed inside quotes
            } else {
                cur += c;
            }
        } else if (c == QLatin1Char(' ')) {
            if (have) { args << cur; cur.clear(); have = false; }
        } else if (c == QLatin1Char('"')) {
            inQuotes = true;
            have = true;
        } else if (c == QLatin1Char('%') && i + 1 < v.size() && v[i + 1] == QLatin1Char('%')) {
            cur += c;
            ++i;
            have = true;
        } else {
            cur += c;
            have = true;
        }
    }
    if (inQuotes)
        return std::nullopt;
    if (have)
        args << cur;
    return args;
}

QString AutostartEntry(const QString& programPath)
{
    const QString exec = EscapeStringValue(QuoteExecArgument(programPath) + QStringLiteral(" --autostart"));
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Zorbel Merit\n"
                          "Comment=Start Zorbel Merit at login\n"
                          "Exec=%1\n"
                          "TryExec=%2\n"
                          "Icon=org.zorbel.Merit\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n")
        .arg(exec, EscapeStringValue(programPath));
}

bool IsSwitchedOff(const QString& fileContents)
{
    return ReadKey(fileContents, QStringLiteral("Hidden")) == QStringLiteral("true")
        || ReadKey(fileContents, QStringLiteral("X-GNOME-Autostart-enabled")) == QStringLiteral("false");
}

QString AutostartProgram(const QString& appImage, const QString& appDir, const QString& runningExecutable)
{
    if (!appImage.isEmpty() && !appDir.isEmpty() && !runningExecutable.isEmpty()) {
        const QString dir = QFileInfo(appDir).canonicalFilePath();
        const QString image = QFileInfo(appImage).canonicalFilePath();
        if (!dir.isEmpty() && dir != QStringLiteral("/") && runningExecutable.startsWith(dir + QLatin1Char('/'))
            && !image.isEmpty() && QFileInfo(image).isFile())
            return image;
    }
    return runningExecutable;
}

std::optional<QString> ReadKey(const QString& fileContents, const QString& key)
{
    bool inGroup = false;
    for (const QString& raw : fileContents.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inGroup || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed();
    }
    return std::nullopt;
}

} // namespace DesktopEntry
