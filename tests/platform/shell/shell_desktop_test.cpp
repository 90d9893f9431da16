// The shell's progress and notification stand-ins seen from a desktop on a private
// session bus: what the dock and the notification server receive for each call.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/shellapi.h"
#include "platform/shell/shobjidl.h"
#include "platform/win32/codepage.h"
#include "private_bus.h"

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Expected in the launcher's uri and as the notification's icon and desktop entry. The same name
// is spelled out in App() and in the expected launcher path, so they must change together.
const QString kEntry = "shell_desktop_test";  // this program's file name
// No window stands behind this value; the calls need a handle that is not null, and this one also
// serves as part of an icon's identity.
HWND const kWindow = reinterpret_cast<HWND>(0x10);

// argc and argv are static because QCoreApplication keeps referring to them for as long as it
// lives. The object is created on the first call and never deleted.
QCoreApplication* App() {
    static int argc = 1;
    static char name[] = "shell_desktop_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

// Fills a fixed array of the structure with GBK text. N comes from the array's type; at most N - 1
// bytes are copied over the zeros, so a terminator is always left. The cut counts bytes, not
// characters, so a text should fit its array.
template <std::size_t N>
void Put(CHAR (&member)[N], const char* utf8) {
    const std::string gbk = win32::Utf8ToGbk(utf8);
    std::memset(member, 0, N);
    std::memcpy(member, gbk.data(), std::min(gbk.size(), N - 1));
}

// One bus and one listener serve the whole suite, and the listener's events pile up across tests.
// The exact counts below hold because one test alone causes launcher events and one alone causes
// notify and close events; a further test of the same kind would have to count from where the
// earlier one ended.
class DesktopShell : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        App();
        folder_ = new QTemporaryDir();
        // The constructor returns once the listener has reported that it owns the notification
        // name, or after a failure, which shows only in Ready().
        bus_ = new private_bus::SessionBus(folder_->path());
        // Before the first use of the bus in this process, which keeps its connection.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_->Address().toUtf8());
    }
    static void TearDownTestSuite() {
        // The bus goes first: its destructor stops the listener and the daemon, whose socket lies
        // in the folder removed next.
        delete bus_;
        delete folder_;
    }
    void SetUp() override { ASSERT_TRUE(bus_->Ready()) << "no private session bus"; }

    static QTemporaryDir* folder_;
    static private_bus::SessionBus* bus_;
};
QTemporaryDir* DesktopShell::folder_ = nullptr;
private_bus::SessionBus* DesktopShell::bus_ = nullptr;

// One call: SetProgressValue(completed of 40) when `state` is kValue, else
// SetProgressState(state); then what the dock is told, if anything.
constexpr TBPFLAG kValue = 0xFF;
// The last three fields describe the expected signal and are read only when sends is true;
// progress is compared only when visible is true too. For a state step, completed is not used.
struct LauncherStep {
    const char* what;
    TBPFLAG state;
    ULONGLONG completed;
    bool sends;
    bool visible;
    double progress;
    bool urgent;
};

