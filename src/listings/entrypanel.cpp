#include "listings/entrypanel.h"

#include "common/gbk.h"
#include "data/datamodule.h"
#include "listings/inputfrm.h"
#include "listings/outfrm.h"
#include "ui/accessibility.h"
#include "ui/datagrid.h"
#include "ui/datasource.h"
#include "ui/keyboard.h"
#include "ui/messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QValidator>
#include <QVBoxLayout>
#include <algorithm>

namespace listings {

namespace {

const QString kCountCaption = QStringLiteral("当前记录总数为：");

// Limits what the operator types into a line edit to a number of GBK bytes, a Chinese character
// counting two. Typed or pasted text that does not fit is cut, never splitting a character; text
// put in by the program is left whole (a stored value may be wider than the box allows).
class ByteLimit : public QValidator {
public:
    ByteLimit(QLineEdit *edit, int maxBytes) : QValidator(edit), m_max(maxBytes), m_previous(edit->text())
    {
        connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) { m_previous = text; });
    }

    void setSuspended(bool suspended) { m_suspended = suspended; }

    State validate(QString &input, int &pos) const override
    {
        const int bytes = common::gbk::byteLength(input);
        if (m_suspended || bytes <= m_max || bytes <= common::gbk::byteLength(m_previous))
            return Acceptable;
        // Keep what was there and as much of the new part as fits.
        const QString &old = m_previous;
        qsizetype head = 0;
        while (head < input.size() && head < old.size() && input.at(head) == old.at(head))
            ++head;
        if (head > 0 && input.at(head - 1).isHighSurrogate())
            --head;
        qsizetype tail = 0;
        while (tail < input.size() - head && tail < old.size() - head
               && input.at(input.size() - 1 - tail) == old.at(old.size() - 1 - tail))
            ++tail;
        if (tail > 0 && input.at(input.size() - tail).isLowSurrogate())
            --tail;
        const QString before = input.left(head);
        const QString after = input.right(tail);
        const int room = m_max - common::gbk::byteLength(before) - common::gbk::byteLength(after);
        const QString added = room > 0 ? common::gbk::cut(input.mid(head, input.size() - head - tail), room) : QString();
        input = before + added + after;
        pos = int(before.size() + added.size());
        return Acceptable;
    }

private:
    int m_max;
    QString m_previous;
    bool m_suspended = false;
};

void setComboText(QComboBox *combo, const QString &text)
{
    combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly));
    combo->setEditText(text);
    combo->lineEdit()->setCursorPosition(0); // a long text shows from its beginning
}

// A number box takes no input-method text: the key filters see only key presses, and what an
// input method commits would pass them.
void numbersOnly(QWidget *box, bool digits)
{
    QList<QWidget *> parts = {box};
    if (auto *combo = qobject_cast<QComboBox *>(box))
        parts << combo->lineEdit();
    for (QWidget *w : parts) {
        w->setAttribute(Qt::WA_InputMethodEnabled, false);
        w->setInputMethodHints(digits ? Qt::ImhDigitsOnly : Qt::ImhFormattedNumbersOnly);
    }
}

// Greys a box in the menu colour while it is disabled; enabled it keeps the window colour.
void greyWhenDisabled(QWidget *box)
{
    QPalette p = box->palette();
    p.setColor(QPalette::Disabled, QPalette::Base, p.color(QPalette::Active, QPalette::Window));
    box->setPalette(p);
}

} // namespace

