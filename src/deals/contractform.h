#pragma once
// The on-screen contract forms TbuyForm ("成交信息录入", the sale contract) and ThireForm
// ("租赁信息录入", the lease): the contract as one tall page in a scroll box with its blank boxes,
// and "成  交", which records the deal for the listing that was current in the listing table when
// the form opened (by its number, whatever other desks store or delete meanwhile).
// The form opens in its first blank; Enter moves from blank to blank and presses "成  交" only
// when the button itself has the focus. A contract with every blank empty is not recorded, and a
// listing that already has a deal is recorded again only when the operator says so.

#include "deals/dealrecording.h"

#include <QDialog>
#include <QList>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace deals {

struct ContractLayout;

class ContractForm : public QDialog {
    Q_OBJECT
public:
    // Builds the form from the layout's boxes, every box empty; `tables` are what "成  交"
    // records through (contracts: `buy` for the sale contract, `hire` for the lease), for the
    // listing they name or else the current one of their listings now.
    ContractForm(const ContractLayout &layout, const DealTables &tables, QWidget *parent = nullptr);

private:
    void buildPage(QWidget *page);
    QStringList boxTexts() const;
    void onDealClicked(); // 成  交 (Button1)
    // Keeps the control in view, `margin` pixels above and below it: the page is taller (and may
    // be wider) than the window.
    void scrollTo(QWidget *control, int margin = 24);

    const ContractLayout &m_layout;
    DealTables m_tables;
    QScrollArea *m_scroll = nullptr;
    QList<QLineEdit *> m_boxes;       // in the layout's order
    QPushButton *m_dealButton = nullptr; // Button1, "成  交"
    QLabel *m_dealNote = nullptr;        // which deal the last press stored, under the button
};

} // namespace deals
