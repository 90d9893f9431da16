// The launcher signal and the notification calls over Qt D-Bus.
#include "platform/shell/desktop_bus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/win32/bus_reach.h"
#include "platform/win32/log.h"

namespace shell::bus {
namespace {

constexpr int kNotifyTimeoutMs = 1000;

constexpr auto kReachTimeout = std::chrono::seconds(5);

// Qt's session connection, reached once for the process (see Reach) and kept, as the
// desktop's session is; nullopt without an application object, which D-Bus needs for
// its thread, or without a bus that answered.
std::optional<QDBusConnection> SessionBus() {
    if (!QCoreApplication::instance() || !Reach()) return std::nullopt;
    return QDBusConnection::sessionBus();
}

QString EntryName() {
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget())
        .completeBaseName();
}

// The object path of the launcher signal: the docks read the signal from any path; one
// per entry keeps programs apart on a bus monitor.
QString LauncherPath(const QString& entry) {
    QString path = QStringLiteral("/com/canonical/unity/launcherentry/");
    for (QChar c : entry) path += (c.isLetterOrNumber() && c.unicode() < 128) ? c : QChar('_');
    return path;
}

// The notification's buttons as the desktop's Notify call takes them: key, label, key, label.
QStringList Actions(const Notice& notice) {
    QStringList list;
    for (const auto& [key, label] : notice.actions)
        list << QString::fromStdString(key) << QString::fromStdString(label);
    return list;
}

// Hears the notification server's signals and hands them to the listener.
class NoticeSignals : public QObject {
    Q_OBJECT

  public:
    NoticeListener listener;

  public slots:
    void ActionInvoked(uint id, const QString& key) {
        if (listener) listener(id, key.toStdString());
    }
    void NotificationClosed(uint id, uint /*reason*/) {
        if (listener) listener(id, std::string());
    }
};

}  // namespace

bool Reach() {
    // The answer of the first reach, for the process's life.
    static std::optional<bool> reached;
    if (reached) return *reached;
    reached = false;
    if (!QCoreApplication::instance()) return false;
    reached = win32::dbus::ReachWithin([] { return QDBusConnection::sessionBus().isConnected(); },
                                       kReachTimeout, "the session bus");
    if (!*reached)
        win32::log::Warning(win32::log::Category::Power,
                            "no session bus: the desktop is not told of the conversion");
    return *reached;
}

void ListenToNotices(NoticeListener listener) {
    static NoticeSignals* heard = nullptr;
    if (!heard) {
        auto bus = SessionBus();
        if (!bus) return;
        heard = new NoticeSignals();
        const QString service = QStringLiteral("org.freedesktop.Notifications");
        const QString path = QStringLiteral("/org/freedesktop/Notifications");
        bus->connect(service, path, service, QStringLiteral("ActionInvoked"), heard,
                     SLOT(ActionInvoked(uint, QString)));
        bus->connect(service, path, service, QStringLiteral("NotificationClosed"), heard,
                     SLOT(NotificationClosed(uint, uint)));
    }
    heard->listener = std::move(listener);
}

std::string DesktopEntry() {
    return EntryName().toStdString();
}

void ShowLauncherProgress(const LauncherProgress& progress) {
    static LauncherProgress shown;  // what the dock was last told: at first, no bar
    const bool same = progress.visible == shown.visible && progress.urgent == shown.urgent &&
                      (!progress.visible || std::fabs(progress.value - shown.value) < 1e-3);
    if (same) return;
    auto bus = SessionBus();
    if (!bus) return;
    const QString entry = EntryName();
    QDBusMessage signal = QDBusMessage::createSignal(
        LauncherPath(entry), QStringLiteral("com.canonical.Unity.LauncherEntry"),
        QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), progress.value);
    properties.insert(QStringLiteral("progress-visible"), progress.visible);
    properties.insert(QStringLiteral("urgent"), progress.urgent);
    signal << QStringLiteral("application://%1.desktop").arg(entry) << properties;
    if (bus->send(signal)) shown = progress;
}

std::uint32_t Notify(const Notice& notice, std::uint32_t replaces) {
    auto bus = SessionBus();
    if (!bus) return 0;
    const QString entry = EntryName();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), entry);
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(notice.error ? 2 : 1));
    const QString appName = notice.appName.empty() ? entry : QString::fromStdString(notice.appName);
    // A file name may hold '<' or '&'; servers that read markup in the body must not see
    // them as markup.
    call << appName << static_cast<uint>(replaces) << entry << QString::fromStdString(notice.title)
         << QString::fromStdString(notice.body).toHtmlEscaped() << Actions(notice) << hints
         << static_cast<int>(-1);
    const QDBusMessage reply = bus->call(call, QDBus::Block, kNotifyTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
    return reply.arguments().first().toUInt();
}

void CloseNotification(std::uint32_t id) {
    auto bus = SessionBus();
    if (!bus || id == 0) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("CloseNotification"));
    call << static_cast<uint>(id);
    bus->send(call);
}

}  // namespace shell::bus

#include "desktop_bus.moc"