EntryPanel::EntryPanel(data::TDataModule2 *module, ui::DataSource *inputsource, QWidget *parent)
    : QWidget(parent), m_module(module), m_source(inputsource)
{
    setObjectName(QStringLiteral("inputpanel"));

    // The data boxes in the order Enter visits them.
    const QStringList storeys = {"1", "2", "3", "4", "5", "6", "7"};
    ainput9 = combo(9, QStringLiteral("交易类型："), {QStringLiteral("买卖"), QStringLiteral("租赁")}, QStringLiteral("买卖"), Keys::Any);
    ainput10 = combo(10, QStringLiteral("房屋用途："),
                     {QStringLiteral("居住用房"), QStringLiteral("办公用房"), QStringLiteral("营业用房")},
                     QStringLiteral("居住用房"), Keys::Any);
    ainput11 = combo(11, QStringLiteral("房屋类型："), {QStringLiteral("新房"), QStringLiteral("二手房")}, QStringLiteral("新房"), Keys::Any);
    ainput12 = combo(12, QStringLiteral("房屋性质："), {QStringLiteral("商品房")}, QStringLiteral("商品房"), Keys::Any);
    ainput43 = combo(43, QStringLiteral("套      型："), {QStringLiteral("大套"), QStringLiteral("中套"), QStringLiteral("小套")},
                     QStringLiteral("中套"), Keys::Any);
    ainput7 = combo(7, QStringLiteral("层    次："), storeys, QString(), Keys::Digits);
    ainput8 = combo(8, QStringLiteral("楼    高："), storeys, QString(), Keys::Digits);
    ainput20 = edit(20, QStringLiteral("室"), 4, Keys::Digits);
    ainput21 = edit(21, QStringLiteral("厅"), 4, Keys::Digits);
    ainput22 = edit(22, QStringLiteral("卫"), 4, Keys::Digits);
    ainput25 = edit(25, QStringLiteral("销 售 价："), 10, Keys::Decimal);
    ainput24 = edit(24, QStringLiteral("月  租  金："), 10, Keys::Decimal);
    ainput5 = edit(5, QStringLiteral("建筑面积："), 10, Keys::Decimal);
    ainput6 = edit(6, QStringLiteral("使用面积："), 10, Keys::Decimal);
    ainput44 = edit(44, QStringLiteral("建筑年份："), 10, Keys::Digits);
    ainput19 = combo(19, QStringLiteral("朝    向："), {QStringLiteral("南"), QStringLiteral("东"), QStringLiteral("西"), QStringLiteral("北")},
                     QStringLiteral("南"), Keys::Any);
    ainput14 = edit(14, QStringLiteral("联   系 人："), 8, Keys::Any);
    ainput15 = edit(15, QStringLiteral("电    话："), 20, Keys::Any);
    ainput16 = edit(16, QStringLiteral("BP机："), 10, Keys::Any);
    ainput17 = edit(17, QStringLiteral("E-mail："), 20, Keys::Any);

    ainput40 = new ui::DatePicker(this);
    ainput40->setObjectName(QStringLiteral("ainput40"));
    // An empty registration date shows as a blank picker (its minimum date) and is stored empty.
    ainput40->setSpecialValueText(QStringLiteral(" "));
    ui::enterMovesFocus(ainput40);
    m_box[40] = ainput40;
    m_label[40] = new QLabel(QStringLiteral("登记日期："), this);
    ui::labelFor(m_label[40], ainput40);
    m_enterOrder << ainput40;

    ainput18 = edit(18, QStringLiteral("提供者账号："), 10, Keys::Any);
    ainput2 = edit(2, QStringLiteral("地    区："), 10, Keys::Any);
    ainput3 = edit(3, QStringLiteral("地    点："), 20, Keys::Any);
    ainput4 = edit(4, QStringLiteral("位    置："), 20, Keys::Any);
    ainput13 = edit(13, QStringLiteral("备    注："), 50, Keys::Any);
    ainput39 = edit(39, QStringLiteral("详    情："), 50, Keys::Any);

    // Room counts are named by the column they hold; their labels stand after them.
    ainput20->setAccessibleName(QStringLiteral("房型室"));
    ainput21->setAccessibleName(QStringLiteral("房型厅"));
    ainput22->setAccessibleName(QStringLiteral("房型卫"));

    Button1 = button("Button1", QStringLiteral("添  加"));
    Button2 = button("Button2", QStringLiteral("修  改"));
    Button5 = button("Button5", QStringLiteral("导  出"));
    Button3 = button("Button3", QStringLiteral("导  入"));
    Button4 = button("Button4", QStringLiteral("删  除"));
    m_enterOrder << Button1 << Button2;
    for (QPushButton *b : {Button3, Button4, Button5})
        b->setFocusPolicy(Qt::ClickFocus);

    ainput26 = check(26, QStringLiteral("水"));
    ainput27 = check(27, QStringLiteral("电"));
    ainput28 = check(28, QStringLiteral("煤气"));
    ainput29 = check(29, QStringLiteral("闭路电视"));
    ainput30 = check(30, QStringLiteral("封阳台"));
    ainput31 = check(31, QStringLiteral("车库"));
    ainput32 = check(32, QStringLiteral("电话"));
    ainput33 = check(33, QStringLiteral("热水气"));
    ainput34 = check(34, QStringLiteral("空调"));
    ainput35 = check(35, QStringLiteral("彩电"));
    ainput36 = check(36, QStringLiteral("冰箱"));
    ainput37 = check(37, QStringLiteral("洗衣机"));
    ainput38 = check(38, QStringLiteral("家具"));
    ainput41 = check(41, QStringLiteral("推荐中介"));

    aComboBox = new QComboBox(this);
    aComboBox->setObjectName(QStringLiteral("aComboBox"));
    aComboBox->setEditable(true);
    aComboBox->setInsertPolicy(QComboBox::NoInsert);
    aComboBox->addItems({kDetailed, kNonDetailed, kShared});
    aComboBox->setFocusPolicy(Qt::ClickFocus);
    setComboText(aComboBox, kDetailed);
    m_typeLabel = new QLabel(QStringLiteral("数据类型："), this);
    ui::labelFor(m_typeLabel, aComboBox);

    Edit3 = new QLineEdit(this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setFocusPolicy(Qt::ClickFocus);
    m_locateLabel = new QLabel(QStringLiteral("定位中介编号："), this);
    ui::labelFor(m_locateLabel, Edit3);

    countlabel = new QLabel(this);
    countlabel->setObjectName(QStringLiteral("countlabel"));

    DBGrid1 = new ui::DataGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(QStringLiteral("房源列表"));
    DBGrid1->setFocusPolicy(Qt::ClickFocus);
    DBGrid1->setReadOnly(true);
    connect(DBGrid1->model(), &QAbstractItemModel::modelReset, this, &EntryPanel::sizeGridColumns);
    DBGrid1->setDataSource(m_source);
    sizeGridColumns();

    for (int p : {2, 3, 4, 14, 15, 16, 17, 18})
        greyWhenDisabled(m_box[p]);
    for (int i = 1; i < m_enterOrder.size(); ++i)
        setTabOrder(m_enterOrder[i - 1], m_enterOrder[i]);

    arrange();

    connect(Button1, &QPushButton::clicked, this, &EntryPanel::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &EntryPanel::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &EntryPanel::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &EntryPanel::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &EntryPanel::Button5Click);
    connect(DBGrid1, &ui::DataGrid::rowDoubleClicked, this, &EntryPanel::DBGrid1DblClick);
    connect(Edit3, &QLineEdit::returnPressed, this, &EntryPanel::Edit3KeyDown);
    connect(aComboBox, &QComboBox::editTextChanged, this, &EntryPanel::aComboBoxChange);

    startAdding();
    refreshCount();
}

QComboBox *EntryPanel::combo(int position, const QString &label, const QStringList &items, const QString &initial, Keys keys)
{
    auto *c = new QComboBox(this);
    c->setObjectName(QStringLiteral("ainput%1").arg(position));
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(items);
    setComboText(c, initial);
    m_box[position] = c;
    m_initial[position] = initial;
    m_label[position] = new QLabel(label, this);
    ui::labelFor(m_label[position], c);
    if (keys == Keys::Any) {
        ui::enterMovesFocus(c);
    } else {
        ui::filterKeys(c, keys == Keys::Digits ? ui::KeyFilter::Digits : ui::KeyFilter::Decimal);
        numbersOnly(c, keys == Keys::Digits);
    }
    m_enterOrder << c;
    return c;
}

QLineEdit *EntryPanel::edit(int position, const QString &label, int maxBytes, Keys keys)
{
    auto *e = new QLineEdit(this);
    e->setObjectName(QStringLiteral("ainput%1").arg(position));
    e->setValidator(new ByteLimit(e, maxBytes));
    m_box[position] = e;
    m_label[position] = new QLabel(label, this);
    ui::labelFor(m_label[position], e);
    if (keys == Keys::Any) {
        ui::enterMovesFocus(e);
    } else {
        ui::filterKeys(e, keys == Keys::Digits ? ui::KeyFilter::Digits : ui::KeyFilter::Decimal);
        numbersOnly(e, keys == Keys::Digits);
    }
    m_enterOrder << e;
    return e;
}

QCheckBox *EntryPanel::check(int position, const QString &caption)
{
    auto *c = new QCheckBox(caption, this);
    c->setObjectName(QStringLiteral("ainput%1").arg(position));
    c->setFocusPolicy(Qt::ClickFocus);
    c->setAccessibleName(caption);
    m_box[position] = c;
    m_checks << c;
    return c;
}

QPushButton *EntryPanel::button(const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(ui::accessibleText(caption));
    b->setMinimumWidth(76);
    ui::pressOnEnter(b);
    return b;
}

void EntryPanel::arrange()
{
    auto *form = new QGridLayout;
    form->setHorizontalSpacing(4);
    form->setVerticalSpacing(6);
    for (int col = 1; col < 10; col += 2)
        form->setColumnStretch(col, 1);
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    auto pair = [&](int row, int col, int position, int span = 1) {
        form->addWidget(m_label[position], row, col, right);
        form->addWidget(m_box[position], row, col + 1, 1, span);
    };

    int row = 0;
    form->addWidget(m_typeLabel, row, 0, right);
    form->addWidget(aComboBox, row, 1);
    auto *locate = new QHBoxLayout;
    locate->setSpacing(4);
    locate->addWidget(m_locateLabel);
    locate->addWidget(Edit3, 1);
    locate->addSpacing(16);
    locate->addWidget(countlabel, 2);
    form->addLayout(locate, row, 2, 1, 8);

    ++row;
    pair(row, 0, 9);
    pair(row, 2, 10);
    pair(row, 4, 11);
    pair(row, 6, 12);
    pair(row, 8, 43);

    ++row;
    pair(row, 0, 7);
    pair(row, 2, 8);
    auto *rooms = new QHBoxLayout;
    rooms->setSpacing(4);
    for (int p : {20, 21, 22}) {
        m_box[p]->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00")) + 12);
        m_box[p]->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
        rooms->addWidget(m_box[p], 1);
        rooms->addWidget(m_label[p]);
    }
    form->addLayout(rooms, row, 4, 1, 2);
    pair(row, 6, 25);
    pair(row, 8, 24);

    ++row;
    pair(row, 0, 5);
    pair(row, 2, 6);
    pair(row, 4, 44);
    pair(row, 6, 19);
    pair(row, 8, 14);

    ++row;
    pair(row, 0, 15);
    pair(row, 2, 16);
    pair(row, 4, 17);
    pair(row, 6, 40);
    pair(row, 8, 18);

    ++row;
    pair(row, 0, 2);
    pair(row, 2, 3, 7);

    ++row;
    pair(row, 0, 4, 3);
    pair(row, 4, 13, 5);

    ++row;
    pair(row, 0, 39, 6);
    auto *commands = new QHBoxLayout;
    commands->setSpacing(8);
    commands->addWidget(Button1);
    commands->addWidget(Button2);
    commands->addWidget(Button5);
    commands->addStretch();
    form->addLayout(commands, row, 7, 1, 3);

    ++row;
    auto *checks = new QGridLayout;
    checks->setHorizontalSpacing(8);
    checks->setVerticalSpacing(4);
    for (int i = 0; i < m_checks.size(); ++i)
        checks->addWidget(m_checks[i], i / 7, i % 7);
    form->addLayout(checks, row, 0, 2, 7);
    auto *files = new QHBoxLayout;
    files->setSpacing(8);
    files->addWidget(Button3);
    files->addWidget(Button4);
    files->addStretch();
    form->addLayout(files, row, 7, 2, 3);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 8, 6, 6);
    layout->setSpacing(10);
    layout->addLayout(form);
    layout->addWidget(DBGrid1, 1);
}

