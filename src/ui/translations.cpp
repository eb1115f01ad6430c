#include "ui/translations.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QTranslator>
#include <QTreeView>

namespace ui {

namespace {

// The columns of Qt's file list, in its order.
enum FileColumn { Name, Size, Type, Modified };

// The file list over Qt's file system model, with the texts that Qt takes from the system's
// locale or leaves in English given as the program gives them.
class OfficeFileList : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (!files || role != Qt::DisplayRole || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const QModelIndex file = mapToSource(index);
        switch (index.column()) {
        case Size:
            if (files->isDir(file))
                break;
            return QLocale().formattedDataSize(files->size(file), 1, QLocale::DataSizeTraditionalFormat);
        case Type:
            if (files->isDir(file))
                return QStringLiteral("文件夹");
            break;
        case Modified: {
            const QDateTime modified = files->lastModified(file);
            return modified.isValid() ? QLocale().toString(modified, QStringLiteral("yyyy/M/d HH:mm")) : QString();
        }
        default: break;
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// Arranges each file dialog as it is about to show (before it centres itself on its parent).
class FileDialogRule : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *dialog = qobject_cast<QFileDialog *>(watched))
                localFileDialog(dialog);
        return false;
    }
};

} // namespace

void localFileDialog(QFileDialog *dialog)
{
    static const char *const kDone = "agencyLocalFileDialog";
    auto *list = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!list || dialog->property(kDone).toBool())
        return; // a desktop's own dialog, or arranged already
    dialog->setProperty(kDone, true);
    dialog->setProxyModel(new OfficeFileList(dialog));
    // The name takes the room the other columns leave; they are as wide as what they show.
    QHeaderView *header = list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(Name, QHeaderView::Stretch);
    for (int column : {Size, Type, Modified})
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // The places on the left as wide as their names ("计算机" was cut).
    if (auto *places = dialog->findChild<QWidget *>(QStringLiteral("sidebar")))
        places->setMinimumWidth(std::max(places->minimumWidth(), dialog->fontMetrics().horizontalAdvance(QStringLiteral("计算机")) + 56));
    const QScreen *screen = dialog->screen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize wanted(std::min(880, room.width() * 9 / 10), std::min(560, room.height() * 8 / 10));
    dialog->resize(dialog->size().expandedTo(wanted).boundedTo(room.size()));
}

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
    static QPointer<FileDialogRule> rule; // one per application object
    if (!rule) {
        rule = new FileDialogRule(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(rule);
    }
    return loaded;
}

} // namespace ui
