/*
 * Shows a listing's photos as a row of thumbnails and lets an operator with the right to do so
 * add, remove, reorder and mark them. Buttons, context menu and keys all end in the same five
 * actions, whose slots call the photo store and then showPhotos to read everything anew. Row i of
 * the list stands for m_photos[i], and both are refilled together there. updateButtons derives
 * what is enabled from the listing, the current row and the operator's rights, while the changing
 * slots test the rights again for themselves. Files dropped on the strip join the add command at
 * addFiles.
 */
#include "listings/photostrip.h"

#include "listings/photoviewer.h"
#include "ui/accessibility.h"
#include "ui/rememberedlayout.h"
#include "ui/messages.h"
#include "ui/operatorrole.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

namespace listings {

namespace {

constexpr int kIconWidth = 104, kIconHeight = 78;

// The key under which the last folder is remembered; the dialog reads it and onAddClicked writes
// it, so the two must use the same one.
const QString kFolderPurpose = QStringLiteral("photos");

// The thumbnail on a tile of the list's icon size; the cover framed and marked.
QPixmap tile(const QImage &thumbnail, bool cover)
{
    QPixmap pixmap(kIconWidth, kIconHeight);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Without a thumbnail the tile stays transparent but keeps its size, so the row of items does
    // not shift.
    if (!thumbnail.isNull()) {
        // The 6 pixels leave 3 on each side, room for the cover's frame. A 160×120 thumbnail
        // becomes 96×72 and is placed at 4, 3.
        const QSize size = thumbnail.size().scaled(kIconWidth - 6, kIconHeight - 6, Qt::KeepAspectRatio);
        const QRect place((kIconWidth - size.width()) / 2, (kIconHeight - size.height()) / 2, size.width(), size.height());
        p.drawImage(place, thumbnail);
        if (cover) {
            p.setPen(QPen(QColor(0xe0, 0x8a, 0x00), 3));
            p.drawRect(place.adjusted(-1, -1, 1, 1));
            const QRect badge(place.left(), place.top(), 32, 16);
            p.fillRect(badge, QColor(0xe0, 0x8a, 0x00));
            p.setPen(Qt::white);
            QFont f = p.font();
            f.setBold(true);
            p.setFont(f);
            p.drawText(badge, Qt::AlignCenter, QStringLiteral("封面"));
        }
    }
    return pixmap;
}

// Links that are not local files are left out, so something dragged from a web page may give an
// empty list, which both drag handlers refuse.
QStringList localFiles(const QMimeData *mime)
{
    QStringList files;
    if (mime)
        for (const QUrl &url : mime->urls())
            if (url.isLocalFile())
                files << url.toLocalFile();
    return files;
}

QStringList askFilesByDialog(QWidget *parent)
{
    QFileDialog dialog(parent, QStringLiteral("添加照片"), ui::rememberedLayout::folder(kFolderPurpose),
                       QStringLiteral("照片 (*.jpg *.jpeg *.png *.bmp *.gif);;所有文件 (*)"));
    dialog.setObjectName(QStringLiteral("photoFileDialog"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace

PhotoStrip::PhotoStrip(const QString &connectionName, QWidget *parent) : QWidget(parent), m_connection(connectionName)
{
    setObjectName(QStringLiteral("photoStrip"));
    setAcceptDrops(true);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("photoList"));
    m_list->setAccessibleName(QStringLiteral("房源照片"));
    m_list->setViewMode(QListView::IconMode);
    m_list->setFlow(QListView::LeftToRight);
    m_list->setWrapping(false);
    m_list->setMovement(QListView::Static);
    m_list->setIconSize(QSize(kIconWidth, kIconHeight));
    m_list->setSpacing(4);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setDragDropMode(QAbstractItemView::NoDragDrop);
    // The list takes no drops itself, so files dragged over it reach the strip around it.
    m_list->setAcceptDrops(false);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One row of tiles: the icon, a line of text in the list's own font and 24 pixels more, so a
    // larger font does not cut off the numbers.
    m_list->setFixedHeight(kIconHeight + m_list->fontMetrics().height() + 24);
    m_list->setFocusPolicy(Qt::StrongFocus);
    // Lets eventFilter see the list's keys before the list uses them to move its selection.
    m_list->installEventFilter(this);
    connect(m_list, &QListWidget::currentRowChanged, this, &PhotoStrip::updateButtons);
    connect(m_list, &QListWidget::itemActivated, this, &PhotoStrip::openViewer);

    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("photoCaption"));
    auto *heading = new QLabel(QStringLiteral("房源照片："), this);
    heading->setBuddy(m_list);

    // The entry panel's letters are all taken by its own captions, so the strip's commands are
    // small picture buttons, and by keyboard the list's own: its context menu (the menu key),
    // each command there with a letter of that menu, and the keys named in each tip.
    struct Command {
        // References to the strip's members: the loop below creates each button and action
        // straight into them, so they are not valid until it has run.
        QPushButton *&button;
        QAction *&action;
        const char *name;
        const char16_t *symbol;
        const char16_t *caption;
        QKeySequence keys;
    };
    const Command commands[] = {
        {m_addButton, m_addAction, "addPhoto", u"＋", u"添加照片(&A)…", QKeySequence(Qt::Key_Insert)},
        {m_removeButton, m_removeAction, "removePhoto", u"－", u"删除照片(&D)", QKeySequence(Qt::Key_Delete)},
        {m_coverButton, m_coverAction, "cover", u"★", u"设为封面(&C)", QKeySequence()},
        {m_leftButton, m_leftAction, "moveLeft", u"◀", u"左移(&L)", QKeySequence(Qt::CTRL | Qt::Key_Left)},
        {m_rightButton, m_rightAction, "moveRight", u"▶", u"右移(&R)", QKeySequence(Qt::CTRL | Qt::Key_Right)},
    };
    for (const Command &c : commands) {
        const QString caption = QString::fromUtf16(c.caption);
        c.button = new QPushButton(QString::fromUtf16(c.symbol), this);
        c.button->setObjectName(QString::fromLatin1(c.name) + QStringLiteral("Button"));
        const QString spoken = ui::accessibleText(caption);
        c.button->setAccessibleName(spoken);
        c.button->setToolTip(c.keys.isEmpty() ? spoken
                                              : QStringLiteral("%1（%2）").arg(spoken, c.keys.toString(QKeySequence::NativeText)));
        c.button->setFocusPolicy(Qt::ClickFocus); // Tab goes to the list; the commands have their keys there
        // In a dialog push buttons are auto-default, and Return pressed in another field could set
        // one off.
        c.button->setAutoDefault(false);
        c.action = new QAction(caption, m_list);
        c.action->setObjectName(QString::fromLatin1(c.name) + QStringLiteral("Action"));
        c.action->setShortcut(c.keys);
        // Works only while the list itself has the focus, so Delete or Insert pressed in an entry
        // field stays with that field.
        c.action->setShortcutContext(Qt::WidgetShortcut);
        m_list->addAction(c.action);
        // The button merely triggers its action. The slots are connected to the actions alone, so
        // each way of giving a command runs one piece of code, and once.
        connect(c.button, &QPushButton::clicked, c.action, &QAction::trigger);
    }
    m_list->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(m_addAction, &QAction::triggered, this, &PhotoStrip::onAddClicked);
    connect(m_removeAction, &QAction::triggered, this, &PhotoStrip::onRemoveClicked);
    connect(m_leftAction, &QAction::triggered, this, [this] { onMove(-1); });
    connect(m_rightAction, &QAction::triggered, this, [this] { onMove(1); });
    connect(m_coverAction, &QAction::triggered, this, &PhotoStrip::onCoverClicked);

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(heading);
    buttons->addWidget(m_caption);
    buttons->addStretch();
    auto *row1 = new QHBoxLayout;
    row1->addWidget(m_addButton);
    row1->addWidget(m_removeButton);
    row1->addWidget(m_coverButton);
    auto *row2 = new QHBoxLayout;
    row2->addWidget(m_leftButton);
    row2->addWidget(m_rightButton);
    row2->addStretch();
    buttons->addLayout(row1);
    buttons->addLayout(row2);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    // Comes after the loop, since updateButtons touches all five buttons and actions.
    applyOperatorRights();
    updateButtons();
}

void PhotoStrip::setListing(qint64 listing)
{
    // The same listing again is not read again, and the chosen photo stays chosen; refresh() is
    // for reading anew. 0 stands for no listing.
    if (listing == m_listing && (listing != 0 || m_photos.isEmpty()))
        return;
    m_listing = listing;
    showPhotos(0);
}

void PhotoStrip::refresh()
{
    // The id is taken before the list is refilled; the row number alone could point to another
    // photo afterwards.
    showPhotos(currentPhoto());
}

// Refills m_photos and the list together and selects `keepPhoto`. If that photo is not there, or 0
// is passed, the first one is selected.
void PhotoStrip::showPhotos(qint64 keepPhoto)
{
    const bool hadPhotos = !m_photos.isEmpty();
    m_photos.clear();
    QList<QImage> thumbnails;
    // m_photos was emptied above, so a reading that throws leaves no photos of the former listing
    // under the new number.
    if (m_listing > 0)
        ui::guarded(this, [&] { m_photos = photos::photosOf(m_connection, m_listing, &thumbnails); });
    // Filling the list would otherwise call updateButtons for rows that do not match m_photos yet.
    // The signal is lost for the final row too, hence the call at the end.
    const QSignalBlocker quiet(m_list);
    if (hadPhotos)
        m_list->clear();
    int current = m_photos.isEmpty() ? -1 : 0;
    for (qsizetype i = 0; i < m_photos.size(); ++i) {
        const photos::Photo &p = m_photos[i];
        // value(i) gives a null image if there is no thumbnail at i, which tile() draws as an
        // empty one.
        auto *item = new QListWidgetItem(QIcon(tile(thumbnails.value(i), p.cover)), QString::number(p.position), m_list);
        // Kilobytes are rounded up: 1500 bytes show as 2 KB, and a tiny picture as 1 KB, not 0.
        item->setToolTip(QStringLiteral("%1\n%2×%3 像素，%4 KB").arg(p.fileName).arg(p.width).arg(p.height).arg((p.bytes + 1023) / 1024));
        item->setData(Qt::AccessibleTextRole, QStringLiteral("%1 %2%3").arg(p.position).arg(p.fileName, p.cover ? QStringLiteral("（封面）") : QString()));
        if (p.id == keepPhoto)
            current = int(i);
    }
    if (current >= 0)
        m_list->setCurrentRow(current);
    const QString caption = m_listing <= 0     ? QStringLiteral("（未选房源）")
                            : m_photos.isEmpty() ? QStringLiteral("房源 %1 还没有照片").arg(m_listing)
                                                 : QStringLiteral("房源 %1，%2 张照片").arg(m_listing).arg(m_photos.size());
    if (caption != m_caption->text())
        m_caption->setText(caption);
    updateButtons();
}

// 0 means no photo is chosen. The row is checked against m_photos as well as against -1, because
// callers use the result without checks of their own.
qint64 PhotoStrip::currentPhoto() const
{
    const int row = m_list->currentRow();
    return row >= 0 && row < m_photos.size() ? m_photos[row].id : 0;
}

// Asked at each use and not stored, so a change of operator takes effect at the next command.
bool PhotoStrip::mayChange() const
{
    return !ui::operatorRole::isOrdinaryUser();
}

void PhotoStrip::applyOperatorRights()
{
    updateButtons();
}

void PhotoStrip::showEvent(QShowEvent *event)
{
    updateButtons(); // the operator may have been switched since
    QWidget::showEvent(event);
}

// Sets button and action alike, so a command's key and menu entry are off whenever its button is.
void PhotoStrip::updateButtons()
{
    const bool may = mayChange();
    const int row = m_list->currentRow();
    const bool photo = row >= 0 && row < m_photos.size();
    const auto enable = [](QPushButton *button, QAction *action, bool on) {
        button->setEnabled(on);
        action->setEnabled(on);
    };
    enable(m_addButton, m_addAction, may && m_listing > 0);
    enable(m_removeButton, m_removeAction, may && photo);
    enable(m_leftButton, m_leftAction, may && photo && row > 0);
    // With 3 photos the last row is 2, and 2 + 1 < 3 is false, so moving right is off there.
    enable(m_rightButton, m_rightAction, may && photo && row + 1 < m_photos.size());
    // `photo` is tested first, which keeps m_photos[row] from being read at row -1.
    enable(m_coverButton, m_coverAction, may && photo && !m_photos[row].cover);
}

void PhotoStrip::onAddClicked()
{
    if (!mayChange() || m_listing <= 0)
        return;
    // askFiles, when set, takes the place of the file dialog; an empty answer from either ends the
    // command.
    const QStringList files = askFiles ? askFiles(this) : askFilesByDialog(this);
    if (files.isEmpty())
        return;
    ui::rememberedLayout::rememberFolder(kFolderPurpose, files.first());
    addFiles(files);
}

void PhotoStrip::addFiles(const QStringList &files)
{
    if (!mayChange() || m_listing <= 0 || files.isEmpty())
        return;
    ui::guarded(this, [&] {
        std::unique_ptr<QProgressDialog> progress;
        // A single file gets no progress window, and the callback below then simply lets the
        // reading go on.
        if (files.size() > 1) {
            progress = std::make_unique<QProgressDialog>(QStringLiteral("正在读入照片…"), QStringLiteral("取消"), 0, int(files.size()), this);
            progress->setObjectName(QStringLiteral("photoProgress"));
            progress->setWindowTitle(QStringLiteral("添加照片"));
            progress->setWindowModality(Qt::WindowModal);
            // Milliseconds: a batch that is expected to finish sooner shows no window at all.
            progress->setMinimumDuration(300);
        }
        const QList<photos::Photo> added = photos::addPhotos(m_connection, m_listing, files, [&](int done) {
            if (!progress)
                return true;
            // For a window-modal dialog setValue also processes events, which is how a click on
            // cancel gets through during the loop. wasCanceled is therefore asked after it.
            progress->setValue(done);
            return !progress->wasCanceled();
        });
        // The first new photo is selected; after a cancelled run nothing was added and the
        // selection stays.
        showPhotos(added.isEmpty() ? currentPhoto() : added.first().id);
    });
}

void PhotoStrip::onRemoveClicked()
{
    const int row = m_list->currentRow();
    if (!mayChange() || row < 0 || row >= m_photos.size())
        return;
    // A copy, so the photo named in the question is the one removed even if m_photos is refilled
    // meanwhile.
    const photos::Photo p = m_photos[row];
    if (!ui::askYesNo(this, QStringLiteral("删除房源 %1 的第 %2 张照片“%3”吗？").arg(p.listing).arg(p.position).arg(p.fileName)))
        return;
    ui::guarded(this, [&] {
        photos::removePhoto(m_connection, p.id);
        // m_photos still holds the old list here, so row + 1 is the photo that followed. Removing
        // the last of 3, at row 2, falls back to row 1; removing the only photo gives a default
        // Photo with id 0, for no choice.
        showPhotos(m_photos.value(row + 1, m_photos.value(row - 1)).id);
    });
}

void PhotoStrip::onMove(int by)
{
    const qint64 photo = currentPhoto();
    if (!mayChange() || photo == 0)
        return;
    ui::guarded(this, [&] {
        photos::movePhoto(m_connection, photo, by);
        // Selected again by id, so pressing the key repeatedly carries the same photo along. At
        // either end nothing moved and the list is just read afresh.
        showPhotos(photo);
    });
}

void PhotoStrip::onCoverClicked()
{
    const qint64 photo = currentPhoto();
    if (!mayChange() || photo == 0)
        return;
    ui::guarded(this, [&] {
        photos::makeCover(m_connection, photo);
        showPhotos(photo);
    });
}

// Looking changes nothing, so mayChange is not asked here.
void PhotoStrip::openViewer()
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_photos.size())
        return;
    auto *viewer = new PhotoViewer(m_connection, m_photos, row, window());
    viewer->show();
}

// Returning true keeps the key from the list, returning false lets the list act on it.
bool PhotoStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The commands' keys, also where the window system did not take them as shortcuts.
        const QKeySequence pressed(key->keyCombination());
        for (QAction *a : m_list->actions())
            if (!a->shortcut().isEmpty() && a->shortcut() == pressed) {
                // The key of a disabled command is still used up: Ctrl+Left on the first photo
                // does nothing, where the list might otherwise act on the arrow.
                if (a->isEnabled())
                    a->trigger();
                return true;
            }
        // Handled here and kept from the list, which could otherwise emit itemActivated for the
        // same key and open a second viewer.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            openViewer();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PhotoStrip::dragEnterEvent(QDragEnterEvent *event)
{
    // The same three conditions as in dropEvent, so the cursor promises a drop only where one
    // would be taken.
    if (mayChange() && m_listing > 0 && !localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void PhotoStrip::dropEvent(QDropEvent *event)
{
    const QStringList files = localFiles(event->mimeData());
    if (!mayChange() || m_listing <= 0 || files.isEmpty()) {
        event->ignore();
        return;
    }
    // Answered before addFiles, which may go on for a while and show a progress window.
    event->acceptProposedAction();
    addFiles(files);
}

} // namespace listings