void EntryPanel::sizeGridColumns()
{
    using data::schema::Type;
    const data::DataSet *ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->isOpen())
        return;
    QHeaderView *header = DBGrid1->horizontalHeader();
    const QFontMetrics fm = header->fontMetrics();
    const int digit = fm.horizontalAdvance(u'0');
    for (int i = 0; i < ds->columnCount() && i < header->count(); ++i) {
        const data::schema::Column &c = ds->column(i);
        int width = fm.horizontalAdvance(c.name) + 20;
        switch (c.type) {
        case Type::Text: width = std::max(width, std::min(c.width, 20) * digit + 12); break;
        case Type::Date: width = std::max(width, fm.horizontalAdvance(QStringLiteral("2004/12/31")) + 16); break;
        case Type::Float: width = std::max(width, 10 * digit + 12); break;
        default: break;
        }
        header->resizeSection(i, width);
    }
}

// --- the boxes ----------------------------------------------------------------------------------

QString EntryPanel::boxText(int position) const
{
    if (auto *c = qobject_cast<QComboBox *>(m_box[position]))
        return c->currentText();
    if (auto *e = qobject_cast<QLineEdit *>(m_box[position]))
        return e->text();
    return {};
}

void EntryPanel::setBoxText(int position, const QString &text)
{
    if (auto *c = qobject_cast<QComboBox *>(m_box[position])) {
        setComboText(c, text);
    } else if (auto *e = qobject_cast<QLineEdit *>(m_box[position])) {
        auto *limit = const_cast<ByteLimit *>(dynamic_cast<const ByteLimit *>(e->validator()));
        if (limit)
            limit->setSuspended(true);
        e->setText(text);
        e->setCursorPosition(0);
        if (limit)
            limit->setSuspended(false);
    }
}

