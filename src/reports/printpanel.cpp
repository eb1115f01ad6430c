/*
 * Builds the panel where a user picks listings by a condition and previews or prints them. The
 * first tab stacks two selections, detailed above brief, which buildSelection assembles from
 * tables of object names. Choosing a condition only records its number and swaps the value field;
 * the query runs later, when Enter is pressed in that field or a preview or print command fires.
 * Those paths refill printquery or printdetail in the data module, and the report is then built
 * from the data set just refilled.
 */
#include "reports/printpanel.h"

#include "reports/listinglayouts.h"
#include "reports/previewwindow.h"
#include "reports/printing.h"
#include "reports/printselection.h"

#include "data/datamodule.h"
#include "ui/datagrid.h"
#include "ui/datasource.h"
#include "ui/command.h"
#include "ui/keyboard.h"
#include "ui/messages.h"
#include "ui/style.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace reports {

// The object names and captions that turn buildSelection's common code into one selection or the
// other. A null trade leaves Selection::trade null, so briefIsSale depends on the brief table
// naming a trade box.
struct PrintPanel::SelectionNames {
    const char *label;
    const char16_t *caption;
    const char *trade; // null: no trade choice
    const char *condition;
    const char *edit;
    const char *date;
    const char *preview;
    const char *print;
    const char *grid;
};

namespace {


const QString kConditionPrompt = QStringLiteral("选择打印条件");
// These two texts are both the items of the trade box and what briefIsSale compares with, so the
// list and the test must share them.
const QString kSaleTrade = QStringLiteral("买卖用房");
const QString kRentalTrade = QStringLiteral("出租用房");

} // namespace

PrintPanel::PrintPanel(data::TDataModule2 *dm, ui::DataSource *printsource, ui::DataSource *printdetailsource, QWidget *parent)
    : QWidget(parent), module(dm)
{
    static const SelectionNames detailedNames{"Label68", u"详细记录打印：", nullptr, "ComboBox10", "Edit9", "date9",
                                              "SpeedButton5", "SpeedButton6", "DBGrid4"};
    static const SelectionNames briefNames{"Label70", u"精简记录打印：", "ComboBox11", "ComboBox12", "Edit12", "date12",
                                           "SpeedButton11", "SpeedButton12", "DBGrid5"};
    setObjectName(QStringLiteral("printpanel"));
    const auto command = [this](const QString &text, const QString &glyph, const QColor &tile) {
        QAction *a = ui::command(this, text);
        a->setIcon(ui::glyphIcon(glyph, tile));
        return a;
    };
    m_commands = {
        .detailedPreview = command(QStringLiteral("打印预览"), QStringLiteral("览"), QColor(0x2f6fb0)),
        .detailedPrint = command(QStringLiteral("打印"), QStringLiteral("印"), QColor(0x5b5f97)),
        .briefPreview = command(QStringLiteral("打印预览"), QStringLiteral("览"), QColor(0x2f6fb0)),
        .briefPrint = command(QStringLiteral("打印"), QStringLiteral("印"), QColor(0x5b5f97)),
    };
    connect(m_commands.detailedPreview, &QAction::triggered, this, &PrintPanel::onDetailedPreview);
    connect(m_commands.detailedPrint, &QAction::triggered, this, &PrintPanel::onDetailedPrint);
    connect(m_commands.briefPreview, &QAction::triggered, this, &PrintPanel::onBriefPreview);
    connect(m_commands.briefPrint, &QAction::triggered, this, &PrintPanel::onBriefPrint);
    // buildSelection hands these actions to its tool buttons, so they must be set before it runs.
    detailed.preview = m_commands.detailedPreview;
    detailed.print = m_commands.detailedPrint;
    brief.preview = m_commands.briefPreview;
    brief.print = m_commands.briefPrint;

    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("PageControl1"));
    auto *listingsTab = new QWidget(pages);
    listingsTab->setObjectName(QStringLiteral("TabSheet1"));
    auto *dealsTab = new QWidget(pages); // 成交信息 has no function yet
    dealsTab->setObjectName(QStringLiteral("TabSheet2"));
    pages->addTab(listingsTab, QStringLiteral("房源信息"));
    pages->addTab(dealsTab, QStringLiteral("成交信息"));

    auto *tabLayout = new QVBoxLayout(listingsTab);
    tabLayout->addWidget(buildSelection(detailed, detailedNames, printsource, listingsTab), 1);
    tabLayout->addWidget(buildSelection(brief, briefNames, printdetailsource, listingsTab), 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages);

    // The date column is moved again after a reset, when the header may be back in table order;
    // the direct call handles a data set that already has its columns.
    connect(printsource, &ui::DataSource::reset, this, &PrintPanel::keepNumberAndDateFirst);
    keepNumberAndDateFirst();

    connect(detailed.condition, &QComboBox::activated, this, [this](int i) { onConditionChosen(detailed, i); });
    connect(brief.condition, &QComboBox::activated, this, [this](int i) { onConditionChosen(brief, i); });
}

