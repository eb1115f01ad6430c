#pragma once
// The search panel `searchpanel`: quick searches for sale and for rent among the agency's own
// listings, "更多..." among shared ones, and the result browsed one listing at a time.
//
// Its condition boxes (ComboBox1 … ComboBox8), search buttons (SpeedButton1 … SpeedButton4) and
// display boxes (binput2 … binput45, input7) are built from the tables in searchpanel.cpp; code
// reaches a display box by the listing column it shows. A row of further conditions (price and
// area from–to: priceFromBox, priceToBox, areaFromBox, areaToBox; a text found in the place,
// contact and remark columns: textBox) narrows the search, which follows them as the operator
// types; every hit shows in the grid resultGrid below, which moves with the navigator. The grid
// and the record's boxes share the room below the conditions (recordSplitter); foldRecordButton
// folds the boxes away while the operator browses the hits. The other controls, by their names in
// the system: navigator DBNavigator1, keyText DBText1, positionLabel numberlabel.

#include "listings/listingsearch.h"

#include <QHash>
#include <QWidget>

class QAction;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTimer;
class QToolButton;

namespace data {
class TDataModule2;
}
namespace ui {
class DataGrid;
class DataSource;
class DBEdit;
class DBNavigator;
class DBText;
} // namespace ui

namespace listings {

class SearchPanel : public QWidget {
    Q_OBJECT
public:
    SearchPanel(data::TDataModule2 *module, ui::DataSource *housesource1, QWidget *parent = nullptr);

    // The ordinary user's limits: the location, contact and DataNature boxes are disabled,
    // greyed and unbound, so they show nothing whatever row is current.
    void applyOrdinaryUserLimits();

    // After the navigator has moved: the position label.
    void onNavigatorMoved();

    // Shows the one listing `key` as the result, as a search that found it would (a search still
    // running is given up).
    void showListing(qint64 key);

    // Whether a search is running: it runs on a worker of its own, and the result, the boxes and
    // the position label show the last search's result until the newest one has found its hits.
    bool isSearching() const;

    // The panel's commands, which its buttons show; by trade, 0 for sale and 1 for rent.
    struct Commands {
        QAction *quickSearch[2];  // 快速查询 (SpeedButton1, SpeedButton2)
        QAction *sharedSearch[2]; // 更多... among the shared listings (SpeedButton3, SpeedButton4)
        QAction *matchCustomers;  // 匹配客户 (matchCustomersButton)
    };
    const Commands &commands() const { return m_commands; }

Q_SIGNALS:
    // "匹配客户" (matchCustomersButton): the customers the current result listing fits.
    void matchCustomersRequested();
    // The newest search's result is shown (or its failure was said).
    void searchFinished();

protected:
    void showEvent(QShowEvent *event) override; // the cover read again: it may have changed on the entry panel

private:
    enum Trade { Sale, Rent };

    void buildConditions(QGridLayout *conditions);
    void buildFurtherConditions(QGridLayout *conditions);
    QLayout *buildDisplayBoxes();
    // Searches with the trade row's conditions, among own listings or among shared ones.
    void search(Trade trade, bool shared);
    void showHits(const SearchHits &hits);
    void showPosition();
    void showCover(); // the current hit's cover beside the display boxes
    void foldRecord(bool folded); // the display boxes hidden, the grid of hits taking their room
    void onNatureShown();
    // The display box of a listing column.
    QWidget *box(int column) const { return m_shownBoxes.value(column); }

    data::TDataModule2 *m_module;
    ui::DataSource *m_source;
    SearchRunner *m_runner;
    data::rights::Role m_role = data::rights::Role::Administrator;
    int m_recordNo = 0; // recordno

    QComboBox *m_conditions[2][4] = {}; // by trade row, then 房屋用途, 层次, 房型, 房屋类型
    QLineEdit *m_priceFrom = nullptr, *m_priceTo = nullptr, *m_areaFrom = nullptr, *m_areaTo = nullptr, *m_text = nullptr;
    QTimer *m_follow = nullptr;         // the search again a moment after typing in the row above
    Trade m_lastTrade = Sale;           // the search the further conditions narrow
    bool m_lastShared = false;
    ui::DataGrid *m_results = nullptr;
    QScrollArea *m_recordArea = nullptr;  // the display boxes and the cover
    QSplitter *m_splitter = nullptr;      // the record's area above, the grid of hits below
    Commands m_commands{};
    QPushButton *m_foldButton = nullptr;  // foldRecordButton: 收起记录 / 展开记录
    bool m_splitterPlaced = false;
    QList<QWidget *> m_conditionOrder;  // condition boxes and buttons in tab order
    QHash<int, QWidget *> m_shownBoxes; // by listing column
    QList<QWidget *> m_shownOrder;      // display boxes in tab order
    ui::DBEdit *m_natureBox = nullptr;
    ui::DBNavigator *m_navigator;
    ui::DBText *m_keyText;
    QLabel *m_positionLabel;
    QLabel *m_coverPhoto;      // coverPhoto: the current hit's cover photo, small
    qint64 m_coverOf = -1;     // the listing whose cover it shows
};

} // namespace listings