ListingBoxes EntryPanel::boxes() const
{
    ListingBoxes b;
    for (int p = 2; p <= 44; ++p) {
        if (QString *t = b.text(p))
            *t = boxText(p);
        else if (bool *flag = b.check(p))
            *flag = static_cast<QCheckBox *>(m_box[p])->isChecked();
    }
    b.ainput40 = ainput40->date() == ainput40->minimumDate() ? QDate() : ainput40->date();
    b.aComboBox = aComboBox->currentText();
    return b;
}

void EntryPanel::showBoxes(const ListingBoxes &b)
{
    for (int p = 2; p <= 44; ++p) {
        if (const QString *t = b.text(p))
            setBoxText(p, *t);
        else if (const bool *flag = b.check(p))
            static_cast<QCheckBox *>(m_box[p])->setChecked(*flag);
    }
    ainput40->setDate(b.ainput40.isValid() ? b.ainput40 : ainput40->minimumDate());
    setComboText(aComboBox, b.aComboBox);
}

void EntryPanel::resetBoxes()
{
    // Every text box back to its first text; flags, date and data type stay.
    for (int p = 2; p <= 44; ++p)
        if (ListingBoxes().text(p))
            setBoxText(p, m_initial[p]);
}

void EntryPanel::setAdding(bool adding)
{
    Button1->setEnabled(adding);
    Button2->setEnabled(!adding);
}

