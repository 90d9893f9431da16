// The program installed as a user installs it, for the tests of the install tree: the
// build's install rules run into a prefix in a folder of the test's own, once per test
// program, and small helpers read what was installed.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "run_program.h"

namespace installed {

using run::BuildDir;

struct Result {
    bool ok = false;  // exited with 0
    QByteArray out;   // its output, then its errors
};
inline Result Run(const QString& program, const QStringList& args) {
    const run::Result r = run::Run(program, args, {});
    return {r.exitCode == 0, r.out + r.err};
}

// The install into <folder>/prefix; Prefix() is empty when it failed (Log() says why).
class Tree {
  public:
    Tree() {
        prefix_ = folder_.filePath("prefix");
        const Result r = Run("cmake", {"--install", BuildDir(), "--prefix", prefix_});
        log_ = r.out;
        if (!r.ok) prefix_.clear();
    }
    QString Prefix() const { return prefix_; }
    QString Path(const QString& relative) const { return prefix_ + "/" + relative; }
    QString Folder() const { return folder_.path(); }
    QByteArray Log() const { return log_; }

  private:
    QTemporaryDir folder_;
    QString prefix_;
    QByteArray log_;
};

// The keys of a desktop entry's [Desktop Entry] group.
inline QMap<QString, QString> DesktopKeys(const QString& file) {
    QFile f(file);
    QMap<QString, QString> keys;
    if (!f.open(QIODevice::ReadOnly)) return keys;
    bool inGroup = false;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith('[')) inGroup = line == "[Desktop Entry]";
        const int eq = line.indexOf('=');
        if (inGroup && eq > 0 && !line.startsWith('#')) keys[line.left(eq)] = line.mid(eq + 1);
    }
    return keys;
}

}  // namespace installed
