#pragma once
// The entry panel `inputpanel`: listings typed in, loaded back from the grid, changed, deleted
// and located by number, text or pinyin; the export and import dialogs open from here.
//
// Its data boxes (ainput2 … ainput44) are built from the entry table (entryboxes.h) and reached by
// the listing column they edit. The other controls, by their names in the system:
//   natureBox aComboBox, locateBox Edit3, countLabel countlabel, listingGrid DBGrid1,
//   addButton Button1, modifyButton Button2, importButton Button3, deleteButton Button4,
//   exportButton Button5, photoStrip (photostrip.h) the current listing's photos; for an administrator also historyButton ("修改记录", the current listing's
//   history) and restoreDeletedButton ("恢复已删除的房源").

#include "listings/listingstore.h"

#include <QHash>
#include <QWidget>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace data {
class TDataModule2;
}
namespace ui {
class DataGrid;
class DataSource;
class DatePicker;
class EditedRecord;
} // namespace ui

namespace listings {

class PhotoStrip;

class EntryPanel : public QWidget {
    Q_OBJECT
public:
    EntryPanel(data::TDataModule2 *module, ui::DataSource *inputsource, QWidget *parent = nullptr);

    // The state at the workspace's creation: adding mode, today's date in the date picker.
    void startAdding();
    // A new listing to type: the text boxes emptied, adding mode, the cursor in the first box.
    void newListing();
    // `countlabel` := "当前记录总数为：" and the row count of `inputtable`.
    void refreshCount();

    // What the boxes hold, and putting values into them.
    ListingBoxes boxes() const;
    void showBoxes(const ListingBoxes &boxes);
    // The key of the listing last loaded; 0 before the first load.
    qint64 editKey() const { return m_editKey; }
    // The note beside the count label (changedNote) while the listing loaded for changing has
    // been changed or deleted at another desk since: the boxes keep what was loaded.
    void checkLoadedListing();

    // The panel's commands: its buttons show them, the main window's menu and the keys stand for
    // them.
    struct Commands {
        QAction *add;            // 添  加 (Button1): a new listing from the boxes
        QAction *modify;         // 修  改 (Button2): the loaded listing; enabled once one is loaded into the boxes
        QAction *exportListings; // 导  出 (Button5)
        QAction *importListings; // 导  入 (Button3)
        QAction *remove;         // 删  除 (Button4): the current listing, after asking
        QAction *removeListing;  // the same, enabled only on a listing: Del on the grid, 删除房源 of the menu
        QAction *matchCustomers; // 匹配客户 (matchCustomersButton)
        QAction *history;        // 修改记录 (historyButton), the administrator's
        QAction *restoreDeleted; // 恢复已删除的房源 (restoreDeletedButton), the administrator's
    };
    const Commands &commands() const { return m_commands; }

Q_SIGNALS:
    // "匹配客户" (matchCustomersButton): the customers the current listing of `inputtable` fits.
    void matchCustomersRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void onAddClicked();       // a new listing from the boxes
    void onModifyClicked();    // the loaded listing from the boxes
    void onGridDoubleClicked(); // the current row into the boxes
    void onDeleteClicked();    // the current row, after asking
    void onImportClicked();
    void onExportClicked();
    void onLocateEntered();    // Enter in the locate box
    void onNatureChanged();    // the data type enables or greys the location and contact boxes
    void onBackgroundClicked();
    void onHistoryClicked();         // the current listing's history
    void onRestoreDeletedClicked();  // the deleted listings, one brought back
    void applyOperatorRights();
    void showCurrentPhotos(); // the strip follows the current row of the grid
    void updateRemoveListing();

    void arrange();
    // The box of a listing column; null where it has none.
    QWidget *box(int column) const { return m_entryBoxes.value(column); }
    QString boxText(int column) const;
    void setBoxText(int column, const QString &text);
    void resetBoxes();
    // The cursor into 交易类型 with its text selected, for the next listing.
    void focusFirstBox();
    void setAdding(bool adding);
    void sizeGridColumns();

    data::TDataModule2 *m_module;
    ui::DataSource *m_source;
    qint64 m_editKey = 0; // editkey

    QHash<int, QWidget *> m_entryBoxes; // by listing column
    QHash<int, QLabel *> m_boxLabels;   // by listing column; check boxes have none
    QWidget *m_firstBox = nullptr;      // 交易类型
    ui::DatePicker *m_registeredBox = nullptr;
    QComboBox *m_natureBox;
    QLineEdit *m_locateBox;
    QString m_locatedText;  // the text the locate box last found a listing by, and that listing
    qint64 m_locatedKey = 0;
    QLabel *m_countLabel;
    ui::EditedRecord *m_record;       // the listing loaded into the boxes for changing (changedNote)
    bool m_changing = false;          // the boxes hold m_record, to be stored by "修  改"
    Commands m_commands;
    QPushButton *m_addButton, *m_modifyButton, *m_importButton, *m_deleteButton, *m_exportButton, *m_matchButton;
    QPushButton *m_historyButton, *m_restoreDeletedButton;
    ui::DataGrid *m_listingGrid;
    PhotoStrip *m_photoStrip; // the current listing's photos
    QTimer *m_photoTimer;
    bool m_photosStale = false;
};

} // namespace listings
