// A private session bus for a test, in a folder of the test's own: dbus-daemon --session
// listening on a socket in that folder, and desktop-listener on it standing for the
// desktop (the notification server and a dock). The test points the code under test at
// Address() (DBUS_SESSION_BUS_ADDRESS) and reads what the desktop saw from Events().
#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <cstdlib>
#include <functional>

namespace private_bus {

inline QString ListenerProgram() {
    const char* env = std::getenv("TESVANO_BUILD_DIR");
    return QString::fromUtf8(env && *env ? env : TESVANO_BUILD_DIR_DEFAULT) +
           "/tests/desktop-listener";
}

class SessionBus {
  public:
    explicit SessionBus(const QString& folder)
        : address_("unix:path=" + QDir(folder).filePath("bus")) {
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile",
                                      "--address=" + address_, "--print-address=1"});
        // The daemon prints its address once it listens.
        if (!daemon_.waitForStarted(10000) || !daemon_.waitForReadyRead(10000)) return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", address_);
        listener_.setProcessEnvironment(env);
        listener_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        listener_.start(ListenerProgram(), {});
        ready_ = WaitFor([](const QList<QJsonObject>& events) {
            return !events.isEmpty() && events.first()["kind"] == "ready";
        });
        if (ready_) events_.removeFirst();
    }
    ~SessionBus() {
        for (QProcess* p : {&listener_, &daemon_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) p->kill(), p->waitForFinished();
        }
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool Ready() const { return ready_; }
    QString Address() const { return address_; }

    // What the listener has seen so far, oldest first.
    const QList<QJsonObject>& Events() {
        Read();
        return events_;
    }
    // Events of one kind ("notify", "close", "launcher").
    QList<QJsonObject> Events(const QString& kind) {
        QList<QJsonObject> found;
        for (const QJsonObject& e : Events())
            if (e["kind"] == kind) found.append(e);
        return found;
    }
    // Waits until `done` holds for the events seen, at most `ms` milliseconds.
    bool WaitFor(const std::function<bool(const QList<QJsonObject>&)>& done, int ms = 10000) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            Read();
            if (done(events_)) return true;
            const int left = ms - static_cast<int>(clock.elapsed());
            if (left <= 0 || listener_.state() == QProcess::NotRunning) return false;
            listener_.waitForReadyRead(left);
        }
    }
    // Presses the button `key` of notification `id`, as the user of the desktop does.
    void Invoke(int id, const QString& key) {
        listener_.write(QString("invoke %1 %2\n").arg(id).arg(key).toUtf8());
        listener_.waitForBytesWritten(5000);
    }
    bool WaitForCount(const QString& kind, int count, int ms = 10000) {
        return WaitFor([&](const QList<QJsonObject>&) { return Events(kind).size() >= count; }, ms);
    }

  private:
    void Read() {
        pending_ += listener_.readAllStandardOutput();
        for (int end; (end = pending_.indexOf('\n')) >= 0; pending_.remove(0, end + 1))
            events_.append(QJsonDocument::fromJson(pending_.left(end)).object());
    }

    QString address_;
    QProcess daemon_;
    QProcess listener_;
    QByteArray pending_;
    QList<QJsonObject> events_;
    bool ready_ = false;
};

}  // namespace private_bus
