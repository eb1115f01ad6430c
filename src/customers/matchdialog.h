#pragma once
// The dialog `matchcustomerform` "匹配客户": the customers in state 有效 whose wishes a listing
// meets, in a grid over the data layer. A double-click (or Enter) on a customer chooses that
// customer and closes the dialog; "关  闭" closes it without a choice.
//   grid matchCustomerGrid, count label matchCustomerCount, close button matchCustomerClose;
//   the query is `matchcustomerquery`.

#include <QDialog>

class QLabel;
class QPushButton;

namespace data {
class DataSet;
}
namespace ui {
class DataGrid;
}

namespace customers {

class CustomerMatchDialog : public QDialog {
    Q_OBJECT
public:
    // Runs the match of listing `listing` on that connection; DataError when it fails, and when
    // there is no such listing.
    CustomerMatchDialog(const QString &connection, qint64 listing, QWidget *parent = nullptr);

    // The customer chosen; 0 when none was.
    qint64 chosenCustomer() const { return m_chosen; }
    int matchCount() const;

private:
    void choose();

    data::DataSet *m_matches;
    ui::DataGrid *m_grid;
    QLabel *m_count;
    QPushButton *m_close;
    qint64 m_chosen = 0;
};

// Shows the dialog for listing `listing` and returns the customer chosen, or 0. A listing number
// of 0 (no current listing) or a failing match is told in a message box instead.
qint64 chooseMatchingCustomer(QWidget *parent, const QString &connection, qint64 listing);

} // namespace customers
