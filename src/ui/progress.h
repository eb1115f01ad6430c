#pragma once
// Progress of long work: a window-modal progress dialog with a cancel button, shown only once the
// work is larger than a few thousand steps, with the events processed so the window stays alive.

#include <QString>
#include <memory>

class QProgressDialog;
class QWidget;

namespace ui {

class Progress {
public:
    Progress(QWidget *parent, const QString &title, qint64 showAbove = 2000);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // Reports `done` of `total` steps with the label; false once the operator has cancelled.
    bool update(qint64 done, qint64 total, const QString &label);
    // Takes the dialog down (before a closing message).
    void finish();

private:
    QWidget *m_parent;
    QString m_title;
    qint64 m_showAbove;
    std::unique_ptr<QProgressDialog> m_dialog;
};

} // namespace ui
