#include "ui/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace ui {

QStringList loadQtTranslations()
{
    static QStringList loaded;
    if (!loaded.isEmpty() || !QCoreApplication::instance())
        return loaded;
    const QDir folder(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // The catalogues of the Qt modules whose texts the program shows; missing ones are passed over.
    for (const char *module : {"qtbase", "qtcharts"}) {
        const QString file = folder.filePath(QString::fromLatin1(module) + QStringLiteral("_zh_CN.qm"));
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(file) && QCoreApplication::installTranslator(translator)) {
            loaded << file;
        } else {
            delete translator;
        }
    }
    return loaded;
}

} // namespace ui
