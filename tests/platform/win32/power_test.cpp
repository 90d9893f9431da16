// The power calls over the logind backend, against a stand-in for logind's manager
// object on a private bus of the test's own (dbus-daemon): what CanPowerOff answers
// becomes the token's last error, the power-off request reaches the stand-in as
// PowerOff(false), and a system-required power request holds an inhibitor descriptor
// until it is cleared. The backend is made for that bus's address only, so nothing here
// can reach the machine's own logind.
#include "platform/win32/power.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>

#include "platform/win32/last_error.h"

namespace {

using win32::power::Permission;

// logind's manager, as much of it as the backend uses, answering on its own thread.
class FakeManager : public QDBusVirtualObject {
  public:
    std::atomic<int> powerOffCalls{0};
    std::atomic<bool> powerOffInteractive{true};
    std::mutex lock;
    QString canPowerOff = "yes";
    QStringList inhibitArguments;
    int heldEnd = -1;  // our end of the last inhibitor's socket pair

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
        std::lock_guard<std::mutex> g(lock);
        if (m.member() == "CanPowerOff") {
            c.send(m.createReply(canPowerOff));
        } else if (m.member() == "PowerOff") {
            ++powerOffCalls;
            powerOffInteractive = m.arguments().value(0).toBool();
            c.send(m.createReply());
        } else if (m.member() == "Inhibit") {
            inhibitArguments.clear();
            for (const QVariant& a : m.arguments()) inhibitArguments << a.toString();
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return false;
            heldEnd = pair[0];
            QDBusUnixFileDescriptor handed(pair[1]);  // dups it
            ::close(pair[1]);
            c.send(m.createReply(QVariant::fromValue(handed)));
        } else {
            return false;
        }
        return true;
    }
};

class PrivateLogind : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "power_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }

    void SetUp() override {
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address"});
        ASSERT_TRUE(daemon_.waitForStarted(5000)) << "dbus-daemon is not installed";
        ASSERT_TRUE(daemon_.waitForReadyRead(5000));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        ASSERT_FALSE(address_.isEmpty());

        // The stand-in lives on a thread of its own, so the backend's blocking calls
        // from this thread are answered.
        service_.start();
        bool registered = false;
        QMetaObject::invokeMethod(
            &helper_,
            [&] {
                QDBusConnection c = QDBusConnection::connectToBus(address_, "fake-logind");
                registered = c.registerService("org.freedesktop.login1") &&
                             c.registerVirtualObject("/org/freedesktop/login1", &manager_);
            },
            Qt::BlockingQueuedConnection);
        ASSERT_TRUE(registered);
        backend_ = win32::power::MakeLogindBackend(address_.toStdString());
        previous_ = win32::power::SetBackend(backend_);
    }

    void TearDown() override {
        win32::power::SetBackend(previous_);
        backend_.reset();
        QMetaObject::invokeMethod(
            &helper_, [] { QDBusConnection::disconnectFromBus("fake-logind"); },
            Qt::BlockingQueuedConnection);
        service_.quit();
        service_.wait();
        daemon_.kill();
        daemon_.waitForFinished();
        if (manager_.heldEnd >= 0) ::close(manager_.heldEnd);
    }

    // What ShutDownSystem does: token, privilege, last error.
    DWORD PrivilegeError() {
        HANDLE token = nullptr;
        EXPECT_TRUE(
            OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
        TOKEN_PRIVILEGES p{};
        EXPECT_TRUE(LookupPrivilegeValue(nullptr, SE_SHUTDOWN_NAME, &p.Privileges[0].Luid));
        p.PrivilegeCount = 1;
        p.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr));
        const DWORD error = GetLastError();
        EXPECT_TRUE(CloseHandle(token));
        return error;
    }

    // Whether the other end of the inhibitor's descriptor has been closed.
    bool InhibitorReleased() {
        pollfd p{manager_.heldEnd, POLLIN, 0};
        return ::poll(&p, 1, 2000) == 1 && (p.revents & (POLLHUP | POLLIN));
    }

    QProcess daemon_;
    QString address_;
    QThread service_;
    QObject helper_;
    FakeManager manager_;
    std::shared_ptr<win32::power::Backend> backend_, previous_;

  public:
    PrivateLogind() {
        helper_.moveToThread(&service_);
        manager_.moveToThread(&service_);
    }
};

