// Qt's own texts in the desktop's language: the file dialogs, the standard buttons of the
// boxes Qt draws and the edit fields' menus come from Qt, which speaks English unless its
// translations for the system's locale are loaded. The system's own texts are fixed
// Chinese byte strings and do not go through Qt's translation, so they stay as they are
// whatever the locale.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include "platform/mfc/internal.h"

namespace mfc::detail {

void InstallPlatformTranslations() {
    // Owned by the application: a later application object gets its own.
    static QPointer<QTranslator> translator;
    if (translator || !QCoreApplication::instance()) return;
    const QLocale locale = QLocale::system();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* loaded = new QTranslator(QCoreApplication::instance());
    // "qt" is the catalogue that gathers Qt's modules (qtbase, qtmultimedia ...).
    if (loaded->load(locale, QStringLiteral("qt"), QStringLiteral("_"), folder)) {
        QCoreApplication::installTranslator(loaded);
        translator = loaded;
    } else {
        delete loaded;
        if (locale.language() != QLocale::English && locale.language() != QLocale::C)
            qWarning("no translation of Qt's texts for %s in %s; its dialogs stay in English",
                     qUtf8Printable(locale.name()), qUtf8Printable(folder));
    }
    // A translation for a right-to-left language would mirror every window; the
    // program's windows are laid out from their templates, left to right.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

}  // namespace mfc::detail
