// SPDX-License-Identifier: GPL-3.0-or-later
// A desktop's tray as far as a StatusNotifierItem sees it, for the end-to-end tests: it owns
// org.kde.StatusNotifierWatcher on the session bus (a private one the test starts), says that a
// host is there, and reports each item that registers ("registered SERVICE PATH" on standard
// output). Commands on standard input act as the host would:
//   menu            prints "menu: LABEL | LABEL | ..." (the top level of the item's menu)
//   click LABEL     sends "clicked" to the menu item with that label, prints "clicked LABEL"
//   activate        a click on the icon, prints "activated"
// and "error: ..." when something fails.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// Plays the desktop's side of the tray protocol on the session bus, driven by lines of text.
// Watcher is the exported object: it takes registrations and keeps the service and path of the
// latest one. Host holds a reference to it, reads commands from standard input and turns them into
// D-Bus calls to that service and path, fetching the menu anew for each command that needs it.
// Answers and errors leave through say, one line each.
void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    // Standard output is block-buffered on a pipe, so without the flush a program waiting for this
    // line would not see it yet.
    std::fflush(stdout);
}

// The class info fixes the interface name under which Qt exports the slots, signals and
// properties; otherwise Qt would derive one from the class name.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    QStringList items() const { return m_items; }
    // Constant, because the Host in this process plays that part; a host that registers over the
    // bus changes nothing.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    // Empty until the first registration, which is how Host::run knows that there is nothing to
    // call.
    QString service;
    QString path = QStringLiteral("/StatusNotifierItem");

public slots:
    // Qt fills in the trailing QDBusMessage itself; it is not part of the D-Bus signature. It
    // gives the caller's bus name when only a path is sent: "/Tray" from ":1.7" is listed as
    // ":1.7/Tray".
    void RegisterStatusNotifierItem(const QString& serviceOrPath, const QDBusMessage& message)
    {
        // Either a bus name (the item at the usual path) or a path on the caller's connection.
        service = serviceOrPath.startsWith(QLatin1Char('/')) ? message.service() : serviceOrPath;
        if (serviceOrPath.startsWith(QLatin1Char('/')))
            path = serviceOrPath;
        m_items << service + path;
        emit StatusNotifierItemRegistered(service + path);
        say(QStringLiteral("registered %1 %2").arg(service, path));
    }
    void RegisterStatusNotifierHost(const QString&) { }

signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

private:
    QStringList m_items;
};

// One node of the menu tree. The id is what a click is addressed to; the label stays empty when
// the item sends none.
struct MenuItem {
    int id = 0;
    QString label;
    QList<MenuItem> children;
};

// Reading moves a cursor through the argument, so the order must match the wire layout: id,
// properties, then an array of children. Each child is wrapped in a variant that holds another
// undecoded structure, hence the recursion.
MenuItem readItem(const QDBusArgument& arg)
{
    MenuItem item;
    arg.beginStructure();
    QVariantMap properties;
    arg >> item.id >> properties;
    item.label = properties.value(QStringLiteral("label")).toString();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        item.children << readItem(child.variant().value<QDBusArgument>());
    }
    arg.endArray();
    arg.endStructure();
    return item;
}

class Host : public QObject {
public:
    // The watcher is kept by reference and must outlive this object; main declares it first.
    Host(Watcher& watcher) : m_watcher(watcher), m_stdin(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_stdin, &QSocketNotifier::activated, this, [this] { readCommand(); });
    }

