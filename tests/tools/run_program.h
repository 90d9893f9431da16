// Runs a program of the build in a folder of the test's choosing and collects its exit
// status and output, for the tests of tesvano-drive, of the start-up and of the install.
#pragma once

#include <QByteArray>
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

// The test's own environment with `variables` added.
inline QProcessEnvironment Environment(
    const std::vector<std::pair<std::string, std::string>>& variables) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : variables)
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    return env;
}

// Waits for the started program `p` to end and collects what it left. Generous: the
// program ends by itself; the bound only keeps a broken one from hanging the test run.
inline Result Finish(QProcess& p) {
    Result r;
    r.finished = p.waitForFinished(120000);
    if (!r.finished) p.kill(), p.waitForFinished();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// `env` is the program's whole environment (the test's own unless given).
inline Result Run(const QString& program, const QStringList& args, const QString& folder,
                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    if (!folder.isEmpty()) p.setWorkingDirectory(folder);
    p.start(program, args);
    return Finish(p);
}

// A program of the build started and left running while the test goes on; ended by the
// test's end at the latest. `environment` is added to the test's own.
class Started {
  public:
    Started(const QString& program, const QStringList& args, const QString& folder,
            const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        process_.setProcessEnvironment(Environment(environment));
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
    Result Finish() { return run::Finish(process_); }

  private:
    QProcess process_;
};

}  // namespace run
