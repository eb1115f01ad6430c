#pragma once
// The data-aware grid: a QTableView over a paging model of a data source. Rows are fetched a page
// at a time around the rows in view, so a table of a million rows opens and scrolls at once. The
// grid's current row is the data set's current row, both ways. A click on a column's header sorts
// the data set by that column on the engine (again: descending); the sort, the columns' order and
// their widths are remembered for the operator's role under the grid's object name.

#include "data/schema.h"
#include "ui/datasource.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>

#include <functional>

namespace ui {

// What an operator reads for a cell whose stored text is `text`: flags as "是" / "否", the room
// layout 房型 in words ("4室2厅1卫"), everything else as stored. Grids show it; so should every
// other place that shows stored values to the operator.
QString shownText(const data::schema::Column &column, const QString &text);
// Whether shownText() leaves every text of the column as stored.
bool shownAsStored(const data::schema::Column &column);

class DataSource;

class DataGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataGridModel(QObject *parent = nullptr);
    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_source; }
    void setEditable(bool editable) { m_editable = editable; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    // With holdRows(), the views hear of no rows until showRows(): a header keeps an entry for
    // each row, megabytes for a million, which a grid on a panel never opened need not cost. A
    // DataGrid holds its rows until it is first shown.
    void holdRows();
    void showRows();

    // Columns whose cells show no text (a memo shown elsewhere).
    void setHiddenText(const QStringList &columns) { m_hiddenText = columns; }

    // Invalidates every persistent index into the model at once, without telling the views.
    // For a view that is being destroyed; see ~DataGrid.
    void invalidateIndexes();

private:
    // What the view was last told: the row count and the column names.
    struct Shape {
        int rows = 0;
        QStringList columns;
    };
    Shape shape() const;
    void rebuild();
    QPointer<DataSource> m_source;
    Shape m_shape;
    QMetaObject::Connection m_reset;
    bool m_editable = false;
    bool m_rowsShown = true;
    QStringList m_hiddenText;
};

class DataGrid : public QTableView {
    Q_OBJECT
public:
    explicit DataGrid(QWidget *parent = nullptr);
    ~DataGrid() override;
    void setDataSource(DataSource *source);
    DataSource *dataSource() const;
    // Read-only grids show; editable grids store a changed cell at once through the data set.
    void setReadOnly(bool readOnly);
    DataGridModel *gridModel() const { return m_model; }
    using QTableView::edit;

    // Saves every row of the data set, not only those in view, as a spreadsheet (.xlsx, or CSV by
    // the file's suffix): the columns shown, in the order and about the widths shown. The grid's
    // context menu and Ctrl+Shift+S (action saveSheetAction) run it; it asks where through
    // askSheetFile (a file dialog unless replaced) and shows its progress on long work.
    void saveAsSpreadsheet();
    std::function<QString(QWidget *parent)> askSheetFile;

    // Sorts the data set by the column `column` (a logical index of the model), as a click on its
    // header does, keeping the current record; remembered for the grid. The context menu's
    // actions sortAscendingAction and sortDescendingAction do it for the current column.
    void sortBy(int column, Qt::SortOrder order);

Q_SIGNALS:
    // A double-click on a row, or Enter on the current row.
    void rowDoubleClicked();

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followDataSet();
    void onHeaderClicked(int column);
    void showSortIndicator();
    QString layoutKey(const QString &what) const;
    void restoreLayout();
    void restoreColumns();
    void saveColumns();
    DataGridModel *m_model;
    QMetaObject::Connection m_follow;
    QMetaObject::Connection m_sortFollow;
    bool m_layoutRestored = false; // the remembered layout was applied when the grid was first shown
    bool m_restoringColumns = false;
    bool m_headerPressed = false;  // the operator holds a mouse button on the header
    bool m_syncing = false;   // the grid follows the data set: no move back
    bool m_resetting = false; // the view rebuilds after a model reset or rows taken away
    bool m_editing = false;   // a cell editor holds the data set's row in edit state
};

} // namespace ui