private:
    QDBusConnection bus() const { return QDBusConnection::sessionBus(); }

    // Returns an empty path when the call fails or the reply holds no object path; run reports
    // both as "no menu".
    QString menuPath()
    {
        QDBusMessage get = QDBusMessage::createMethodCall(m_watcher.service, m_watcher.path,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
        const QDBusMessage reply = bus().call(get);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return QString();
        return reply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    }

    std::optional<MenuItem> layout(const QString& path)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(m_watcher.service, path, QStringLiteral("com.canonical.dbusmenu"),
                                                          QStringLiteral("GetLayout"));
        // Asks from the root item (0), to any depth (-1), with all properties (empty list).
        get << 0 << -1 << QStringList();
        const QDBusMessage reply = bus().call(get);
        // The reply carries a revision number first and the layout second, so fewer than two
        // arguments cannot be read.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
            return std::nullopt;
        return readItem(reply.arguments().at(1).value<QDBusArgument>());
    }

    void readCommand()
    {
        char buffer[512];
        // Reads the descriptor directly: lines held back in a stdio buffer would not wake the
        // notifier again.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Zero is end of input and a negative value a failed read; either one ends the program.
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        m_pending += QString::fromUtf8(buffer, int(n));
        // One read may bring part of a line or several. "me" followed by "nu\nactivate\n" runs
        // "menu" and then "activate"; an unfinished tail waits in m_pending.
        while (m_pending.contains(QLatin1Char('\n'))) {
            const qsizetype end = m_pending.indexOf(QLatin1Char('\n'));
            const QString line = m_pending.left(end).trimmed();
            m_pending.remove(0, end + 1);
            run(line);
        }
    }

    void callThenSay(const QDBusMessage& message, const QString& done)
    {
        auto* watch = new QDBusPendingCallWatcher(bus().asyncCall(message), this);
        connect(watch, &QDBusPendingCallWatcher::finished, this, [watch, done] {
            say(watch->isError() ? QStringLiteral("error: ") + watch->error().message() : done);
            // Deleted later because this code runs inside the watcher's own signal.
            watch->deleteLater();
        });
    }

    // The order of the checks decides the answer: "activate" works for an item without a menu,
    // while everything after it needs the layout, so even an unknown command prints "error: no
    // menu" if there is none.
    void run(const QString& line)
    {
        if (m_watcher.service.isEmpty()) {
            say(QStringLiteral("error: no item registered"));
            return;
        }
        if (line == QLatin1String("activate")) {
            QDBusMessage activate = QDBusMessage::createMethodCall(
                m_watcher.service, m_watcher.path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
            activate << 0 << 0;
            // Not waited for: while the item handles it, it may ask this host questions.
            callThenSay(activate, QStringLiteral("activated"));
            return;
        }
        const QString path = menuPath();
        const std::optional<MenuItem> root = path.isEmpty() ? std::nullopt : layout(path);
        if (!root) {
            say(QStringLiteral("error: no menu"));
            return;
        }
        if (line == QLatin1String("menu")) {
            QStringList labels;
            for (const MenuItem& item : root->children)
                if (!item.label.isEmpty())
                    labels << item.label;
            say(QStringLiteral("menu: ") + labels.join(QLatin1String(" | ")));
            return;
        }
        if (line.startsWith(QLatin1String("click "))) {
            // Skips the 6 characters of "click ". The line was trimmed before, so a bare "click"
            // does not get here and counts as unknown.
            const QString label = line.mid(6);
            // Only the top level is searched, for an exact match, and the first of several equal
            // labels gets the click.
            for (const MenuItem& item : root->children) {
                if (item.label != label)
                    continue;
                QDBusMessage event = QDBusMessage::createMethodCall(
                    m_watcher.service, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
                // Event takes id, event name, data and timestamp. The data must travel as a D-Bus
                // variant and the timestamp as unsigned, hence the wrapping and the 0u.
                event << item.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
                callThenSay(event, QStringLiteral("clicked ") + label);
                return;
            }
            say(QStringLiteral("error: no item ") + label);
            return;
        }
        say(QStringLiteral("error: unknown command ") + line);
    }

    Watcher& m_watcher;
    QSocketNotifier m_stdin;
    QString m_pending;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        say(QStringLiteral("error: no session bus"));
        return 1;
    }
    Watcher watcher;
    // The object is exported before the name is claimed, so whoever sees the name appear can
    // already call it. If the export fails, the name is not requested.
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                | QDBusConnection::ExportAllProperties)
        || !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        say(QStringLiteral("error: cannot own org.kde.StatusNotifierWatcher: ") + bus.lastError().message());
        return 1;
    }
    Host host(watcher);
    // Printed once the name is owned, so a reader of the output knows that items can register from
    // here on.
    say(QStringLiteral("watching"));
    return app.exec();
}

#include "StatusNotifierWatcher.moc"
