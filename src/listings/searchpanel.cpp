#include "listings/searchpanel.h"

#include "data/datamodule.h"
#include "listings/listingsearch.h"
#include "ui/accessibility.h"
#include "ui/datasource.h"
#include "ui/dbcontrols.h"
#include "ui/messages.h"
#include "ui/style.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace listings {

namespace {

QString dataNatureName(const QString &code)
{
    if (code == QStringLiteral("0"))
        return QStringLiteral("非详细数据");
    if (code == QStringLiteral("1"))
        return QStringLiteral("详细数据");
    if (code == QStringLiteral("2"))
        return QStringLiteral("共享数据");
    return code;
}

// Adds "label box" at a cell pair of a form grid; the label is the box's buddy.
void addField(QGridLayout *grid, int row, int pair, const QString &caption, QWidget *box)
{
    auto *label = new QLabel(caption);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui::labelFor(label, box);
    grid->addWidget(label, row, pair * 2);
    grid->addWidget(box, row, pair * 2 + 1);
}

QGroupBox *frame(const char *name, const QString &title, QLayout *layout)
{
    auto *box = new QGroupBox(title);
    box->setObjectName(QString::fromLatin1(name));
    box->setLayout(layout);
    return box;
}

} // namespace

SearchPanel::SearchPanel(data::TDataModule2 *module, ui::DataSource *housesource1, QWidget *parent)
    : QWidget(parent), m_module(module), m_source(housesource1)
{
    setObjectName(QStringLiteral("searchpanel"));

    // --- condition rows ------------------------------------------------------------------------
    const QStringList uses{QStringLiteral("房屋用途"), QStringLiteral("居住用房"), QStringLiteral("办公用房"),
                           QStringLiteral("营业用房")};
    const QStringList storeys{QStringLiteral("层次"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                              QStringLiteral("4"),    QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7")};
    const QStringList layouts{QStringLiteral("房型"),    QStringLiteral("1室1厅"), QStringLiteral("2室1厅"),
                              QStringLiteral("3室1厅"), QStringLiteral("3室2厅"), QStringLiteral("4室1厅")};
    const QStringList kinds{QStringLiteral("房屋类型"), QStringLiteral("新房"), QStringLiteral("二手房")};

    ComboBox1 = conditionBox("ComboBox1", uses);
    ComboBox3 = conditionBox("ComboBox3", storeys);
    ComboBox5 = conditionBox("ComboBox5", layouts);
    ComboBox7 = conditionBox("ComboBox7", kinds);
    SpeedButton1 = speedButton("SpeedButton1", QStringLiteral("快速查询"), false);
    SpeedButton3 = speedButton("SpeedButton3", QStringLiteral("更多..."), true);
    ComboBox2 = conditionBox("ComboBox2", uses);
    ComboBox4 = conditionBox("ComboBox4", storeys);
    ComboBox6 = conditionBox("ComboBox6", layouts);
    ComboBox8 = conditionBox("ComboBox8", kinds);
    SpeedButton2 = speedButton("SpeedButton2", QStringLiteral("快速查询"), false);
    SpeedButton4 = speedButton("SpeedButton4", QStringLiteral("更多..."), true);

    auto *conditions = new QGridLayout;
    conditions->setHorizontalSpacing(6);
    auto addRow = [conditions](int row, const QString &caption, std::initializer_list<QComboBox *> boxes,
                               QToolButton *quick, QToolButton *more) {
        auto *label = new QLabel(caption);
        conditions->addWidget(label, row, 0);
        int col = 1;
        for (QComboBox *box : boxes) {
            conditions->addWidget(box, row, col++);
            box->setAccessibleName(ui::accessibleText(caption) + QStringLiteral("：") + box->itemText(0));
        }
        label->setBuddy(*boxes.begin());
        conditions->addWidget(quick, row, col++);
        conditions->addWidget(more, row, col++);
    };
    addRow(0, QStringLiteral("买房快速查询："), {ComboBox1, ComboBox3, ComboBox5, ComboBox7}, SpeedButton1, SpeedButton3);
    addRow(1, QStringLiteral("租房快速查询："), {ComboBox2, ComboBox4, ComboBox6, ComboBox8}, SpeedButton2, SpeedButton4);

    connect(SpeedButton1, &QToolButton::clicked, this, &SearchPanel::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &SearchPanel::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &SearchPanel::SpeedButton3Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &SearchPanel::SpeedButton4Click);
    // Enter in a condition box runs its row's quick search.
    for (QComboBox *box : {ComboBox1, ComboBox3, ComboBox5, ComboBox7})
        connect(box->lineEdit(), &QLineEdit::returnPressed, this, &SearchPanel::SpeedButton1Click);
    for (QComboBox *box : {ComboBox2, ComboBox4, ComboBox6, ComboBox8})
        connect(box->lineEdit(), &QLineEdit::returnPressed, this, &SearchPanel::SpeedButton2Click);

    // --- navigator, record number, position --------------------------------------------------
    DBNavigator1 = new ui::DBNavigator;
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->setAccessibleName(QStringLiteral("查询结果浏览"));
    DBNavigator1->setDataSource(m_source);
    connect(DBNavigator1, &ui::DBNavigator::clicked, this, [this] { ui::guarded(this, [this] { DBNavigator1Click(); }); });

    DBText1 = new ui::DBText;
    DBText1->setObjectName(QStringLiteral("DBText1"));
    DBText1->setMinimumWidth(60);
    DBText1->bind(m_source, QStringLiteral("中介编号"));
    auto *numberCaption = new QLabel(QStringLiteral("当前记录编号："));
    ui::labelFor(numberCaption, DBText1);

    numberlabel = new QLabel;
    numberlabel->setObjectName(QStringLiteral("numberlabel"));
    numberlabel->setAccessibleName(QStringLiteral("记录位置"));
    numberlabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    numberlabel->setMinimumWidth(numberlabel->fontMetrics().horizontalAdvance(
        QStringLiteral("未找到符合当前条件的记录，请换个条件试试！")));

    auto *browse = new QGridLayout;
    browse->setHorizontalSpacing(6);
    browse->addWidget(DBNavigator1, 0, 0);
    auto *numberRow = new QHBoxLayout;
    numberRow->addWidget(numberCaption);
    numberRow->addWidget(DBText1, 1);
    browse->addLayout(numberRow, 0, 1);
    browse->addWidget(numberlabel, 1, 0, 1, 2);

    auto *top = new QHBoxLayout;
    top->addLayout(conditions);
    top->addSpacing(16);
    top->addLayout(browse);
    top->addStretch(1);

    // --- display boxes -----------------------------------------------------------------------
    binput2 = edit("binput2", QStringLiteral("地区"));
    binput3 = edit("binput3", QStringLiteral("地点"));
    binput4 = edit("binput4", QStringLiteral("位置"));
    binput25 = edit("binput25", QStringLiteral("销售价"));
    binput24 = edit("binput24", QStringLiteral("月租金"));
    binput5 = edit("binput5", QStringLiteral("建筑面积"));
    binput6 = edit("binput6", QStringLiteral("使用面积"));
    binput44 = edit("binput44", QStringLiteral("建筑年份"));
    binput10 = edit("binput10", QStringLiteral("房屋用途"));
    binput12 = edit("binput12", QStringLiteral("房屋性质"));
    binput11 = edit("binput11", QStringLiteral("房屋类型"));
    binput23 = edit("binput23", QStringLiteral("房型"));
    binput9 = edit("binput9", QStringLiteral("交易类型"));
    binput19 = edit("binput19", QStringLiteral("朝向"));
    binput20 = edit("binput20", QStringLiteral("房型室"));
    binput21 = edit("binput21", QStringLiteral("房型厅"));
    binput22 = edit("binput22", QStringLiteral("房型卫"));
    binput8 = edit("binput8", QStringLiteral("楼高"));
    input7 = edit("input7", QStringLiteral("层次"));
    binput43 = edit("binput43", QStringLiteral("套型"));
    binput39 = edit("binput39", QStringLiteral("详情"));
    binput14 = edit("binput14", QStringLiteral("联系人"));
    binput15 = edit("binput15", QStringLiteral("联系电话"));
    binput16 = edit("binput16", QStringLiteral("BP机"));
    binput17 = edit("binput17", QStringLiteral("email"));
    binput18 = edit("binput18", QStringLiteral("提供者帐号"));
    binput13 = edit("binput13", QStringLiteral("备注说明"));
    binput40 = edit("binput40", QStringLiteral("登记日期"));
    binput45 = edit("binput45", QStringLiteral("数据性质"));
    // Runs after the box has taken the stored code, so the code is replaced by its name.
    connect(binput45->binding(), &ui::ColumnBinding::changed, this, &SearchPanel::binput45Change);

    binput26 = check("binput26", QStringLiteral("水"));
    binput27 = check("binput27", QStringLiteral("电"));
    binput28 = check("binput28", QStringLiteral("煤气"));
    binput29 = check("binput29", QStringLiteral("闭路电视"));
    binput30 = check("binput30", QStringLiteral("封阳台"));
    binput31 = check("binput31", QStringLiteral("车库"));
    binput32 = check("binput32", QStringLiteral("电话"));
    binput33 = check("binput33", QStringLiteral("热水器"));
    binput34 = check("binput34", QStringLiteral("空调"));
    binput35 = check("binput35", QStringLiteral("彩电"));
    binput36 = check("binput36", QStringLiteral("冰箱"));
    binput37 = check("binput37", QStringLiteral("洗衣机"));
    binput38 = check("binput38", QStringLiteral("家具"));
    binput41 = check("binput41", QStringLiteral("推荐中介"));

    // "房屋性质：" in three columns of label and box, read row by row.
    auto *nature = new QGridLayout;
    const std::pair<QString, ui::DBEdit *> natureFields[] = {
        {QStringLiteral("销售价："), binput25},   {QStringLiteral("月租金："), binput24},
        {QStringLiteral("建筑面积："), binput5},  {QStringLiteral("使用面积："), binput6},
        {QStringLiteral("建筑年份："), binput44}, {QStringLiteral("房屋用途："), binput10},
        {QStringLiteral("房屋性质："), binput12}, {QStringLiteral("房屋类型："), binput11},
        {QStringLiteral("房型："), binput23},     {QStringLiteral("交易类型："), binput9},
        {QStringLiteral("朝向："), binput19},     {QStringLiteral("房型室："), binput20},
        {QStringLiteral("房型厅："), binput21},   {QStringLiteral("房型卫："), binput22},
        {QStringLiteral("楼高："), binput8},      {QStringLiteral("层次："), input7},
        {QStringLiteral("套型："), binput43},
    };
    int i = 0;
    for (const auto &[caption, box] : natureFields) {
        addField(nature, i / 3, i % 3, caption, box);
        ++i;
    }
    for (int c : {1, 3, 5})
        nature->setColumnStretch(c, 1);

    auto *place = new QGridLayout;
    addField(place, 0, 0, QStringLiteral("地区："), binput2);
    addField(place, 1, 0, QStringLiteral("地点："), binput3);
    addField(place, 2, 0, QStringLiteral("位置："), binput4);

    auto *contact = new QGridLayout;
    addField(contact, 0, 0, QStringLiteral("联系人："), binput14);
    addField(contact, 0, 1, QStringLiteral("电话："), binput15);
    addField(contact, 1, 0, QStringLiteral("BP机："), binput16);
    addField(contact, 1, 1, QStringLiteral("提供者账号："), binput18);
    // The e-mail address is the longest: its box also takes the label column beside it.
    auto *mailLabel = new QLabel(QStringLiteral("E-mail:"));
    mailLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui::labelFor(mailLabel, binput17);
    contact->addWidget(mailLabel, 2, 0);
    contact->addWidget(binput17, 2, 1, 1, 2);
    contact->addWidget(binput41, 2, 3);
    contact->setColumnStretch(1, 1);
    contact->setColumnStretch(3, 1);

    auto *right = new QVBoxLayout;
    right->addWidget(frame("placeframe", QStringLiteral("地区性质："), place));
    right->addWidget(frame("contactframe", QStringLiteral("联系方法："), contact));

    auto *middle = new QHBoxLayout;
    middle->addWidget(frame("natureframe", QStringLiteral("房屋性质："), nature), 3);
    middle->addLayout(right, 2);

    auto *equipment = new QGridLayout;
    ui::DBCheckBox *const checks[] = {binput26, binput27, binput28, binput29, binput30, binput31, binput32,
                                      binput33, binput34, binput35, binput36, binput37, binput38};
    auto *checkRow = new QHBoxLayout;
    checkRow->setSpacing(14);
    for (ui::DBCheckBox *c : checks)
        checkRow->addWidget(c);
    checkRow->addStretch(1);
    equipment->addLayout(checkRow, 0, 0, 1, 2);
    auto *detailLabel = new QLabel(QStringLiteral("详情："));
    ui::labelFor(detailLabel, binput39);
    equipment->addWidget(detailLabel, 1, 0);
    equipment->addWidget(binput39, 1, 1);

    auto *bottom = new QGridLayout;
    addField(bottom, 0, 0, QStringLiteral("备注："), binput13);
    addField(bottom, 0, 1, QStringLiteral("登记日期："), binput40);
    addField(bottom, 0, 2, QStringLiteral("数据性质："), binput45);
    bottom->setColumnStretch(1, 4);
    bottom->setColumnStretch(3, 1);
    bottom->setColumnStretch(5, 1);

    // The form keeps its natural height at the top; on a wide screen its boxes stop growing.
    auto *form = new QWidget;
    form->setMaximumWidth(1280);
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->addLayout(top);
    formLayout->addLayout(middle);
    formLayout->addWidget(frame("equipmentframe", QStringLiteral("房屋设备："), equipment));
    formLayout->addLayout(bottom);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(form, 0, Qt::AlignTop);
    layout->addStretch(1);

    // Tab order: the sale row, the rent row, the navigator, then the boxes as arranged.
    QList<QWidget *> order{ComboBox1, ComboBox3, ComboBox5, ComboBox7, SpeedButton1, SpeedButton3,
                           ComboBox2, ComboBox4, ComboBox6, ComboBox8, SpeedButton2, SpeedButton4,
                           DBNavigator1->button(ui::DBNavigator::First), DBNavigator1->button(ui::DBNavigator::Prior),
                           DBNavigator1->button(ui::DBNavigator::Next), DBNavigator1->button(ui::DBNavigator::Last)};
    for (const auto &field : natureFields)
        order << field.second;
    order << binput2 << binput3 << binput4 << binput14 << binput15 << binput16 << binput18 << binput17 << binput41;
    for (ui::DBCheckBox *c : checks)
        order << c;
    order << binput39 << binput13 << binput40 << binput45;
    for (qsizetype k = 1; k < order.size(); ++k)
        setTabOrder(order[k - 1], order[k]);
}

QComboBox *SearchPanel::conditionBox(const char *name, const QStringList &items)
{
    auto *box = new QComboBox;
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    box->setCurrentIndex(0);
    box->setMinimumContentsLength(6);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return box;
}

QToolButton *SearchPanel::speedButton(const char *name, const QString &hint, bool more)
{
    auto *b = new QToolButton;
    b->setObjectName(QString::fromLatin1(name));
    b->setText(hint);
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setIcon(more ? ui::glyphIcon(QStringLiteral("享"), QColor(0x1f8a8a)) : ui::glyphIcon(QStringLiteral("查"), QColor(0x2f6fb0)));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

ui::DBEdit *SearchPanel::edit(const char *name, const QString &column)
{
    auto *e = new ui::DBEdit;
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    e->bind(m_source, column);
    return e;
}

ui::DBCheckBox *SearchPanel::check(const char *name, const QString &column)
{
    auto *c = new ui::DBCheckBox(column);
    c->setObjectName(QString::fromLatin1(name));
    c->setAccessibleName(column);
    c->bind(m_source, column);
    return c;
}

void SearchPanel::applyOrdinaryUserLimits()
{
    for (ui::DBEdit *box : {binput2, binput3, binput4, binput14, binput15, binput16, binput17, binput18, binput45}) {
        box->unbind();
        box->setEnabled(false);
        QPalette p = box->palette();
        const QColor menu = p.color(QPalette::Active, QPalette::Button);
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(g, QPalette::Base, menu);
        box->setPalette(p);
    }
}

void SearchPanel::search(const QString &tradeType, bool shared, QComboBox *use, QComboBox *storey,
                         QComboBox *layout, QComboBox *kind)
{
    const auto condition = [](QComboBox *box) { return SearchCondition{box->currentText(), box->itemText(0)}; };
    const ListingSearch s{tradeType, shared, condition(use), condition(storey), condition(layout), condition(kind)};
    data::DataSet *query = m_module->housequery1;
    try {
        data::ViewsSuspended suspended(*query);
        runSearch(query, s);
    } catch (const common::DataError &) {
        // A store failure after the old result was closed leaves no result to point at.
        if (!query->isOpen())
            numberlabel->clear();
        throw;
    }
    recordno = 1;
    showPosition();
}

void SearchPanel::SpeedButton1Click()
{
    ui::guarded(this, [this] { search(QStringLiteral("买卖"), false, ComboBox1, ComboBox3, ComboBox5, ComboBox7); });
}

void SearchPanel::SpeedButton2Click()
{
    ui::guarded(this, [this] { search(QStringLiteral("租赁"), false, ComboBox2, ComboBox4, ComboBox6, ComboBox8); });
}

void SearchPanel::SpeedButton3Click()
{
    ui::guarded(this, [this] { search(QStringLiteral("买卖"), true, ComboBox1, ComboBox3, ComboBox5, ComboBox7); });
}

void SearchPanel::SpeedButton4Click()
{
    ui::guarded(this, [this] { search(QStringLiteral("租赁"), true, ComboBox2, ComboBox4, ComboBox6, ComboBox8); });
}

void SearchPanel::DBNavigator1Click()
{
    const data::DataSet *query = m_module->housequery1;
    if (!query->isOpen() || query->isEmpty())
        return;
    recordno = query->position() + 1;
    showPosition();
}

void SearchPanel::showPosition()
{
    const data::DataSet *query = m_module->housequery1;
    if (!query->isOpen() || query->isEmpty())
        numberlabel->setText(QStringLiteral("未找到符合当前条件的记录，请换个条件试试！"));
    else
        numberlabel->setText(QStringLiteral("第%1条记录，共%2条记录").arg(recordno).arg(query->recordCount()));
}

void SearchPanel::binput45Change()
{
    const QString name = dataNatureName(binput45->text());
    if (name != binput45->text()) {
        binput45->setText(name);
        binput45->setCursorPosition(0);
    }
}

} // namespace listings
