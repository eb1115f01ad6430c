#pragma once
// The photo viewer (photoViewer): one photo of a listing at a time, as large as the window lets it
// or at its own size. Left, PageUp and the button previousPhotoButton go to the photo before;
// Right, PageDown and nextPhotoButton to the next; F and the button fitButton switch between
// fitting the window and the photo's own size; Esc closes.

#include "listings/photostore.h"

#include <QDialog>
#include <QPixmap>

class QLabel;
class QPushButton;
class QScrollArea;

namespace listings {

class PhotoViewer : public QDialog {
    Q_OBJECT
public:
    PhotoViewer(const QString &connectionName, const QList<photos::Photo> &photos, int index, QWidget *parent = nullptr);

    int index() const { return m_index; }
    bool fitsWindow() const { return m_fit; }
    // The photo shown at its size as now drawn.
    QSize shownSize() const;

    void showPhoto(int index);
    void setFit(bool fit);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void draw();

    QString m_connection;
    QList<photos::Photo> m_photos;
    int m_index = 0;
    bool m_fit = true;
    QPixmap m_picture;
    QScrollArea *m_area;
    QLabel *m_image;
    QLabel *m_caption;
    QPushButton *m_previous;
    QPushButton *m_next;
    QPushButton *m_fitButton;
};

} // namespace listings