void EntryPanel::startAdding()
{
    ainput40->setDate(QDate::currentDate());
    setAdding(true);
}

void EntryPanel::refreshCount()
{
    const data::DataSet *t = m_module->inputtable;
    countlabel->setText(kCountCaption + QString::number(t->isOpen() ? t->recordCount() : 0));
}

// --- handlers -----------------------------------------------------------------------------------

void EntryPanel::Button1Click()
{
    ui::guarded(this, [this] {
        const ListingBoxes b = boxes();
        data::DataSet *t = m_module->inputtable;
        t->append();
        storeListing(*t, b);
        resetBoxes();
        focusFirstBox();
        refreshCount();
    });
}

void EntryPanel::Button2Click()
{
    ui::guarded(this, [this] {
        const ListingBoxes b = boxes();
        data::DataSet *t = m_module->inputtable;
        if (!t->findKey(editkey)) {
            // Keep what was typed: in adding mode "添  加" stores it as a new listing.
            setAdding(true);
            focusFirstBox();
            ui::information(this, QStringLiteral("该房源已被删除，未能修改"));
            return;
        }
        t->edit();
        storeListing(*t, b);
        resetBoxes();
        focusFirstBox();
        setAdding(true);
    });
}

void EntryPanel::DBGrid1DblClick()
{
    ui::guarded(this, [this] {
        const data::DataSet *t = m_module->inputtable;
        if (!t->isOpen() || t->position() < 0)
            return;
        ListingBoxes b = boxes();
        loadListing(*t, b);
        editkey = t->integer(QStringLiteral("中介编号"));
        showBoxes(b);
        aComboBoxChange();
        setAdding(false);
        focusFirstBox();
    });
}

void EntryPanel::Button4Click()
{
    if (!ui::askYesNo(this, QStringLiteral("确实要删除这条记录吗？")))
        return;
    ui::guarded(this, [this] { m_module->inputtable->remove(); });
}

void EntryPanel::Button3Click()
{
    ui::guarded(this, [this] {
        Tinputform dialog(m_module, this);
        dialog.exec();
    });
}

void EntryPanel::Button5Click()
{
    ui::guarded(this, [this] {
        Toutform dialog(m_module, this);
        dialog.exec();
    });
}

void EntryPanel::Edit3KeyDown()
{
    ui::guarded(this, [this] { m_module->inputtable->findKey(Edit3->text()); });
}

void EntryPanel::aComboBoxChange()
{
    const QString text = aComboBox->currentText();
    if (text != kDetailed && text != kShared && text != kNonDetailed)
        return;
    for (int p : {2, 3, 4, 14, 15, 16, 17, 18})
        m_box[p]->setEnabled(text != kNonDetailed);
}

void EntryPanel::inputpanelClick()
{
    focusFirstBox();
}

void EntryPanel::focusFirstBox()
{
    // As in every box that Enter reaches, the text is selected: what is typed replaces it.
    ainput9->setFocus(Qt::TabFocusReason);
    ainput9->lineEdit()->selectAll();
}

void EntryPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        inputpanelClick();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace listings