QAction *PrintPanel::previewOfCurrentList() const
{
    // With no focus widget, or with the focus outside the brief box, the detailed preview is the
    // answer. The brief grid counts as well as the fields, since both lie under that box.
    const QWidget *focus = QApplication::focusWidget();
    return focus && brief.box->isAncestorOf(focus) ? m_commands.briefPreview : m_commands.detailedPreview;
}

QWidget *PrintPanel::buildSelection(Selection &s, const SelectionNames &names, ui::DataSource *source, QWidget *parent)
{
    auto *box = new QWidget(parent);
    s.box = box;
    auto *caption = new QLabel(QString::fromUtf16(names.caption), box);
    caption->setObjectName(QString::fromLatin1(names.label));

    if (names.trade) {
        s.trade = new QComboBox(box);
        s.trade->setObjectName(QString::fromLatin1(names.trade));
        s.trade->setEditable(true);
        s.trade->setInsertPolicy(QComboBox::NoInsert);
        s.trade->addItems({kSaleTrade, kRentalTrade});
        s.trade->setCurrentIndex(0);
        s.trade->setAccessibleName(QStringLiteral("房屋交易类型"));
    }
    s.condition = new QComboBox(box);
    s.condition->setObjectName(QString::fromLatin1(names.condition));
    s.condition->setEditable(true);
    // NoInsert keeps typed text out of the list, so an item's index stays equal to its
    // PrintCondition number.
    s.condition->setInsertPolicy(QComboBox::NoInsert);
    s.condition->addItems(conditionItems());
    // No item is current at first, and the prompt is mere edit text. kind is still 0 then, so a
    // run before a choice is made uses PrintCondition::All.
    s.condition->setCurrentIndex(-1);
    s.condition->setEditText(kConditionPrompt);
    s.condition->setAccessibleName(QStringLiteral("打印条件"));
    s.condition->setMinimumContentsLength(10);
    caption->setBuddy(s.condition);

    // The date picker lies exactly over the edit box: one cell for both.
    auto *valueCell = new QWidget(box);
    auto *cell = new QGridLayout(valueCell);
    cell->setContentsMargins(0, 0, 0, 0);
    s.valueEdit = new QLineEdit(valueCell);
    s.valueEdit->setObjectName(QString::fromLatin1(names.edit));
    s.valueEdit->setAccessibleName(QStringLiteral("条件值"));
    s.datePicker = new ui::DatePicker(valueCell);
    s.datePicker->setObjectName(QString::fromLatin1(names.date));
    s.datePicker->setAccessibleName(QStringLiteral("登记日期"));
    s.datePicker->hide();
    cell->addWidget(s.valueEdit, 0, 0);
    cell->addWidget(s.datePicker, 0, 0);
    valueCell->setFixedWidth(140);
    // Both fields get the height of the taller one, so the row does not jump when
    // onConditionChosen shows one in place of the other.
    const int height = std::max(s.valueEdit->sizeHint().height(), s.datePicker->sizeHint().height());
    s.valueEdit->setFixedHeight(height);
    s.datePicker->setFixedHeight(height);
    s.valueEdit->installEventFilter(this);
    s.datePicker->installEventFilter(this);

    const auto button = [box](const char *name, QAction *command) {
        auto *b = new QToolButton(box);
        b->setObjectName(QString::fromLatin1(name));
        ui::showCommand(b, command, ui::Shown::Picture);
        b->setIconSize(QSize(24, 24));
        b->setAutoRaise(true);
        return b;
    };
    s.previewButton = button(names.preview, s.preview);
    s.printButton = button(names.print, s.print);

    s.grid = new ui::DataGrid(box);
    s.grid->setObjectName(QString::fromLatin1(names.grid));
    s.grid->setDataSource(source);
    s.grid->setReadOnly(true);
    // chopped(1) drops the full-width colon at the end of the caption: 详细记录打印： becomes 详细记录打印.
    s.grid->setAccessibleName(QString::fromUtf16(names.caption).chopped(1));

    auto *bar = new QHBoxLayout;
    bar->addWidget(caption);
    if (s.trade)
        bar->addWidget(s.trade);
    bar->addWidget(s.condition);
    bar->addWidget(valueCell);
    bar->addWidget(s.previewButton);
    bar->addWidget(s.printButton);
    bar->addStretch();
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(bar);
    layout->addWidget(s.grid, 1);
    return box;
}

