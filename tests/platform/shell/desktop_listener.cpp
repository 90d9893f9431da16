// A stand-in for the desktop on a private session bus, for the tests: it owns
// org.freedesktop.Notifications, answers Notify with increasing ids, and listens for
// the Unity launcher signal. Each call or signal it sees is one JSON object on a line of
// standard output; the first line is {"kind":"ready"} once the name is owned. A line
// "invoke ID KEY" on its standard input presses the button KEY of notification ID, as a
// user does (the ActionInvoked signal). Ends when its standard input closes (the test
// ended, however it ended) or on SIGTERM.
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>

namespace {

void Print(const QJsonObject& event) {
    std::fputs(QJsonDocument(event).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

class Notifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout) {
        const uint id = replacesId ? replacesId : ++lastId_;
        Print({{"kind", "notify"},
               {"id", static_cast<int>(id)},
               {"app", appName},
               {"replaces", static_cast<int>(replacesId)},
               {"icon", appIcon},
               {"summary", summary},
               {"body", body},
               {"actions", QJsonValue::fromVariant(actions)},
               {"desktopEntry", hints.value("desktop-entry").toString()},
               {"urgency", hints.value("urgency").toInt()},
               {"timeout", expireTimeout}});
        return id;
    }
    void CloseNotification(uint id) { Print({{"kind", "close"}, {"id", static_cast<int>(id)}}); }
    QStringList GetCapabilities() { return {"body", "actions"}; }

  private:
    uint lastId_ = 0;
};

class Launcher : public QObject {
    Q_OBJECT

  public slots:
    void Update(const QString& appUri, const QVariantMap& properties, const QDBusMessage& message) {
        Print({{"kind", "launcher"},
               {"path", message.path()},
               {"uri", appUri},
               {"progress", properties.value("progress").toDouble()},
               {"visible", properties.value("progress-visible").toBool()},
               {"urgent", properties.value("urgent").toBool()}});
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Notifications notifications;
    Launcher launcher;
    if (!bus.isConnected() ||
        !bus.registerObject("/org/freedesktop/Notifications", &notifications,
                            QDBusConnection::ExportAllSlots) ||
        !bus.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", &launcher,
                     SLOT(Update(QString, QVariantMap, QDBusMessage))) ||
        !bus.registerService("org.freedesktop.Notifications")) {
        std::fprintf(stderr, "desktop-listener: cannot serve on the session bus\n");
        return 1;
    }
    QSocketNotifier input(0, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, static_cast<int>(n));
        for (int end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
            const QList<QByteArray> words = pending.left(end).split(' ');
            if (words.size() != 3 || words[0] != "invoke") continue;
            QDBusMessage signal = QDBusMessage::createSignal(
                "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
            signal << static_cast<uint>(words[1].toUInt()) << QString::fromUtf8(words[2]);
            bus.send(signal);
            Print({{"kind", "invoked"},
                   {"id", words[1].toInt()},
                   {"key", QString::fromUtf8(words[2])}});
        }
    });
    Print({{"kind", "ready"}});
    return app.exec();
}

#include "desktop_listener.moc"
