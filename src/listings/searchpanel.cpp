#include "listings/searchpanel.h"

#include "data/datamodule.h"
#include "data/dataset.h"
#include "listings/datanature.h"
#include "ui/formrows.h"
#include "listings/listingitems.h"
#include "listings/listingsearch.h"
#include "listings/photostore.h"
#include "ui/accessibility.h"
#include "ui/command.h"
#include "ui/datagrid.h"
#include "ui/datasource.h"
#include "ui/dbcontrols.h"
#include "ui/rememberedlayout.h"
#include "ui/messages.h"
#include "ui/style.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace listings {

namespace {

using namespace Qt::Literals::StringLiterals;

// --- the condition rows ---------------------------------------------------------------------

enum Condition { ByUse, ByStorey, ByLayout, ByKind }; // the order of a row and of ListingSearch

struct TradeRow {
    const char16_t *caption;
    const char16_t *tradeType; // 交易类型 searched
};
constexpr TradeRow kTradeRows[] = {{u"买房快速查询：", u"买卖"}, {u"租房快速查询：", u"租赁"}};

struct ConditionBox {
    const char *objectName;
    int trade; // row: 0 sale, 1 rent
    Condition condition;
};
constexpr ConditionBox kConditionBoxes[] = {
    {"ComboBox1", 0, ByUse}, {"ComboBox3", 0, ByStorey}, {"ComboBox5", 0, ByLayout}, {"ComboBox7", 0, ByKind},
    {"ComboBox2", 1, ByUse}, {"ComboBox4", 1, ByStorey}, {"ComboBox6", 1, ByLayout}, {"ComboBox8", 1, ByKind},
};

struct SearchButton {
    const char *objectName;
    int trade;
    bool shared; // "更多...": among shared listings
    const char16_t *caption; // with its access key
};
constexpr SearchButton kSearchButtons[] = {{"SpeedButton1", 0, false, u"快速查询(&M)"},
                                           {"SpeedButton3", 0, true, u"更多(&E)..."},
                                           {"SpeedButton2", 1, false, u"快速查询(&R)"},
                                           {"SpeedButton4", 1, true, u"更多(&U)..."}};

// The items of a condition box; the first, also its initial text, means any value.
QStringList conditionItems(Condition condition)
{
    switch (condition) {
    case ByUse: return QStringList{u"房屋用途"_s} + useItems();
    case ByStorey: return QStringList{u"层次"_s} + storeyItems();
    case ByLayout: return {u"房型"_s, u"1室1厅"_s, u"2室1厅"_s, u"3室1厅"_s, u"3室2厅"_s, u"4室1厅"_s};
    case ByKind: return QStringList{u"房屋类型"_s} + kindItems();
    }
    return {};
}

// --- the display boxes ----------------------------------------------------------------------

enum class Frame { Nature, Place, Contact, Equipment, Bottom };

// One display box: an edit, or a check box captioned by its column. A label stands at (row, cell)
// of its frame's grid and the box beside it over `span` cells; a check box takes the cell itself.
struct ShownBox {
    const char *objectName;
    int column;
    const char16_t *label; // null for a check box
    Frame frame;
    int row, cell, span = 1;
};

// In tab order. The equipment flags (binput26 to binput38) come from the catalogue and stand in
// a row of their own at the head of the frame "房屋设备：".
constexpr ShownBox kShownBoxes[] = {
    {"binput25", 25, u"销售价：", Frame::Nature, 0, 0},    {"binput24", 24, u"月租金：", Frame::Nature, 0, 2},
    {"binput5", 5, u"建筑面积：", Frame::Nature, 0, 4},    {"binput6", 6, u"使用面积：", Frame::Nature, 1, 0},
    {"binput44", 44, u"建筑年份：", Frame::Nature, 1, 2},  {"binput10", 10, u"房屋用途：", Frame::Nature, 1, 4},
    {"binput12", 12, u"房屋性质：", Frame::Nature, 2, 0},  {"binput11", 11, u"房屋类型：", Frame::Nature, 2, 2},
    {"binput23", 23, u"房型：", Frame::Nature, 2, 4},      {"binput9", 9, u"交易类型：", Frame::Nature, 3, 0},
    {"binput19", 19, u"朝向：", Frame::Nature, 3, 2},      {"binput20", 20, u"房型室：", Frame::Nature, 3, 4},
    {"binput21", 21, u"房型厅：", Frame::Nature, 4, 0},    {"binput22", 22, u"房型卫：", Frame::Nature, 4, 2},
    {"binput8", 8, u"楼高：", Frame::Nature, 4, 4},        {"input7", 7, u"层次：", Frame::Nature, 5, 0},
    {"binput43", 43, u"套型：", Frame::Nature, 5, 2},
    {"binput2", 2, u"地区：", Frame::Place, 0, 0},         {"binput3", 3, u"地点：", Frame::Place, 1, 0},
    {"binput4", 4, u"位置：", Frame::Place, 2, 0},
    {"binput14", 14, u"联系人：", Frame::Contact, 0, 0},   {"binput15", 15, u"电话：", Frame::Contact, 0, 2},
    {"binput16", 16, u"BP机：", Frame::Contact, 1, 0},     {"binput18", 18, u"提供者账号：", Frame::Contact, 1, 2},
    // The e-mail address is the longest: its box also takes the label cell beside it.
    {"binput17", 17, u"E-mail:", Frame::Contact, 2, 0, 2}, {"binput41", 41, nullptr, Frame::Contact, 2, 3},
    {"binput39", 39, u"详情：", Frame::Equipment, 1, 0},
    {"binput13", 13, u"备注：", Frame::Bottom, 0, 0},      {"binput40", 40, u"登记日期：", Frame::Bottom, 0, 2},
    {"binput45", 45, u"数据性质：", Frame::Bottom, 0, 4},
};

struct FrameRow {
    const char *objectName;
    const char16_t *title;
};
constexpr FrameRow kFrames[] = {{"natureframe", u"房屋性质："}, {"placeframe", u"地区性质："}, {"contactframe", u"联系方法："},
                                {"equipmentframe", u"房屋设备："}, {nullptr, nullptr}};

// The area of the record's boxes: PageUp and PageDown pass it by to the panel, where they browse
// the hits as the navigator does.
class RecordArea : public QScrollArea {
protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->modifiers() == Qt::NoModifier && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
            event->ignore();
            return;
        }
        QScrollArea::keyPressEvent(event);
    }
};