void PrintPanel::onConditionChosen(Selection &s, int index)
{
    // Text typed into the box that is no item leaves the kind as it was.
    if (index >= 0 && index < s.condition->count())
        s.kind = index;
    // The picker covers the edit box, which keeps its text underneath.
    const bool byDate = s.kind >= int(PrintCondition::After);
    // Conditions 0 and 1 leave the edit box visible, 2 to 4 show the picker. The focus moves to
    // the visible field even for All, which needs no value, so that Enter there can start the
    // selection.
    s.datePicker->setVisible(byDate);
    if (byDate) {
        s.datePicker->raise();
        s.datePicker->setFocus();
    } else {
        s.valueEdit->setFocus();
    }
}

bool PrintPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Return and the keypad's Enter in a value field refill that selection's data set without
    // opening a preview. Returning true consumes the key, so the field itself does not see it;
    // other keys pass on.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == detailed.valueEdit || watched == detailed.datePicker) {
                ui::guarded(this, [this] { runDetailedSelection(); });
                return true;
            }
            if (watched == brief.valueEdit || watched == brief.datePicker) {
                ui::guarded(this, [this] { runBriefSelection(); });
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

namespace {
PrintSelection selectionOf(int kind, const QLineEdit *edit, const ui::DatePicker *picker)
{
    // The typed text and the picked date are both handed over whatever the kind; the condition
    // tells which one counts.
    return PrintSelection{PrintCondition(kind), edit->text(), picker->date()};
}
} // namespace

void PrintPanel::runDetailedSelection()
{
    selectDetailed(module->printquery, selectionOf(detailed.kind, detailed.valueEdit, detailed.datePicker));
}

bool PrintPanel::briefIsSale() const
{
    // The trade box is editable, and a text other than 买卖用房 counts as rental, even an empty one.
    // It is read when a selection runs, so switching the box alone leaves the grid as it was.
    return brief.trade->currentText() == kSaleTrade;
}

void PrintPanel::runBriefSelection()
{
    selectBrief(module->printdetail, briefIsSale(), selectionOf(brief.kind, brief.valueEdit, brief.datePicker));
}

void PrintPanel::onDetailedPreview()
{
    ui::guarded(this, [this] {
        // The selection runs first because listingDocument is given the data set it refills. An
        // exception from it leaves the lambda here, so no preview opens on the older rows.
        runDetailedSelection();
        previewReport(window(), listingDocument(ListingReport::Detailed, module->printquery));
    });
}

void PrintPanel::onDetailedPrint()
{
    ui::guarded(this, [this] {
        // Printing runs the selection again, so a value edited since the last preview takes effect
        // without Enter.
        runDetailedSelection();
        printReport(window(), listingDocument(ListingReport::Detailed, module->printquery));
    });
}

void PrintPanel::onBriefPreview()
{
    ui::guarded(this, [this] {
        // Layout and query follow the same trade box: 买卖用房 gives SaleList here and the sale query
        // in runBriefSelection, so the report suits its rows.
        const ListingReport kind = briefIsSale() ? ListingReport::SaleList : ListingReport::RentalList;
        runBriefSelection();
        previewReport(window(), listingDocument(kind, module->printdetail));
    });
}

void PrintPanel::onBriefPrint()
{
    ui::guarded(this, [this] {
        const ListingReport kind = briefIsSale() ? ListingReport::SaleList : ListingReport::RentalList;
        runBriefSelection();
        printReport(window(), listingDocument(kind, module->printdetail));
    });
}

void PrintPanel::keepNumberAndDateFirst()
{
    // The detailed grid lists 中介编号 and 登记日期 first, then the other columns in table order.
    const data::DataSet *ds = module->printquery;
    const int dateColumn = ds->columnIndex(QStringLiteral("登记日期"));
    QHeaderView *header = detailed.grid->horizontalHeader();
    // moveSection takes visual positions, while dateColumn is a logical index. A date column at 5
    // goes to place 1, and the columns at 1 to 4 shift to 2 to 5. The count test covers a header
    // that does not have that section yet.
    if (dateColumn > 1 && header->count() > dateColumn && header->visualIndex(dateColumn) != 1)
        header->moveSection(header->visualIndex(dateColumn), 1);
}

} // namespace reports
