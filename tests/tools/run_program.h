// Runs a program of the build in a folder of the test's choosing and collects its exit
// status and output, for the tests of tesvano-drive, of the start-up and of the install.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <string>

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

}  // namespace run