QToolButton *makeSearchButton(const SearchButton &b, QAction *command)
{
    const QString hint = b.shared ? u"更多..."_s : u"快速查询"_s;
    command->setIconText(QString::fromUtf16(b.caption)); // with its access key beside the picture
    command->setToolTip(hint);
    command->setIcon(b.shared ? ui::glyphIcon(u"享"_s, QColor(0x1f8a8a)) : ui::glyphIcon(u"查"_s, QColor(0x2f6fb0)));
    auto *button = new QToolButton;
    button->setObjectName(QString::fromLatin1(b.objectName));
    button->setDefaultAction(command);
    button->setAccessibleName(hint);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

SearchPanel::SearchPanel(data::TDataModule2 *module, ui::DataSource *housesource1, QWidget *parent)
    : QWidget(parent), m_module(module), m_source(housesource1), m_runner(new SearchRunner(this))
{
    setObjectName(u"searchpanel"_s);
    connect(m_runner, &SearchRunner::found, this, [this](const SearchHits &hits) {
        ui::guarded(this, [&] { showHits(hits); });
        Q_EMIT searchFinished();
    });
    connect(m_runner, &SearchRunner::failed, this, [this](const QString &message) {
        if (m_module->housequery1->isOpen())
            showPosition();
        else
            m_positionLabel->clear();
        ui::error(this, message);
        Q_EMIT searchFinished();
    });

    auto *conditions = new QGridLayout;
    conditions->setHorizontalSpacing(6);
    buildConditions(conditions);
    // The further conditions in a row of their own across the panel, their caption under the
    // rows' captions: the text box takes the room the row leaves, its hint shown whole.
    auto *further = new QGridLayout;
    further->setHorizontalSpacing(6);
    further->setColumnMinimumWidth(0, fontMetrics().horizontalAdvance(QString::fromUtf16(kTradeRows[Sale].caption)) + 2);
    buildFurtherConditions(further);

    // --- navigator, record number, position --------------------------------------------------
    m_navigator = new ui::DBNavigator;
    m_navigator->setObjectName(u"DBNavigator1"_s);
    m_navigator->setAccessibleName(u"查询结果浏览"_s);
    m_navigator->setDataSource(m_source);
    m_navigator->setPageKeysScope(this);
    connect(m_navigator, &ui::DBNavigator::clicked, this, [this] { ui::guarded(this, [this] { onNavigatorMoved(); }); });

    m_keyText = new ui::DBText;
    m_keyText->setObjectName(u"DBText1"_s);
    m_keyText->setMinimumWidth(60);
    m_keyText->bind(m_source, listingColumnName(1));
    auto *numberCaption = new QLabel(u"当前记录编号："_s);
    ui::labelFor(numberCaption, m_keyText);

    m_positionLabel = new QLabel;
    m_positionLabel->setObjectName(u"numberlabel"_s);
    m_positionLabel->setAccessibleName(u"记录位置"_s);
    m_positionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_positionLabel->setMinimumWidth(
        m_positionLabel->fontMetrics().horizontalAdvance(u"未找到符合当前条件的记录，请换个条件试试！"_s));

    auto *browse = new QGridLayout;
    browse->setHorizontalSpacing(6);
    browse->addWidget(m_navigator, 0, 0);
    auto *numberRow = new QHBoxLayout;
    numberRow->addWidget(numberCaption);
    numberRow->addWidget(m_keyText, 1);
    m_commands.matchCustomers = ui::command(this, u"匹配客户(&C)"_s);
    connect(m_commands.matchCustomers, &QAction::triggered, this, &SearchPanel::matchCustomersRequested);
    auto *matchButton = new QPushButton;
    matchButton->setObjectName(u"matchCustomersButton"_s);
    ui::showCommand(matchButton, m_commands.matchCustomers);
    browse->addLayout(numberRow, 0, 1);
    browse->addWidget(m_positionLabel, 1, 0, 1, 2);

    auto *top = new QHBoxLayout;
    top->addLayout(conditions);
    top->addSpacing(16);
    top->addLayout(browse);
    top->addStretch(1);
    // The record's boxes fold away while the operator browses the hits in the grid, and come back.
    m_foldButton = new QPushButton;
    m_foldButton->setObjectName(u"foldRecordButton"_s);
    m_foldButton->setCheckable(true);
    m_foldButton->setToolTip(u"收起或展开当前记录的详细内容，让查询结果列表多显示几行"_s);
    connect(m_foldButton, &QPushButton::toggled, this, &SearchPanel::foldRecord);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(matchButton);
    buttons->addWidget(m_foldButton);
    further->addLayout(buttons, 0, 2);

    // The conditions keep their natural height at the top; on a wide screen their boxes stop growing.
    auto *form = new QWidget;
    form->setMaximumWidth(1280);
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->addLayout(top);
    formLayout->addLayout(further);
    // Below them the current hit's boxes and, beside them, its cover photo, in an area that
    // scrolls where the grid of hits takes the room.
    m_coverPhoto = new QLabel;
    m_coverPhoto->setObjectName(u"coverPhoto"_s);
    m_coverPhoto->setAccessibleName(u"封面照片"_s);
    m_coverPhoto->setFixedSize(photos::kThumbnailSide + 8, photos::kThumbnailSide * 3 / 4 + 8);
    m_coverPhoto->setAlignment(Qt::AlignCenter);
    m_coverPhoto->setFrameShape(QFrame::StyledPanel);
    m_coverPhoto->setStyleSheet(u"color: gray;"_s);
    auto *record = new QWidget;
    record->setMaximumWidth(1280);
    auto *shown = new QHBoxLayout(record);
    shown->setContentsMargins(0, 0, 0, 0);
    shown->addLayout(buildDisplayBoxes(), 1);
    shown->addWidget(m_coverPhoto, 0, Qt::AlignTop);
    m_recordArea = new RecordArea;
    m_recordArea->setObjectName(u"recordArea"_s);
    m_recordArea->setWidgetResizable(true);
    m_recordArea->setFrameShape(QFrame::NoFrame);
    m_recordArea->setWidget(record);
    // Every hit in a grid below, paged as the grid scrolls; its current row is the result's current
    // row, both ways.
    m_results = new ui::DataGrid;
    m_results->setObjectName(u"resultGrid"_s);
    m_results->setAccessibleName(u"查询结果"_s);
    m_results->setDataSource(m_source);
    m_results->setMinimumHeight(m_results->verticalHeader()->defaultSectionSize() * 5);
    // The position label follows the current hit, however it was reached.
    connect(m_module->housequery1, &data::DataSet::currentChanged, this, [this] {
        onNavigatorMoved();
        showCover();
    });
    connect(m_module->housequery1, &data::DataSet::reset, this, [this] {
        m_coverOf = -1; // read again: the hits or their photos may have changed
        showCover();
    });
    showCover();
    // Enter or a double-click on a hit goes to its display boxes (the first of them).
    connect(m_results, &ui::DataGrid::rowDoubleClicked, this, [this] {
        m_foldButton->setChecked(false);
        if (QWidget *first = m_shownOrder.value(0))
            first->setFocus(Qt::OtherFocusReason);
    });
    // The record's boxes above the hits, the line between them dragged where the operator wants it.
    m_splitter = new QSplitter(Qt::Vertical);
    m_splitter->setObjectName(u"recordSplitter"_s);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_recordArea);
    m_splitter->addWidget(m_results);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 1);
    connect(m_splitter, &QSplitter::splitterMoved, this,
            [this] { ui::rememberedLayout::setValue(u"search/recordSplitter"_s, m_splitter->saveState()); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(form, 0, Qt::AlignTop);
    layout->addWidget(m_splitter, 1);
    m_foldButton->setChecked(ui::rememberedLayout::value(u"search/recordFolded"_s, false).toBool());
    foldRecord(m_foldButton->isChecked());

    // Tab order: the sale row, the rent row, the further conditions, the navigator, the boxes as
    // the table lists them, then the grid of hits.
    QList<QWidget *> order = m_conditionOrder;
    for (auto b : {ui::DBNavigator::First, ui::DBNavigator::Prior, ui::DBNavigator::Next, ui::DBNavigator::Last})
        order << m_navigator->button(b);
    order << m_shownOrder << m_results;
    // The two buttons after the text box, before the navigator.
    order.insert(order.indexOf(m_text) + 1, matchButton);
    order.insert(order.indexOf(m_text) + 2, m_foldButton);
    for (qsizetype k = 1; k < order.size(); ++k)
        setTabOrder(order[k - 1], order[k]);
}

void SearchPanel::buildConditions(QGridLayout *conditions)
{
    for (int trade : {Sale, Rent}) {
        const QString caption = QString::fromUtf16(kTradeRows[trade].caption);
        auto *label = new QLabel(caption);
        conditions->addWidget(label, trade, 0);
        int cell = 1;
        for (const ConditionBox &c : kConditionBoxes) {
            if (c.trade != trade)
                continue;
            const QStringList items = conditionItems(c.condition);
            QComboBox *box = ui::makeComboBox(QString::fromLatin1(c.objectName), items, items.first());
            box->setMinimumContentsLength(6);
            box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            box->setAccessibleName(ui::accessibleText(caption) + u"："_s + items.first());
            // Enter in a condition box runs its row's quick search.
            connect(box->lineEdit(), &QLineEdit::returnPressed, this,
                    [this, trade] { ui::guarded(this, [this, trade] { search(Trade(trade), false); }); });
            m_conditions[trade][c.condition] = box;
            m_conditionOrder << box;
            conditions->addWidget(box, trade, cell++);
        }
        label->setBuddy(m_conditions[trade][ByUse]);
        for (const SearchButton &b : kSearchButtons) {
            if (b.trade != trade)
                continue;
            QAction *&command = (b.shared ? m_commands.sharedSearch : m_commands.quickSearch)[trade];
            command = ui::command(this, QString::fromUtf16(b.caption));
            connect(command, &QAction::triggered, this,
                    [this, trade, shared = b.shared] { ui::guarded(this, [&] { search(Trade(trade), shared); }); });
            QToolButton *button = makeSearchButton(b, command);
            m_conditionOrder << button;
            conditions->addWidget(button, trade, cell++);
        }
    }
}

void SearchPanel::buildFurtherConditions(QGridLayout *conditions)
{
    m_follow = new QTimer(this);
    m_follow->setSingleShot(true);
    m_follow->setInterval(400);
    connect(m_follow, &QTimer::timeout, this, [this] { ui::guarded(this, [this] { search(m_lastTrade, m_lastShared); }); });

    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    auto edit = [this, row](const QString &name, const QString &accessible, int chars) {
        auto *e = new QLineEdit;
        e->setObjectName(name);
        e->setAccessibleName(accessible);
        e->setMaximumWidth(e->fontMetrics().horizontalAdvance(QString(chars, u'0')) + 16);
        // Typing narrows the last search after a short pause; Enter at once.
        connect(e, &QLineEdit::textEdited, m_follow, qOverload<>(&QTimer::start));
        connect(e, &QLineEdit::returnPressed, this, [this] {
            m_follow->stop();
            ui::guarded(this, [this] { search(m_lastTrade, m_lastShared); });
        });
        m_conditionOrder << e;
        return e;
    };
    auto *priceLabel = new QLabel(u"价格："_s);
    m_priceFrom = edit(u"priceFromBox"_s, u"价格从"_s, 7);
    m_priceTo = edit(u"priceToBox"_s, u"价格到"_s, 7);
    priceLabel->setBuddy(m_priceFrom);
    auto *areaLabel = new QLabel(u"面积："_s);
    m_areaFrom = edit(u"areaFromBox"_s, u"建筑面积从"_s, 6);
    m_areaTo = edit(u"areaToBox"_s, u"建筑面积到"_s, 6);
    areaLabel->setBuddy(m_areaFrom);
    auto *textLabel = new QLabel(u"包含文字："_s);
    m_text = edit(u"textBox"_s, u"包含文字（地区、地点、位置、联系人、电话、备注）"_s, 14);
    m_text->setMaximumWidth(QWIDGETSIZE_MAX);
    m_text->setPlaceholderText(u"地区、地点、联系人、电话……"_s);
    m_text->setMinimumWidth(m_text->fontMetrics().horizontalAdvance(m_text->placeholderText()) + 16); // the hint whole
    textLabel->setBuddy(m_text);
    m_text->setToolTip(u"地区、地点、位置、联系人、电话或备注里的文字；也可不切换输入法直接打拼音，全拼或头一个字母都行（如“hpl”或“hepingli”找“和平里”）"_s);
    m_priceFrom->setToolTip(u"买卖为销售价（万元），租赁为月租金（元）"_s);
    m_priceTo->setToolTip(m_priceFrom->toolTip());
    row->addWidget(priceLabel);
    row->addWidget(m_priceFrom);
    row->addWidget(new QLabel(u"至"_s));
    row->addWidget(m_priceTo);
    row->addSpacing(10);
    row->addWidget(areaLabel);
    row->addWidget(m_areaFrom);
    row->addWidget(new QLabel(u"至"_s));
    row->addWidget(m_areaTo);
    row->addSpacing(10);
    row->addWidget(textLabel);
    row->addWidget(m_text, 1);
    auto *caption = new QLabel(u"更多条件："_s);
    caption->setBuddy(m_priceFrom);
    conditions->addWidget(caption, 0, 0);
    conditions->addLayout(row, 0, 1);
    conditions->setColumnStretch(1, 1);
}

void SearchPanel::foldRecord(bool folded)
{
    m_recordArea->setVisible(!folded);
    m_foldButton->setText(folded ? u"展开记录(&D)"_s : u"收起记录(&D)"_s);
    m_foldButton->setAccessibleName(ui::accessibleText(m_foldButton->text()));
    ui::rememberedLayout::setValue(u"search/recordFolded"_s, folded);
}

void SearchPanel::showEvent(QShowEvent *event)
{
    m_coverOf = -1;
    showCover();
    QWidget::showEvent(event);
    if (m_splitterPlaced)
        return;
    m_splitterPlaced = true;
    // As the operator left the line; the first time the boxes take what they need, but no more
    // than half of the room when the grid would show fewer rows than ten.
    if (m_splitter->restoreState(ui::rememberedLayout::value(u"search/recordSplitter"_s).toByteArray()))
        return;
    const int room = m_splitter->height();
    const int gridWants = m_results->horizontalHeader()->sizeHint().height() + m_results->verticalHeader()->defaultSectionSize() * 10;
    const int recordNeeds = m_recordArea->widget()->sizeHint().height();
    const int recordGets = std::min(recordNeeds, std::max(room / 2, room - gridWants));
    m_splitter->setSizes({recordGets, room - recordGets});
}

QLayout *SearchPanel::buildDisplayBoxes()
{
    // One grid a frame, filled from the table; the equipment flags first in their frame.
    QGridLayout *grids[std::size(kFrames)];
    for (QGridLayout *&g : grids)
        g = new QGridLayout;
    // The flags in two rows, as on the entry panel: in one they made the panel wider than the screen.
    auto *flags = new QGridLayout;
    flags->setHorizontalSpacing(14);
    grids[int(Frame::Equipment)]->addLayout(flags, 0, 0, 1, 2);

    auto addCheck = [this](int column) {
        const QString name = listingColumnName(column);
        auto *c = new ui::DBCheckBox(flagCaption(column, name));
        ui::nameCheckBox(c, u"binput%1"_s.arg(column));
        c->bind(m_source, name);
        m_shownBoxes.insert(column, c);
        m_shownOrder << c;
        return c;
    };
    bool flagsAdded = false;
    for (const ShownBox &row : kShownBoxes) {
        if (!flagsAdded && row.frame >= Frame::Equipment) {
            const auto equipment = equipmentColumns();
            const int perRow = int(equipment.size() + 1) / 2;
            for (int i = 0; i < int(equipment.size()); ++i)
                flags->addWidget(addCheck(equipment[i]->position), i / perRow, i % perRow);
            flags->setColumnStretch(perRow, 1);
            flagsAdded = true;
        }
        QGridLayout *grid = grids[int(row.frame)];
        if (!row.label) {
            grid->addWidget(addCheck(row.column), row.row, row.cell);
            continue;
        }
        auto *e = new ui::DBEdit;
        e->setObjectName(QString::fromLatin1(row.objectName));
        e->setReadOnly(true);
        e->bind(m_source, listingColumnName(row.column));
        m_shownBoxes.insert(row.column, e);
        m_shownOrder << e;
        ui::addLabelled(grid, row.row, row.cell, QString::fromUtf16(row.label), e, row.span);
    }
    m_natureBox = static_cast<ui::DBEdit *>(box(listingColumn(u"数据性质"_s)));
    // Runs after the box has taken the stored code, so the code is replaced by its name.
    connect(m_natureBox->binding(), &ui::ColumnBinding::changed, this, &SearchPanel::onNatureShown);

    for (int c : {1, 3, 5})
        grids[int(Frame::Nature)]->setColumnStretch(c, 1);
    grids[int(Frame::Contact)]->setColumnStretch(1, 1);
    grids[int(Frame::Contact)]->setColumnStretch(3, 1);
    QGridLayout *bottom = grids[int(Frame::Bottom)];
    bottom->setColumnStretch(1, 4);
    bottom->setColumnStretch(3, 1);
    bottom->setColumnStretch(5, 1);

    auto frame = [&grids](Frame f) {
        auto *box = new QGroupBox(QString::fromUtf16(kFrames[int(f)].title));
        box->setObjectName(QString::fromLatin1(kFrames[int(f)].objectName));
        box->setLayout(grids[int(f)]);
        return box;
    };
    auto *right = new QVBoxLayout;
    right->addWidget(frame(Frame::Place));
    right->addWidget(frame(Frame::Contact));
    auto *middle = new QHBoxLayout;
    middle->addWidget(frame(Frame::Nature), 3);
    middle->addLayout(right, 2);

    auto *all = new QVBoxLayout;
    all->setContentsMargins(0, 0, 0, 0);
    all->addLayout(middle);
    all->addWidget(frame(Frame::Equipment));
    all->addLayout(bottom);
    return all;
}

void SearchPanel::applyOrdinaryUserLimits()
{
    m_role = data::rights::Role::OrdinaryUser;
    // The text is looked for only in what the role may read.
    m_text->setToolTip(u"备注里的文字"_s);
    m_text->setPlaceholderText(u"备注里的文字……"_s);
    m_text->setAccessibleName(u"包含文字（备注）"_s);
    const int natureColumn = listingColumn(u"数据性质"_s);
    for (auto it = m_shownBoxes.cbegin(); it != m_shownBoxes.cend(); ++it) {
        if (!isLocationOrContact(it.key()) && it.key() != natureColumn)
            continue;
        auto *box = static_cast<ui::DBEdit *>(it.value());
        box->unbind();
        box->setEnabled(false);
        QPalette p = box->palette();
        const QColor menu = p.color(QPalette::Active, QPalette::Button);
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(g, QPalette::Base, menu);
        box->setPalette(p);
    }
}

void SearchPanel::search(Trade trade, bool shared)
{
    const auto condition = [this, trade](Condition c) {
        const QComboBox *box = m_conditions[trade][c];
        return SearchCondition{box->currentText(), box->itemText(0)};
    };
    ListingSearch s{QString::fromUtf16(kTradeRows[trade].tradeType), shared, condition(ByUse), condition(ByStorey),
                    condition(ByLayout), condition(ByKind)};
    s.priceFrom = m_priceFrom->text();
    s.priceTo = m_priceTo->text();
    s.areaFrom = m_areaFrom->text();
    s.areaTo = m_areaTo->text();
    s.text = m_text->text();
    s.role = m_role;
    m_lastTrade = trade;
    m_lastShared = shared;
    // A condition that cannot be searched is said now, and the result shown stays.
    m_runner->start(s);
    m_positionLabel->setText(u"正在查询……"_s);
}

void SearchPanel::showListing(qint64 key)
{
    m_runner->stop();
    SearchHits hits;
    hits.search.role = m_role;
    hits.count = 1;
    hits.listed = true;
    hits.keys = {key};
    showHits(hits);
}

bool SearchPanel::isSearching() const
{
    return m_runner->isRunning();
}

void SearchPanel::showHits(const SearchHits &hits)
{
    data::DataSet *query = m_module->housequery1;
    try {
        data::ViewsSuspended suspended(*query);
        listings::showHits(query, hits);
    } catch (const common::DataError &) {
        // A store failure after the old result was closed leaves no result to point at.
        if (!query->isOpen())
            m_positionLabel->clear();
        else
            showPosition();
        throw;
    }
    m_recordNo = 1;
    showPosition();
}

void SearchPanel::onNavigatorMoved()
{
    const data::DataSet *query = m_module->housequery1;
    if (!query->isOpen() || query->isEmpty())
        return;
    m_recordNo = query->position() + 1;
    showPosition();
}



void SearchPanel::showCover()
{
    const data::DataSet *query = m_module->housequery1;
    const bool onHit = query->isOpen() && !query->isEmpty() && query->columnIndex(data::schema::kListingKey) >= 0;
    const qint64 listing = onHit ? query->value(data::schema::kListingKey).toLongLong() : 0;
    if (listing == m_coverOf)
        return;
    m_coverOf = listing;
    QImage cover;
    if (listing > 0)
        ui::guarded(this, [&] { cover = photos::coverOf(query->connectionName(), listing, true); });
    if (cover.isNull()) {
        m_coverPhoto->setPixmap(QPixmap());
        m_coverPhoto->setText(listing > 0 ? u"（无照片）"_s : QString());
    } else {
        m_coverPhoto->setPixmap(QPixmap::fromImage(cover.scaled(m_coverPhoto->size() - QSize(8, 8), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
}

void SearchPanel::showPosition()
{
    const data::DataSet *query = m_module->housequery1;
    if (!query->isOpen() || query->isEmpty())
        m_positionLabel->setText(u"未找到符合当前条件的记录，请换个条件试试！"_s);
    else
        m_positionLabel->setText(u"第%1条记录，共%2条记录"_s.arg(m_recordNo).arg(query->recordCount()));
}

void SearchPanel::onNatureShown()
{
    // A code shows by its name; any other text stays as stored.
    if (const std::optional<DataNature> nature = natureFromCode(m_natureBox->text())) {
        m_natureBox->setText(natureName(*nature));
        m_natureBox->setCursorPosition(0);
    }
}

} // namespace listings
