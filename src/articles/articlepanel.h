#pragma once
// One article library's panel: browse, read, add, modify and search articles. The same class
// serves the knowledge library (`cs`) and the regulations library (`fg`); the names of each
// panel's controls are given as parameters. While the operator types into the boxes they keep the
// typing when another desk changes or deletes the article, with the red note changedNote
// (ui/editedrecord.h).

#include "articles/articlestore.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QAction;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace data {
class DataSet;
}
namespace ui {
class DataGrid;
class DataSource;
class DatePicker;
class DBNavigator;
class EditedRecord;
}

namespace articles {

class ArticlePanel : public QWidget {
    Q_OBJECT
public:
    // The objectNames of one panel's controls.
    struct Names {
        QString panel;        // "cs" / "fg"
        QString searchItem;   // ComboBox13 / ComboBox14
        QString searchText;   // Edit10 / Edit11
        QString searchDate;   // csdata1 / DateTimePicker1
        QString searchButton; // SpeedButton7 / SpeedButton8
        QString grid;         // DBGrid6 / DBGrid7
        QString number;       // csedit1 / fgedit1
        QString title;        // csedit2 / fgedit2
        QString date;         // csdate2 / fgdate2
        QString content;      // csmemo / fgmemo
        QString navigator;    // DBNavigator2 / DBNavigator3
        QString addButton;    // Button9 / Button11
        QString modifyButton; // Button10 / Button12
        QString caption;      // heading: "购房常识" / "政策法规"
    };
    static Names knowledgeNames();
    static Names regulationNames();

    ArticlePanel(const Names &names, data::DataSet *table, ui::DataSource *source, QWidget *parent = nullptr);
    ~ArticlePanel() override;

    const Names &names() const { return m_names; }

    // The panel's commands, which its buttons show.
    struct Commands {
        QAction *add;    // 添  加 (addButton): addClick
        QAction *modify; // 修  改 (modifyButton): modifyClick
        QAction *search; // 查找 (searchButton): searchClick
    };
    const Commands &commands() const { return m_commands; }

    // What the panel does when its current article moves, a command runs or the kind of search changes.
    void dataChange();
    void addClick();
    void modifyClick();
    void searchItemChange();
    void searchClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    QHBoxLayout *buildSearchRow(int charWidth, int dateWidth);
    void buildGrid(int charWidth);
    QGridLayout *buildBoxes(int charWidth, int dateWidth);
    void showCurrent(); // the current article into the boxes
    // Whether what the operator typed stays in the boxes as the current row is now `number`: the
    // article the boxes came from was re-read, or deleted at another desk.
    bool keepsTyping(const QString &number);
    void addTyped();

    Names m_names;
    Commands m_commands;
    data::DataSet *m_table;
    QPointer<ui::DataSource> m_source; // may go before the panel
    bool m_storing = false; // while adding or modifying: the boxes keep what was typed
    ui::EditedRecord *m_record = nullptr; // the article the boxes were filled from
    QString m_boxesNumber;                // the current article when the boxes were filled
    Article m_shown;                      // the boxes as filled: what differs is the operator's typing

    QComboBox *m_searchItem = nullptr;
    QLineEdit *m_searchText = nullptr;
    ui::DatePicker *m_searchDate = nullptr;
    QStackedLayout *m_searchStack = nullptr;
    QToolButton *m_searchButton = nullptr;
    ui::DataGrid *m_grid = nullptr;
    QLineEdit *m_number = nullptr;
    QLineEdit *m_title = nullptr;
    ui::DatePicker *m_date = nullptr;
    QPlainTextEdit *m_content = nullptr;
    ui::DBNavigator *m_navigator = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_modify = nullptr;
};

} // namespace articles
