#pragma once
// GuideWindow "中介管理系统 用户指南": the user guide, with its contents list, a search box, back
// and forward, and zoom. One window serves the whole program.

#include <QWidget>

class QLineEdit;
class QListWidget;
class QTextBrowser;
class QToolButton;
class QLabel;

namespace help {

class GuideWindow : public QWidget {
    Q_OBJECT
public:
    explicit GuideWindow(QWidget *parent = nullptr);

    // Shows that chapter (the first one when the id names none).
    void showChapter(const QString &id);
    // The chapter on screen.
    QString currentChapter() const;

    // Finds the next place of the search box's text: in the page shown, then in the chapters
    // after it, around to the start. False (and a note under the box) when no chapter holds it.
    bool findNext();

    QListWidget *contents;   // helpContents: one row per chapter
    QLineEdit *searchBox;    // helpSearch: filters the contents, Enter finds the next place
    QLabel *searchNote;      // helpSearchNote
    QTextBrowser *browser;   // helpBrowser
    QToolButton *backButton, *forwardButton, *zoomInButton, *zoomOutButton;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void filterContents(const QString &text);
    void followBrowser(const QUrl &url);
    int m_zoom = 0;
};

// The program's one guide window, made on first use and shown in front at that chapter. It
// belongs to the window of `from`, or, while a modal dialog is open, to the dialog, so the dialog
// does not block it.
GuideWindow *showGuide(const QString &chapterId, QWidget *from = nullptr);
// The guide window when it is open, else null.
GuideWindow *openGuide();

} // namespace help