TEST_F(DesktopShell, TaskbarProgressReachesTheLauncherIconOnlyWhenItChanges) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    com::Ptr<ITaskbarList3> taskbar;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ITaskbarList3, taskbar.put_void()));
    ASSERT_EQ(S_OK, taskbar->HrInit());

    // clang-format off
    const LauncherStep steps[] = {
        {"hiding a bar never shown",   TBPF_NOPROGRESS,    0,  false, false, 0,    false},
        {"half way",                   kValue,             20, true,  true,  0.5,  false},
        {"the same again",             kValue,             20, false, false, 0,    false},
        {"past the total",             kValue,             50, true,  true,  1.0,  false},
        {"paused looks the same",      TBPF_PAUSED,        0,  false, false, 0,    false},
        {"a value keeps paused",       kValue,             10, true,  true,  0.25, false},
        {"error asks for attention",   TBPF_ERROR,         0,  true,  true,  0.25, true},
        {"a value keeps the error",    kValue,             20, true,  true,  0.5,  true},
        {"indeterminate shows no bar", TBPF_INDETERMINATE, 0,  true,  false, 0,    false},
        {"a value returns to normal",  kValue,             30, true,  true,  0.75, false},
        {"no progress hides it",       TBPF_NOPROGRESS,    0,  true,  false, 0,    false},
    };
    // clang-format on
    std::vector<const LauncherStep*> sent;
    // The steps share one window and build on each other, so their order matters. With a total of
    // 40, 20 gives 0.5 and 50 is held at 1.0. After the pause, 10 gives 0.25; the error then
    // repeats 0.25 with urgent set, and the next value stays urgent. Only indeterminate gives way
    // to a plain bar when a value follows.
    for (const LauncherStep& step : steps) {
        const HRESULT hr = step.state == kValue
                               ? taskbar->SetProgressValue(kWindow, step.completed, 40)
                               : taskbar->SetProgressState(kWindow, step.state);
        EXPECT_EQ(S_OK, hr) << step.what;
        if (step.sends) sent.push_back(&step);
    }
    // Refused arguments tell the dock nothing.
    EXPECT_EQ(E_INVALIDARG, taskbar->SetProgressValue(nullptr, 1, 2));
    // A total of zero is refused, as no share can be worked out from it.
    EXPECT_EQ(E_INVALIDARG, taskbar->SetProgressValue(kWindow, 1, 0));
    EXPECT_EQ(E_INVALIDARG, taskbar->SetProgressState(nullptr, TBPF_NORMAL));
    // 0x3 sets two state bits at once, which is not a single state.
    EXPECT_EQ(E_INVALIDARG, taskbar->SetProgressState(kWindow, 0x3));

    // Eight of the eleven steps send. The wait ends at eight or more, so the size is then compared
    // exactly to catch a signal too many among those read.
    ASSERT_TRUE(bus_->WaitForCount("launcher", static_cast<int>(sent.size())));
    const QList<QJsonObject> seen = bus_->Events("launcher");
    ASSERT_EQ(seen.size(), static_cast<int>(sent.size()));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const QJsonObject& e = seen[static_cast<int>(i)];
        SCOPED_TRACE(sent[i]->what);
        EXPECT_EQ(e["uri"].toString(), "application://" + kEntry + ".desktop");
        EXPECT_EQ(e["path"].toString(), "/com/canonical/unity/launcherentry/shell_desktop_test");
        EXPECT_EQ(e["visible"].toBool(), sent[i]->visible);
        EXPECT_EQ(e["urgent"].toBool(), sent[i]->urgent);
        // A hidden bar has no meaningful progress; the zeros in the table only fill the column.
        if (sent[i]->visible) {
            EXPECT_DOUBLE_EQ(e["progress"].toDouble(), sent[i]->progress);
        }
    }
    // The interface is released while COM is still initialised, since the pointer would otherwise
    // let go of it only at the end of the scope, after CoUninitialize.
    taskbar.reset();
    CoUninitialize();
}

