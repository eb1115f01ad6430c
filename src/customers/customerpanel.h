#pragma once
// The customer panel `customerpanel` "客源管理": the people looking for a home and what they want.
// Customers are typed in, changed, deleted after a question and located by number, name or
// telephone; "匹配房源" lists the listings that meet the current customer's wishes, and a
// double-click on one goes to that listing in the entry panel.
//
// Its boxes (cinput2 … cinput17) are built from the customer table (customerboxes.h) and reached
// by the column they edit. The other controls: numberBox customerNumber, locateBox customerLocate,
// customerGrid customerGrid, newButton customerNew, addButton customerAdd, modifyButton customerModify, deleteButton
// customerDelete, matchButton customerMatch, sharedBox matchShared, matchCount matchCount,
// matchGrid matchGrid, changedNote (ui/editedrecord.h) the customer in the boxes changed or deleted
// at another desk while the operator types; the match query is `matchquery`.

#include <QHash>
#include <QStringList>
#include <QWidget>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace data {
class DataSet;
class TDataModule2;
} // namespace data
namespace ui {
class DataGrid;
class DataSource;
class EditedRecord;
} // namespace ui

namespace customers {

class CustomerPanel : public QWidget {
    Q_OBJECT
public:
    // `customers` is a table cursor over `customer` on the module's connection, shown through
    // `customerSource`; `useItems` are the listing's 房屋用途 items. Applies the limits of this
    // program's operator (ui/operatorrole.h): the ordinary user looks and matches, but does not add,
    // modify or delete.
    CustomerPanel(data::TDataModule2 *module, data::DataSet *customers, ui::DataSource *customerSource,
                  const QStringList &useItems, QWidget *parent = nullptr);

    // Makes customer `number` current (its wishes in the boxes); false when there is none.
    bool showCustomer(qint64 number);

    // The panel's commands, which its buttons show; the ordinary user's are the match alone.
    struct Commands {
        QAction *newCustomer; // 新  建 (customerNew)
        QAction *add;         // 添  加 (customerAdd)
        QAction *modify;      // 修  改 (customerModify)
        QAction *remove;      // 删  除 (customerDelete)
        QAction *match;       // 匹配房源 (customerMatch)
    };
    const Commands &commands() const { return m_commands; }

Q_SIGNALS:
    // A match was double-clicked: it is now the current row of the module's `inputtable`, and the
    // workspace should show the entry panel.
    void entryPanelRequested();

private:
    void onCurrentChanged();   // the current customer into the boxes, unless the operator is typing
    void showCurrent();        // the current customer into the boxes
    // Whether what the operator typed stays in the boxes as the current row is now `number`: the
    // customer the boxes came from was re-read, or deleted at another desk.
    bool keepsTyping(qint64 number);
    void addTyped();           // the boxes as a new customer
    void onNewClicked();       // empty boxes for a new customer
    void onAddClicked();
    void onModifyClicked();
    void onDeleteClicked();
    void onLocateEntered();
    void onMatchClicked();     // the current customer's matches into the match grid
    void onMatchDoubleClicked();
    void onTradeChanged();     // the price unit follows the trade type

    void arrange();
    QString boxText(const QString &column) const;
    void setBoxText(const QString &column, const QString &text);
    void showTexts(const QHash<QString, QString> &texts);
    QHash<QString, QString> texts() const;
    qint64 currentNumber() const;
    void focusFirstBox();

    data::TDataModule2 *m_module;
    data::DataSet *m_customers;
    ui::DataSource *m_source;
    data::DataSet *m_matches;      // matchquery
    ui::DataSource *m_matchSource;
    bool m_ordinaryUser = false;
    bool m_storing = false;        // while storing, the boxes keep what was typed
    ui::EditedRecord *m_record;    // the customer the boxes were filled from
    qint64 m_boxesKey = 0;         // the current customer when the boxes were filled or emptied
    QHash<QString, QString> m_shown; // the boxes as filled: what differs is the operator's typing

    QHash<QString, QWidget *> m_boxes; // by column
    QHash<QString, QLabel *> m_labels; // by column
    QLineEdit *m_numberBox;
    QLineEdit *m_locateBox;
    QString m_locatedText;         // the text the locate box last found a customer by, that customer,
    qint64 m_locatedKey = 0;       // and whether by its number
    bool m_locatedByNumber = false;
    QLabel *m_priceUnit;
    ui::DataGrid *m_customerGrid;
    Commands m_commands;
    QPushButton *m_newButton, *m_addButton, *m_modifyButton, *m_deleteButton, *m_matchButton;
    QCheckBox *m_sharedBox;
    QLabel *m_matchCount;
    ui::DataGrid *m_matchGrid;
};

} // namespace customers
