#pragma once
// The print panel `printpanel`: the detailed sheet and the brief lists, each with its own
// selection (condition, value, grid) and its preview and print buttons.

#include <QWidget>

class QAction;
class QComboBox;
class QLineEdit;
class QTabWidget;
class QToolButton;

namespace data {
class TDataModule2;
}
namespace ui {
class DataGrid;
class DataSource;
class DatePicker;
} // namespace ui

namespace reports {

class PrintPanel : public QWidget {
    Q_OBJECT
    // The conditions last chosen (the system's detailedPrintKind and briefPrintKind).
    Q_PROPERTY(int detailedPrintKind READ detailedPrintKind)
    Q_PROPERTY(int briefPrintKind READ briefPrintKind)
public:
    // printsource shows printquery, printdetailsource shows printdetail.
    PrintPanel(data::TDataModule2 *module, ui::DataSource *printsource, ui::DataSource *printdetailsource,
               QWidget *parent = nullptr);

    int detailedPrintKind() const { return detailed.kind; }
    int briefPrintKind() const { return brief.kind; }

    // The panel's commands, which its tool buttons show: the preview and the print of each list.
    struct Commands {
        QAction *detailedPreview; // SpeedButton5
        QAction *detailedPrint;   // SpeedButton6
        QAction *briefPreview;    // SpeedButton11
        QAction *briefPrint;      // SpeedButton12
    };
    const Commands &commands() const { return m_commands; }
    // The preview of the list the cursor is in: 精简记录 below, else 详细记录.
    QAction *previewOfCurrentList() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One selection's controls; the names are the system's (ComboBox10, Edit9, date9, ...).
    struct Selection {
        QComboBox *trade = nullptr;     // brief only: 买卖用房 / 出租用房
        QComboBox *condition = nullptr;
        QLineEdit *valueEdit = nullptr;
        ui::DatePicker *datePicker = nullptr;
        QWidget *box = nullptr;         // the selection's controls and grid
        QAction *preview = nullptr;     // the commands its buttons show
        QAction *print = nullptr;
        QToolButton *previewButton = nullptr;
        QToolButton *printButton = nullptr;
        ui::DataGrid *grid = nullptr;
        int kind = 0;
    };
    struct SelectionNames;
    QWidget *buildSelection(Selection &s, const SelectionNames &names, ui::DataSource *source, QWidget *parent);

    void onConditionChosen(Selection &s, int index);
    void runDetailedSelection();
    void runBriefSelection();
    bool briefIsSale() const;
    void onDetailedPreview();
    void onDetailedPrint();
    void onBriefPreview();
    void onBriefPrint();
    void keepNumberAndDateFirst();

    data::TDataModule2 *module;
    QTabWidget *pages;
    Selection detailed;
    Selection brief;
    Commands m_commands;
};

} // namespace reports