TEST_F(DesktopShell, BalloonsBecomeNotificationsOfTheDesktopEntry) {
    NOTIFYICONDATA icon;
    icon.hWnd = kWindow;
    icon.uID = 7;
    icon.uFlags = NIF_INFO;
    Put(icon.szInfo, "nothing");
    // NIM_MODIFY needs an icon that NIM_ADD has registered, and this refused call must not produce
    // a notification: the count of three below would be off.
    EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, &icon)) << "not registered yet";

    icon.uFlags = NIF_TIP | NIF_INFO;
    Put(icon.szTip, "Tesvano视频格式转换 2.0.2.137");
    Put(icon.szInfoTitle, "压缩完成");
    // The angle bracket and the ampersand are there to check escaping, because a notification body
    // may be read as markup.
    Put(icon.szInfo, "a<b&c 新文件.avi");
    icon.dwInfoFlags = NIIF_INFO;
    EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &icon));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &icon)) << "registered already";

    // A title that fills its array without a terminator is read to the array's end.
    NOTIFYICONDATA failed = icon;
    // The copy keeps the window and uID 7, so it addresses the same icon. Leaving out NIF_TIP
    // means the tip is not sent again, and the first one must still be used as the application
    // name.
    failed.uFlags = NIF_INFO;
    std::memset(failed.szInfoTitle, 'x', sizeof failed.szInfoTitle);
    Put(failed.szInfo, "格式转换失败!");
    failed.dwInfoFlags = NIIF_ERROR;
    EXPECT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &failed));

    // Another icon, without a tip: the desktop entry names the program.
    NOTIFYICONDATA other;
    other.hWnd = kWindow;
    other.uID = 8;
    other.uFlags = NIF_INFO;
    Put(other.szInfoTitle, "t");
    Put(other.szInfo, "b");
    EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &other));

    ASSERT_TRUE(bus_->WaitForCount("notify", 3));
    const QList<QJsonObject> shown = bus_->Events("notify");
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0]["app"].toString(), QString::fromUtf8("Tesvano视频格式转换 2.0.2.137"));
    EXPECT_EQ(shown[0]["replaces"].toInt(), 0);
    EXPECT_EQ(shown[0]["icon"].toString(), kEntry);
    EXPECT_EQ(shown[0]["desktopEntry"].toString(), kEntry);
    EXPECT_EQ(shown[0]["summary"].toString(), QString::fromUtf8("压缩完成"));
    EXPECT_EQ(shown[0]["body"].toString(), QString::fromUtf8("a&lt;b&amp;c 新文件.avi"));
    // Urgency 1 is normal, for NIIF_INFO, and 2 further down is critical, for NIIF_ERROR. A
    // timeout of -1 leaves the duration to the notification server.
    EXPECT_EQ(shown[0]["urgency"].toInt(), 1);
    EXPECT_EQ(shown[0]["timeout"].toInt(), -1);

    // The listener answers a replacing call with the id it was given, so both events carry the
    // same id.
    EXPECT_EQ(shown[1]["replaces"].toInt(), shown[0]["id"].toInt())
        << "the icon's balloon is replaced";
    EXPECT_EQ(shown[1]["app"].toString(), shown[0]["app"].toString()) << "the tip is kept";
    // The array holds 64 bytes, all of them x, so exactly 64 characters must arrive and nothing
    // from the field after it.
    EXPECT_EQ(shown[1]["summary"].toString(), QString(64, 'x'));
    EXPECT_EQ(shown[1]["body"].toString(), QString::fromUtf8("格式转换失败!"));
    EXPECT_EQ(shown[1]["urgency"].toInt(), 2);

    EXPECT_EQ(shown[2]["app"].toString(), kEntry);
    EXPECT_EQ(shown[2]["replaces"].toInt(), 0);

    // An empty text withdraws the icon's balloon; forgetting the icon leaves the rest.
    icon.uFlags = NIF_INFO;
    // NIF_INFO with an empty text asks for the balloon to be taken away, which reaches the server
    // as a close of the id shared by the first two notifications.
    icon.szInfo[0] = 0;
    EXPECT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &icon));
    ASSERT_TRUE(bus_->WaitForCount("close", 1));
    EXPECT_EQ(bus_->Events("close")[0]["id"].toInt(), shown[1]["id"].toInt());
    // This icon's balloon is already withdrawn and the other icon's is left showing, so neither
    // deletion adds a close event; the count at the end stays at one.
    EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, &icon));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &icon));
    EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, &other));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, nullptr));
    // 0x7 is not one of the messages used here and must be refused.
    EXPECT_FALSE(Shell_NotifyIcon(0x7, &icon));
    EXPECT_EQ(bus_->Events("close").size(), 1);
}

