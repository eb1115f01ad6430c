#pragma once
// The strip of a listing's photos on the entry panel (photoStrip): their thumbnails in order, the
// cover marked, and the commands that add, remove, move and mark them. The list (photoList) is
// reached with Tab: the arrows move along it, Enter opens the viewer, Insert adds, Del removes the
// photo after asking, Ctrl+Left/Right move it; the menu key opens the commands' menu. A
// double-click opens the viewer too. Files dropped on the strip are added. An ordinary user sees
// the photos and the viewer; the commands are greyed and drops refused.
//
// Each command is a picture button and an action of the list's menu: addPhotoButton "＋" /
// addPhotoAction "添加照片(&A)…", removePhotoButton "－" / "删除照片(&D)", coverButton "★" /
// "设为封面(&C)", moveLeftButton "◀" / "左移(&L)", moveRightButton "▶" / "右移(&R)".

#include "listings/photostore.h"

#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QAction;
class QPushButton;

namespace listings {

class PhotoStrip : public QWidget {
    Q_OBJECT
public:
    explicit PhotoStrip(const QString &connectionName, QWidget *parent = nullptr);

    // The listing whose photos are shown (0: none); its thumbnails are read, nothing else.
    void setListing(qint64 listing);
    qint64 listing() const { return m_listing; }
    // Reads the photos of the listing again.
    void refresh();
    const QList<photos::Photo> &shown() const { return m_photos; }
    // Greys the commands and refuses drops for an ordinary user (ui::session).
    void applyOperatorRights();

    // The files chosen in the file dialog; tests may stand in for the dialog.
    std::function<QStringList(QWidget *parent)> askFiles;

    // Adds the files to the listing shown; a file that cannot be taken stops them all.
    void addFiles(const QStringList &files);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void onAddClicked();
    void onRemoveClicked();
    void onMove(int by);
    void onCoverClicked();
    void openViewer();
    void updateButtons();
    qint64 currentPhoto() const;
    bool mayChange() const;
    void showPhotos(qint64 keepPhoto);

    QString m_connection;
    qint64 m_listing = 0;
    QList<photos::Photo> m_photos;
    QListWidget *m_list;
    QLabel *m_caption;
    QPushButton *m_addButton;
    QPushButton *m_removeButton;
    QPushButton *m_leftButton;
    QPushButton *m_rightButton;
    QPushButton *m_coverButton;
    QAction *m_addAction;
    QAction *m_removeAction;
    QAction *m_leftAction;
    QAction *m_rightAction;
    QAction *m_coverAction;
};

} // namespace listings
