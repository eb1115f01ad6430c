#pragma once
// The search panel `searchpanel`: quick searches for sale and for rent among the agency's own
// listings, "更多..." among shared ones, and the result browsed one listing at a time.

#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QToolButton;

namespace data {
class TDataModule2;
}
namespace ui {
class DataSource;
class DBCheckBox;
class DBEdit;
class DBNavigator;
class DBText;
} // namespace ui

namespace listings {

struct ListingSearch;

class SearchPanel : public QWidget {
    Q_OBJECT
public:
    SearchPanel(data::TDataModule2 *module, ui::DataSource *housesource1, QWidget *parent = nullptr);

    // The ordinary user's limits: the location, contact and DataNature boxes are disabled,
    // greyed and unbound, so they show nothing whatever row is current.
    void applyOrdinaryUserLimits();

    // Quick search for sale / for rent among own listings; "更多..." among shared listings.
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    // After the navigator has moved: the position label.
    void DBNavigator1Click();

    int recordno = 0;

    // Condition rows: sale (odd numbers) and rent (even numbers).
    QComboBox *ComboBox1, *ComboBox2, *ComboBox3, *ComboBox4, *ComboBox5, *ComboBox6, *ComboBox7, *ComboBox8;
    QToolButton *SpeedButton1, *SpeedButton2, *SpeedButton3, *SpeedButton4;
    ui::DBNavigator *DBNavigator1;
    ui::DBText *DBText1;
    QLabel *numberlabel;

    // Display boxes, numbered after the listing column they show.
    ui::DBEdit *binput2, *binput3, *binput4, *binput5, *binput6, *input7, *binput8, *binput9, *binput10,
        *binput11, *binput12, *binput13, *binput14, *binput15, *binput16, *binput17, *binput18, *binput19,
        *binput20, *binput21, *binput22, *binput23, *binput24, *binput25, *binput39, *binput40, *binput43,
        *binput44, *binput45;
    ui::DBCheckBox *binput26, *binput27, *binput28, *binput29, *binput30, *binput31, *binput32, *binput33,
        *binput34, *binput35, *binput36, *binput37, *binput38, *binput41;

private:
    void search(const QString &tradeType, bool shared, QComboBox *use, QComboBox *storey, QComboBox *layout,
                QComboBox *kind);
    void showPosition();
    void binput45Change();

    QComboBox *conditionBox(const char *name, const QStringList &items);
    QToolButton *speedButton(const char *name, const QString &hint, bool more);
    ui::DBEdit *edit(const char *name, const QString &column);
    ui::DBCheckBox *check(const char *name, const QString &column);

    data::TDataModule2 *m_module;
    ui::DataSource *m_source;
};

} // namespace listings