// Without a session bus the calls succeed at once and show nothing. Run in a process of
// its own: the process keeps the first bus connection it makes.
TEST(DesktopShellWithoutBus, CallsSucceedQuietly) {
    // The threadsafe style starts the test program afresh for the child instead of only forking,
    // so the child has no bus connection or application object from the tests before it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The folder is new and empty, so nothing listens at this address.
    const QByteArray missing = "unix:path=" + folder.filePath("no-bus").toUtf8();
    // The child exits with 0 only if each call succeeded and all of them together took under two
    // seconds, so a call that waits for a bus fails the test too. The time is printed for the
    // failure message.
    EXPECT_EXIT(
        {
            qputenv("DBUS_SESSION_BUS_ADDRESS", missing);
            App();
            QElapsedTimer clock;
            clock.start();
            bool ok = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
            com::Ptr<ITaskbarList3> taskbar;
            ok = ok && CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_ITaskbarList3, taskbar.put_void()) == S_OK;
            ok = ok && taskbar->SetProgressValue(kWindow, 1, 2) == S_OK &&
                 taskbar->SetProgressState(kWindow, TBPF_NOPROGRESS) == S_OK;
            NOTIFYICONDATA icon;
            icon.hWnd = kWindow;
            icon.uFlags = NIF_INFO;
            Put(icon.szInfo, "压缩完成");
            ok = ok && Shell_NotifyIcon(NIM_ADD, &icon) && Shell_NotifyIcon(NIM_MODIFY, &icon) &&
                 Shell_NotifyIcon(NIM_DELETE, &icon);
            std::fprintf(stderr, "took %lld ms\n", static_cast<long long>(clock.elapsed()));
            std::exit(ok && clock.elapsed() < 2000 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A bus that takes the connection and never answers (a session bus that hangs, or a
// D-Bus whose own thread could not start, waits the same way): the taskbar object is
// refused at its preparation, the desktop is asked once for the process and not again,
// and every call after that returns at once. Run in a process of its own, as above,
// which ends as a program does, through exit.
TEST(DesktopShellWithoutBus, ABusThatNeverAnswersIsAskedOnceAndLosesOnlyTheNotice) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray socketPath = folder.filePath("silent").toUtf8();
    EXPECT_EXIT(
        {
            const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path - 1);
            if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(listener, 8) != 0)
                std::exit(3);
            std::atomic<int> connections{0};
            std::thread([&] {
                // Takes every connection and says nothing on it.
                while (::accept(listener, nullptr, nullptr) >= 0) ++connections;
            }).detach();
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socketPath);
            App();
            bool ok = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
            com::Ptr<ITaskbarList3> taskbar;
            ok = ok && CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_ITaskbarList3, taskbar.put_void()) == S_OK;
            const bool refused = ok && taskbar->HrInit() == E_FAIL;
            QElapsedTimer clock;
            clock.start();
            ok = ok && taskbar->SetProgressValue(kWindow, 1, 2) == S_OK &&
                 taskbar->SetProgressState(kWindow, TBPF_NOPROGRESS) == S_OK;
            NOTIFYICONDATA icon;
            icon.hWnd = kWindow;
            icon.uFlags = NIF_INFO;
            Put(icon.szInfo, "压缩完成");
            ok = ok && Shell_NotifyIcon(NIM_ADD, &icon) && Shell_NotifyIcon(NIM_DELETE, &icon) &&
                 taskbar->HrInit() == E_FAIL;
            std::fprintf(stderr, "refused %d, %d connections, later calls %lld ms\n", refused,
                         connections.load(), static_cast<long long>(clock.elapsed()));
            // The later calls ask nothing: far less than the bus's own 25 s wait. And the
            // process still ends, though Qt's D-Bus thread waits on the bus for good.
            std::exit(ok && refused && connections.load() == 1 && clock.elapsed() < 5000 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
