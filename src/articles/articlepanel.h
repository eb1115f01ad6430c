#pragma once
// One article library's panel: browse, read, add, modify and search articles. The same class
// serves the knowledge library (`cs`) and the regulations library (`fg`); the names of each
// panel's controls are given as parameters.

#include <QString>
#include <QWidget>

namespace data {
class DataSet;
}
namespace ui {
class DataSource;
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
    };
    static Names knowledgeNames();
    static Names regulationNames();

    ArticlePanel(const Names &names, data::DataSet *table, ui::DataSource *source, QWidget *parent = nullptr);

private:
    Names m_names;
    data::DataSet *m_table;
    ui::DataSource *m_source;
};

} // namespace articles
