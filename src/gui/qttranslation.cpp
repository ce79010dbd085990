/*
 * Finds Qt's Japanese texts on disk and installs them; the application object must exist first, as
 * it supplies the program's directory and owns the translator.
 */
#include "gui/qttranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace QtTranslation {

QStringList searchDirs()
{
    const QString own = QCoreApplication::applicationDirPath();
    return {own + QStringLiteral("/translations"), own, QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QString install(const QStringList &dirs)
{
    for (const QString &dir : dirs) {
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(QStringLiteral("qtbase_ja"), dir) && QCoreApplication::installTranslator(translator))
            return dir;
        // Only a failed translator is deleted; the installed one must outlive this call.
        delete translator;
    }
    return {};
}

} // namespace QtTranslation
