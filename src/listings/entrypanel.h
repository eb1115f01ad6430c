#pragma once
// The entry panel `inputpanel`: listings typed in, loaded back from the grid, changed, deleted
// and located by number; the export and import dialogs open from here.

#include "listings/listingstore.h"

#include <QList>
#include <QWidget>
#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace data {
class TDataModule2;
}
namespace ui {
class DataGrid;
class DataSource;
class DatePicker;
} // namespace ui

namespace listings {

class EntryPanel : public QWidget {
    Q_OBJECT
public:
    EntryPanel(data::TDataModule2 *module, ui::DataSource *inputsource, QWidget *parent = nullptr);

    // The state at the workspace's creation: adding mode, today's date in the date picker.
    void startAdding();
    // `countlabel` := "当前记录总数为：" and the row count of `inputtable`.
    void refreshCount();

    // What the boxes hold, and putting values into them.
    ListingBoxes boxes() const;
    void showBoxes(const ListingBoxes &boxes);
    // The key of the listing last loaded; 0 before the first load.
    qint64 editKey() const { return editkey; }

    // Handlers.
    void Button1Click();    // 添加: a new listing from the boxes
    void Button2Click();    // 修改: the loaded listing from the boxes
    void DBGrid1DblClick(); // the current row into the boxes
    void Button4Click();    // 删除 the current row, after asking
    void Button3Click();    // 导入 dialog
    void Button5Click();    // 导出 dialog
    void Edit3KeyDown();    // Enter in the locate box
    void aComboBoxChange(); // the data type enables or greys the location and contact boxes
    void inputpanelClick(); // a click on the background

    // Data boxes, numbered after the listing column they edit.
    QComboBox *ainput9, *ainput10, *ainput11, *ainput12, *ainput43, *ainput7, *ainput8, *ainput19;
    QLineEdit *ainput20, *ainput21, *ainput22, *ainput25, *ainput24, *ainput5, *ainput6, *ainput44, *ainput14,
        *ainput15, *ainput16, *ainput17, *ainput18, *ainput2, *ainput3, *ainput4, *ainput13, *ainput39;
    ui::DatePicker *ainput40;
    QCheckBox *ainput26, *ainput27, *ainput28, *ainput29, *ainput30, *ainput31, *ainput32, *ainput33, *ainput34,
        *ainput35, *ainput36, *ainput37, *ainput38, *ainput41;
    QComboBox *aComboBox;
    QLineEdit *Edit3;
    QLabel *countlabel;
    QPushButton *Button1, *Button2, *Button3, *Button4, *Button5;
    ui::DataGrid *DBGrid1;

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    enum class Keys { Any, Digits, Decimal };
    QComboBox *combo(int position, const QString &label, const QStringList &items, const QString &initial, Keys keys);
    QLineEdit *edit(int position, const QString &label, int maxBytes, Keys keys);
    QCheckBox *check(int position, const QString &caption);
    QPushButton *button(const char *name, const QString &caption);
    void arrange();
    void resetBoxes();
    // The cursor into 交易类型 with its text selected, for the next listing.
    void focusFirstBox();
    void setAdding(bool adding);
    void setBoxText(int position, const QString &text);
    QString boxText(int position) const;
    void sizeGridColumns();

    data::TDataModule2 *m_module;
    ui::DataSource *m_source;
    qint64 editkey = 0;

    // By listing column position: the box, its label, its initial text.
    std::array<QWidget *, 46> m_box{};
    std::array<QLabel *, 46> m_label{};
    std::array<QString, 46> m_initial{};
    QList<QWidget *> m_enterOrder;
    QList<QCheckBox *> m_checks;
    QLabel *m_typeLabel = nullptr;
    QLabel *m_locateLabel = nullptr;
};

} // namespace listings
