/*
 * Creates its dialog on the first update() whose total exceeds the threshold, then moves it,
 * processes events and reports cancelling through the return value; the caller has to stop the
 * work itself.
 */
#include "ui/progress.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace ui {

Progress::Progress(QWidget *parent, const QString &title, qint64 showAbove)
    : m_parent(parent), m_title(title), m_showAbove(showAbove)
{
}

// Defined here, where QProgressDialog is a complete type, as the unique_ptr needs in order to
// delete it.
Progress::~Progress() = default;

bool Progress::update(qint64 done, qint64 total, const QString &label)
{
    if (total <= m_showAbove)
        return true; // short work ends before a dialog would help
    if (!m_dialog) {
        m_dialog = std::make_unique<QProgressDialog>(QString(), QStringLiteral("取消"), 0, int(total), m_parent);
        m_dialog->setWindowTitle(m_title);
        m_dialog->setWindowModality(Qt::WindowModal);
        m_dialog->setMinimumDuration(0);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
    }
    m_dialog->setLabelText(label);
    m_dialog->setValue(int(done));
    QCoreApplication::processEvents();
    return !m_dialog->wasCanceled();
}

void Progress::finish()
{
    m_dialog.reset();
}

} // namespace ui
