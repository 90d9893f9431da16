// Runs a program of the build in a folder of the test's choosing and collects its exit
// status and output, for the tests of tesvano-drive, of the start-up and of the install.
#pragma once

#include <signal.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace run {

inline QString BuildDir() {
    const char* env = std::getenv("TESVANO_BUILD_DIR");
    return QString::fromUtf8(env && *env ? env : TESVANO_BUILD_DIR_DEFAULT);
}

struct Result {
    int exitCode = -1;
    bool finished = false;
    QByteArray out, err;
};

// `env` is the program's whole environment (the test's own unless given).
inline Result Run(const QString& program, const QStringList& args, const QString& folder,
                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    if (!folder.isEmpty()) p.setWorkingDirectory(folder);
    p.start(program, args);
    Result r;
    // Generous: the program ends by itself; the bound only keeps a broken one from
    // hanging the test run.
    r.finished = p.waitForFinished(120000);
    if (!r.finished) p.kill(), p.waitForFinished();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A program of the build started and left running while the test goes on; ended by the
// test's end at the latest. `environment` is added to the test's own.
class Started {
  public:
    Started(const QString& program, const QStringList& args, const QString& folder,
            const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : environment)
            env.insert(QString::fromStdString(name), QString::fromStdString(value));
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(folder);
        process_.start(program, args);
        process_.waitForStarted();
    }
    ~Started() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    bool Running() const { return process_.state() == QProcess::Running; }
    // Whether the program still runs, looking a millisecond for its end.
    bool StillRunning() { return Running() && !process_.waitForFinished(1); }
    // Holds the program where it is (its conversion included) and lets it go on, so
    // that what the test does in between happens during the run whatever the speed.
    bool Pause() { return ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP) == 0; }
    bool Resume() { return ::kill(static_cast<pid_t>(process_.processId()), SIGCONT) == 0; }
    // Waits for `file` to exist while the program runs; false when it ended first.
    bool WaitForFile(const QString& file) {
        while (!QFile::exists(file))
            if (!Running() || process_.waitForFinished(5)) return QFile::exists(file);
        return true;
    }
    Result Finish() {
        Result r;
        // Bounded only so that a hang fails the test instead of holding up the run.
        r.finished = process_.waitForFinished(120000);
        if (!r.finished) process_.kill(), process_.waitForFinished();
        r.exitCode = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        r.out = process_.readAllStandardOutput();
        r.err = process_.readAllStandardError();
        return r;
    }

  private:
    QProcess process_;
};

}  // namespace run
