/*
 * Shows one picture at a time from a list handed over at construction, reading its bytes through
 * the connection name each time the index changes. Buttons, keys and the constructor end in
 * showPhoto() or setFit(), and both finish in draw(), which turns the loaded m_picture into what
 * the label displays. An event filter on the scroll area feeds it keys and viewport resizes, so
 * m_index, m_fit and m_picture are the state that the paths share.
 */
#include "listings/photoviewer.h"

#include "ui/messages.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace listings {

PhotoViewer::PhotoViewer(const QString &connectionName, const QList<photos::Photo> &photos, int index, QWidget *parent)
    : QDialog(parent), m_connection(connectionName), m_photos(photos)
{
    setObjectName(QStringLiteral("photoViewer"));
    // The dialog deletes itself once closed, so it must be created with new and not be used
    // through a kept pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(900, 700);

    m_area = new QScrollArea(this);
    m_area->setObjectName(QStringLiteral("photoArea"));
    m_area->setAlignment(Qt::AlignCenter);
    m_area->setBackgroundRole(QPalette::Dark);
    m_area->installEventFilter(this);
    m_area->viewport()->installEventFilter(this); // a fitted photo follows the room it has
    m_image = new QLabel;
    m_image->setObjectName(QStringLiteral("photoImage"));
    m_image->setAlignment(Qt::AlignCenter);
    m_area->setWidget(m_image);

    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("photoCaption"));
    m_previous = new QPushButton(QStringLiteral("上一张(&B)"), this);
    m_previous->setObjectName(QStringLiteral("previousPhotoButton"));
    m_next = new QPushButton(QStringLiteral("下一张(&N)"), this);
    m_next->setObjectName(QStringLiteral("nextPhotoButton"));
    m_fitButton = new QPushButton(this);
    m_fitButton->setObjectName(QStringLiteral("fitButton"));
    auto *close = new QPushButton(QStringLiteral("关闭(&C)"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    for (QPushButton *b : {m_previous, m_next, m_fitButton, close}) {
        // Without this, Enter could press one of these buttons as the dialog's default.
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::ClickFocus); // the keys stay with the photo
    }
    connect(m_previous, &QPushButton::clicked, this, [this] { showPhoto(m_index - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { showPhoto(m_index + 1); });
    connect(m_fitButton, &QPushButton::clicked, this, [this] { setFit(!m_fit); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_caption, 1);
    buttons->addWidget(m_previous);
    buttons->addWidget(m_next);
    buttons->addWidget(m_fitButton);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_area, 1);
    layout->addLayout(buttons);
    m_area->setFocus();
    // Comes last because it writes to the caption, the buttons and the image label, which must
    // exist by then.
    showPhoto(index);
}

void PhotoViewer::showPhoto(int index)
{
    // The keys pass m_index - 1 or m_index + 1 unchecked, so this test is what stops them at
    // either end of the list.
    if (m_photos.isEmpty() || index < 0 || index >= m_photos.size())
        return;
    m_index = index;
    const photos::Photo &p = m_photos[index];
    ui::guarded(this, [&] {
        QPixmap picture;
        picture.loadFromData(photos::pictureOf(m_connection, p.id));
        // Assigned before the null test, so bytes that do not decode replace the earlier photo
        // instead of leaving it under the new caption.
        m_picture = picture;
        if (m_picture.isNull())
            throw common::DataError(QStringLiteral("照片“%1”已被删除（也许是在另一工作站），或读不出来。").arg(p.fileName));
    });
    setWindowTitle(QStringLiteral("房源 %1 的照片 %2/%3 — %4").arg(p.listing).arg(index + 1).arg(m_photos.size()).arg(p.fileName));
    m_caption->setText(QStringLiteral("%1%2（%3×%4 像素）").arg(p.cover ? QStringLiteral("封面：") : QString(), p.fileName).arg(p.width).arg(p.height));
    // With five photos, index 0 disables the previous button and index 4 the next one, since 4 + 1
    // < 5 is false.
    m_previous->setEnabled(index > 0);
    m_next->setEnabled(index + 1 < m_photos.size());
    draw();
}

void PhotoViewer::setFit(bool fit)
{
    m_fit = fit;
    draw();
}

// Measures the pixmap on the label, after any scaling; while the placeholder text shows, the size
// is 0×0.
QSize PhotoViewer::shownSize() const
{
    return m_image->pixmap().size();
}

void PhotoViewer::draw()
{
    m_fitButton->setText(m_fit ? QStringLiteral("原始大小(&F)") : QStringLiteral("适合窗口(&F)"));
    if (m_picture.isNull()) {
        m_image->setPixmap(QPixmap());
        m_image->setText(QStringLiteral("（没有照片）"));
        return;
    }
    // When resizable, the area stretches the label over the viewport; otherwise the label keeps
    // its own size, which is why adjustSize() follows below.
    m_area->setWidgetResizable(m_fit);
    QPixmap shown = m_picture;
    if (m_fit) {
        const QSize room = m_area->viewport()->size() - QSize(4, 4);
        // Photos are only shrunk, never enlarged. A viewport of 884×640 leaves room for 880×636,
        // so a 1600×1200 photo is drawn at 848×636. Scaling starts from m_picture each time, so
        // repeated resizes do not degrade it.
        if (shown.width() > room.width() || shown.height() > room.height())
            shown = m_picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    m_image->setPixmap(shown);
    if (!m_fit)
        m_image->adjustSize();
}

void PhotoViewer::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_PageUp: showPhoto(m_index - 1); return;
    case Qt::Key_Right:
    case Qt::Key_PageDown: showPhoto(m_index + 1); return;
    case Qt::Key_F: setFit(!m_fit); return;
    case Qt::Key_1: setFit(false); return;
    // Other keys go to the base class, which is how Esc closes the dialog.
    default: QDialog::keyPressEvent(event);
    }
}

bool PhotoViewer::eventFilter(QObject *watched, QEvent *event)
{
    // The scroll area would take the arrows and pages for itself: in full size the arrows still
    // go from photo to photo, and the wheel and the scroll bars move the picture.
    if (watched == m_area && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_F:
        case Qt::Key_1:
            keyPressEvent(key);
            return true;
        default: break;
        }
    }
    // In full size the pixmap does not depend on the viewport, so no redraw is needed. The event
    // is passed on, not consumed.
    if (watched == m_area->viewport() && event->type() == QEvent::Resize && m_fit)
        draw();
    return QDialog::eventFilter(watched, event);
}

} // namespace listings
