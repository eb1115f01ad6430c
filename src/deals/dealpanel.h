#pragma once
// The deal panel (successpanel) of the listing workspace: the listing grid over the entry panel's
// cursor, the deal grid, the jump by listing number, the deal queries, and the double-click that
// opens the sale or rental contract for the current listing.

#include <QWidget>

class QAction;
class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace data {
class DataSet;
class TDataModule2;
} // namespace data

namespace ui {
class DataGrid;
class DataSource;
class DatePicker;
} // namespace ui

namespace deals {

class DealPanel : public QWidget {
    Q_OBJECT
public:
    // `listingSource` is inputsource over the module's inputtable (shared with the entry grid);
    // `dealSource` is bargainSource over bargaintable and `queriedDealSource` bargain2source over
    // bargainquery. The rental contracts go to `hire` through a table of the module's connection.
    DealPanel(data::TDataModule2 *module, ui::DataSource *listingSource, ui::DataSource *dealSource,
              ui::DataSource *queriedDealSource, QWidget *parent = nullptr);
    ~DealPanel() override;

    // dealQueryKind: the chosen deal query, 0 to 6.
    int dealQueryKind() const { return m_dealQueryKind; }

    // The panel's commands, which its buttons show.
    struct Commands {
        QAction *query;         // 查  询 (Button7): onQueryClicked
        QAction *allDeals;      // 所有记录 (Button8): onAllDealsClicked
        QAction *printContract; // 打印合同… (printContractButton)
        QAction *cancelDeal;    // 作废成交… (cancelDealButton, Ctrl+Del and the context menu of DBGrid3)
        QAction *restoreDeal;   // 恢复作废的成交… (restoreDealButton)
    };
    const Commands &commands() const { return m_commands; }

    // Enter in Edit1 jumps to the listing; a double click on DBGrid2 opens the contract; Enter in
    // Edit8 or date8 runs onQueryClicked.
    void jumpToListing();
    void openContract();
    void onQueryKindChanged();
    void onQueryClicked();
    void onAllDealsClicked();
    // "打印合同…": asks for the contract of the deal current in DBGrid3.
    void onPrintContractClicked();
    // "作废成交…" (cancelDealButton, or Ctrl+Del in DBGrid3): after asking, takes the deal current
    // in DBGrid3 back with its contract and its statistics (the administrator's only).
    void onCancelDealClicked();
    // "恢复作废的成交…" (restoreDealButton): the deleted rows dialog, starting with the cancelled deals.
    void onRestoreDealClicked();

Q_SIGNALS:
    void contractPrintRequested(qint64 dealNumber);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void build();
    data::DataSet *hireTable();

    data::TDataModule2 *m_module;
    ui::DataSource *m_listingSource;
    ui::DataSource *m_dealSource;
    ui::DataSource *m_queriedDealSource;
    data::DataSet *m_hireTable = nullptr; // opened with the first rental contract
    int m_dealQueryKind = 0;

    QLineEdit *m_jumpBox = nullptr;        // Edit1
    ui::DataGrid *m_listingGrid = nullptr; // DBGrid2
    ui::DataGrid *m_dealGrid = nullptr;    // DBGrid3
    QComboBox *m_queryKind = nullptr;      // ComboBox9
    QLineEdit *m_queryText = nullptr;      // Edit8
    ui::DatePicker *m_queryDate = nullptr; // date8
    QStackedLayout *m_queryField = nullptr;
    Commands m_commands{};
    QPushButton *m_queryButton = nullptr;    // Button7
    QPushButton *m_allDealsButton = nullptr; // Button8
    QPushButton *m_printContractButton = nullptr;
    QPushButton *m_cancelDealButton = nullptr;
    QPushButton *m_restoreDealButton = nullptr;
};

} // namespace deals