TEST_F(PrivateLogind, CanPowerOffDecidesThePrivilege) {
    const struct {
        const char* answer;
        Permission permission;
        DWORD error;
    } cases[] = {
        {"yes", Permission::Yes, ERROR_SUCCESS},
        // Allowed only after an authentication that a non-interactive power-off never
        // makes: the privilege is not held.
        {"challenge", Permission::Challenge, ERROR_NOT_ALL_ASSIGNED},
        {"no", Permission::No, ERROR_NOT_ALL_ASSIGNED},
        {"na", Permission::NotAvailable, ERROR_NOT_ALL_ASSIGNED},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard<std::mutex> g(manager_.lock);
            manager_.canPowerOff = c.answer;
        }
        EXPECT_TRUE(backend_->Reachable());
        EXPECT_EQ(backend_->CanPowerOff(), c.permission) << c.answer;
        EXPECT_EQ(PrivilegeError(), c.error) << c.answer;
    }
}

TEST_F(PrivateLogind, TheForcedPowerOffIsAskedWithoutInteraction) {
    EXPECT_TRUE(ExitWindowsEx(EWX_SHUTDOWN | EWX_FORCE | EWX_POWEROFF, 0));
    EXPECT_EQ(manager_.powerOffCalls.load(), 1);
    EXPECT_FALSE(manager_.powerOffInteractive.load());
    // A reboot or a log-off is nothing this program asks for.
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, 0));
    EXPECT_FALSE(ExitWindowsEx(EWX_LOGOFF, 0));
    EXPECT_EQ(manager_.powerOffCalls.load(), 1);
}

TEST_F(PrivateLogind, ASystemRequiredRequestHoldsAnInhibitorUntilCleared) {
    HANDLE request = PowerCreateRequest("\xd7\xaa\xbb\xbb\xca\xd3\xc6\xb5");  // 转换视频, GBK
    ASSERT_TRUE(PowerSetRequest(request, PowerRequestSystemRequired));
    {
        std::lock_guard<std::mutex> g(manager_.lock);
        ASSERT_EQ(manager_.inhibitArguments.size(), 4);
        EXPECT_EQ(manager_.inhibitArguments[0], "sleep:idle");
        EXPECT_FALSE(manager_.inhibitArguments[1].isEmpty());
        EXPECT_EQ(manager_.inhibitArguments[2], QString::fromUtf8("转换视频"));
        EXPECT_EQ(manager_.inhibitArguments[3], "block");
    }
    pollfd held{manager_.heldEnd, POLLIN, 0};
    EXPECT_EQ(::poll(&held, 1, 100), 0) << "the lock was let go while set";
    EXPECT_TRUE(PowerClearRequest(request, PowerRequestSystemRequired));
    EXPECT_TRUE(InhibitorReleased());
    EXPECT_TRUE(CloseHandle(request));
    EXPECT_FALSE(CloseHandle(request));
}

TEST(PowerWithoutBackend, NothingCanPowerOffAndNothingIsHeld) {
    auto previous = win32::power::SetBackend(nullptr);
    HANDLE token = nullptr;
    EXPECT_FALSE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(ExitWindowsEx(EWX_SHUTDOWN | EWX_POWEROFF, 0));
    HANDLE request = PowerCreateRequest("x");
    EXPECT_FALSE(PowerSetRequest(request, PowerRequestSystemRequired));
    EXPECT_TRUE(CloseHandle(request));
    OSVERSIONINFOA wrongSize{};
    EXPECT_FALSE(GetVersionEx(&wrongSize));
    win32::power::SetBackend(previous);
}

}  // namespace

// A bus that takes the connection and never answers (a system bus that hangs, or a
// D-Bus whose own thread could not start, waits the same way): the backend gives up on
// it after its bound, asks once for its life, and a run's inhibitor and the power-off
// are refused instead of holding the window's thread.
TEST(PowerOverASilentBus, IsAskedOnceAndNeverHoldsTheCaller) {
    static int argc = 1;
    static char name[] = "power_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string socketPath = folder.filePath("silent").toStdString();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    std::atomic<int> connections{0};
    std::thread([&connections, listener] {
        // Takes every connection and says nothing on it.
        while (::accept(listener, nullptr, nullptr) >= 0) ++connections;
    }).detach();

    auto backend = win32::power::MakeLogindBackend("unix:path=" + socketPath);
    auto asked = std::async(std::launch::async, [&] {
        return std::make_tuple(backend->Reachable(), backend->CanPowerOff(),
                               backend->Inhibit("sleep:idle", "tesvano", "x", "block"),
                               backend->PowerOff());
    });
    ASSERT_EQ(asked.wait_for(std::chrono::minutes(2)), std::future_status::ready)
        << "the backend waits on a bus that never answers";
    const auto [reachable, permission, inhibitor, poweredOff] = asked.get();
    EXPECT_FALSE(reachable);
    EXPECT_EQ(permission, Permission::NotAvailable);
    EXPECT_EQ(inhibitor, 0);
    EXPECT_FALSE(poweredOff);
    EXPECT_EQ(connections.load(), 1) << "the bus is reached once for the backend's life";
}
