// The power backend on systemd-logind: org.freedesktop.login1.Manager on the system bus
// (or a bus named by address), through Qt D-Bus. Calls block for at most a few seconds;
// a bus or service that is not there makes every answer "not reachable / not available".
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <chrono>
#include <map>
#include <optional>
#include <string_view>

#include "platform/win32/bus_reach.h"
#include "platform/win32/log.h"
#include "platform/win32/power.h"

namespace win32::power {
namespace {

constexpr int kCallTimeoutMs = 5000;
constexpr std::chrono::milliseconds kReachBound{5000};
const char kService[] = "org.freedesktop.login1";
const char kPath[] = "/org/freedesktop/login1";
const char kManager[] = "org.freedesktop.login1.Manager";

class LogindBackend : public Backend {
  public:
    explicit LogindBackend(std::string busAddress) : address_(std::move(busAddress)) {}

    ~LogindBackend() override {
        for (auto& [key, fd] : locks_) ::close(fd);
        if (!privateName_.isEmpty()) QDBusConnection::disconnectFromBus(privateName_);
    }

    bool Reachable() override { return Bus() != nullptr; }

    Permission CanPowerOff() override {
        if (!Bus()) {
            NoBus();
            return Permission::NotAvailable;
        }
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kManager, "CanPowerOff");
        QDBusReply<QString> reply = Bus()->call(call, QDBus::Block, kCallTimeoutMs);
        if (!reply.isValid()) {
            Refused("CanPowerOff", reply.error());
            return Permission::NotAvailable;
        }
        const QString answer = reply.value();
        log::Note(log::Category::Power, "logind CanPowerOff: %s", answer.toUtf8().constData());
        if (answer == "yes") return Permission::Yes;
        if (answer == "challenge") return Permission::Challenge;
        if (answer == "no") return Permission::No;
        return Permission::NotAvailable;
    }

    bool PowerOff() override {
        if (!Bus()) {
            NoBus();
            return false;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, "PowerOff");
        call << false;  // not interactive
        QDBusMessage reply = Bus()->call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            Refused("PowerOff", QDBusError(reply));
            return false;
        }
        log::Note(log::Category::Power, "logind PowerOff accepted");
        return true;
    }

    int Inhibit(const std::string& what, const std::string& who, const std::string& why,
                const std::string& mode) override {
        if (!Bus()) return 0;
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, "Inhibit");
        call << QString::fromStdString(what) << QString::fromStdString(who)
             << QString::fromUtf8(why.c_str()) << QString::fromStdString(mode);
        QDBusReply<QDBusUnixFileDescriptor> reply = Bus()->call(call, QDBus::Block, kCallTimeoutMs);
        if (!reply.isValid() || !reply.value().isValid()) {
            Refused("Inhibit", reply.error());
            return 0;
        }
        // The lock lasts as long as a descriptor of it is open.
        const int fd = ::dup(reply.value().fileDescriptor());
        if (fd < 0) return 0;
        const int key = ++lastKey_;
        locks_[key] = fd;
        return key;
    }

    void Release(int key) override {
        auto it = locks_.find(key);
        if (it == locks_.end()) return;
        ::close(it->second);
        // The entry must go together with the descriptor, or the destructor would close the same
        // number again.
        locks_.erase(it);
    }

  private:
    void NoBus() {
        log::Error(log::Category::Power, "no %s%s", address_.empty() ? "system bus" : "bus at ",
                   address_.c_str());
    }
    // An inhibitor that cannot be had only leaves the machine free to sleep.
    static void Refused(const char* method, const QDBusError& error) {
        const bool inhibit = std::string_view(method) == "Inhibit";
        log::Write(log::Category::Power, inhibit ? log::Level::Warning : log::Level::Error,
                   "logind %s failed: %s: %s", method, error.name().toUtf8().constData(),
                   error.message().toUtf8().constData());
    }

    // Connected on first use, inside the running application (Qt D-Bus wants one), on a
    // thread of ours waited for a few seconds (win32/bus_reach.h): a bus that never
    // answers costs a run its inhibitor and the power-off, never the window. Null once
    // that failed; the first answer holds for the backend's life.
    QDBusConnection* Bus() {
        if (tried_) return connection_ ? &*connection_ : nullptr;
        tried_ = true;
        static int serial = 0;
        const QString name = QString("tesvano-power-%1").arg(++serial);
        const QString address = QString::fromStdString(address_);
        const bool connected = dbus::ReachWithin(
            [address, name] {
                return (address.isEmpty() ? QDBusConnection::systemBus()
                                          : QDBusConnection::connectToBus(address, name))
                    .isConnected();
            },
            kReachBound, address_.empty() ? "the system bus" : "the power backend's bus");
        if (!connected) return nullptr;
        connection_.emplace(address.isEmpty() ? QDBusConnection::systemBus()
                                              : QDBusConnection(name));
        if (!address.isEmpty()) privateName_ = name;
        return &*connection_;
    }

    std::string address_;
    std::optional<QDBusConnection> connection_;
    QString privateName_;  // the private connection's name, to let it go
    bool tried_ = false;
    std::map<int, int> locks_;
    int lastKey_ = 0;
};

}  // namespace

std::shared_ptr<Backend> MakeLogindBackend(const std::string& busAddress) {
    return std::make_shared<LogindBackend>(busAddress);
}

}  // namespace win32::power
