#include "ui/rememberedlayout.h"

#include "data/officefile.h"
#include "ui/operatorrole.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace ui::rememberedLayout {

namespace {

QSettings &store()
{
    static QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("agency"),
                              QStringLiteral("layout"));
    // The file names the office's folders: it and its folder are made with the database's
    // permissions before the first write, which then keeps them.
    static const bool prepared = data::prepareOfficeFile(settings.fileName());
    Q_UNUSED(prepared);
    return settings;
}

// The group of the current role: ASCII names keep the file readable by hand.
QString group()
{
    const QString role = operatorRole::role();
    if (role == operatorRole::kOrdinaryUser)
        return QStringLiteral("user");
    if (role.isEmpty())
        return QStringLiteral("nobody");
    return QStringLiteral("administrator");
}

QString keyOf(const QString &key)
{
    return group() + QLatin1Char('/') + key;
}

} // namespace

QVariant value(const QString &key, const QVariant &fallback)
{
    return store().value(keyOf(key), fallback);
}

void setValue(const QString &key, const QVariant &value)
{
    store().setValue(keyOf(key), value);
}

void reset()
{
    store().remove(group());
    store().sync();
}

QString folder(const QString &purpose)
{
    const QString remembered = value(QStringLiteral("folders/") + purpose).toString();
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    return QDir::homePath();
}

void rememberFolder(const QString &purpose, const QString &fileOrFolder)
{
    if (fileOrFolder.isEmpty())
        return;
    const QFileInfo info(fileOrFolder);
    setValue(QStringLiteral("folders/") + purpose, info.isDir() ? info.absoluteFilePath() : info.absolutePath());
}

} // namespace ui::rememberedLayout
