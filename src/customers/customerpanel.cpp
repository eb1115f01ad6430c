/*
 * Runs the customer form on top of the customers data set, with a list of its rows and a list of
 * matching listings. A change of the current row comes through the data source to
 * onCurrentChanged, which asks keepsTyping and, unless typed text is to be kept, lets showCurrent
 * refill the boxes. Going the other way, add and modify read the boxes with texts() and hand them
 * to the store functions, while m_storing stops row changes from refilling the boxes. m_boxesKey,
 * m_shown and m_record remember what the boxes were filled from, so code that refills them must
 * update these too.
 */
#include "customers/customerpanel.h"

#include "data/conflicterror.h"
#include "common/textforms.h"
#include "customers/customerboxes.h"
#include "customers/customerstore.h"
#include "customers/matching.h"
#include "customers/rowchoice.h"
#include "data/database.h"
#include "data/datamodule.h"
#include "data/schema.h"
#include "ui/accessibility.h"
#include "ui/bytelimit.h"
#include "ui/command.h"
#include "ui/conflict.h"
#include "ui/datagrid.h"
#include "ui/datasource.h"
#include "ui/editedrecord.h"
#include "ui/formrows.h"
#include "ui/keyboard.h"
#include "ui/messages.h"
#include "ui/operatorrole.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>
#include <memory>
#include <optional>

namespace customers {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kKey = u"编号"_s;

// What stands between the digits of a telephone number as it is written ("0571-8888 6666").
const QString kPhoneSeparators = u" -()（）－"_s;

// The condition of a located text, its values into `values`: 姓名 or 电话 holds the text (Latin
// letters without regard to case), or, for a text of digits and separators, 电话 holds those
// digits when both are read without separators ("05718888" finds "0571-8888"). The customer a
// number names is left to the key: it is the first hit already.
QString locateCondition(const QString &text, std::optional<qint64> numbered, QHash<QString, QVariant> *values)
{
    const data::Dialect dialect = data::Dialect::ofAlias();
    const QString phone = data::db::quoteIdentifier(u"电话"_s);
    QStringList any{dialect.contains(data::db::quoteIdentifier(u"姓名"_s), u"text"_s), dialect.contains(phone, u"text"_s)};
    // The typed text goes into `values` and not into the condition, which holds just the
    // placeholder names; so quotes in a name cannot break the SQL.
    values->insert(u"text"_s, data::Dialect::containsPattern(text));
    QString digits;
    bool phoneLike = true;
    // "0571-8888" leaves the digits "05718888" and stays phone-like; one other character, as in
    // "王3", rules the digit search out.
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits += c;
        else if (!kPhoneSeparators.contains(c))
            phoneLike = false;
    }
    if (phoneLike && !digits.isEmpty()) {
        QString bare = phone;
        // Wraps the column once per separator, giving REPLACE(REPLACE(电话, ' ', ''), '-', '') and
        // so on, so that the stored number is compared without separators just as the typed one
        // is.
        for (const QChar c : kPhoneSeparators)
            bare = u"REPLACE(%1, '%2', '')"_s.arg(bare, c);
        any << dialect.contains(bare, u"digits"_s);
        values->insert(u"digits"_s, data::Dialect::containsPattern(digits));
    }
    // The parentheses are needed because AND binds tighter than OR: without them the exclusion of
    // the number below would apply to the last alternative alone.
    QString condition = u"("_s + any.join(u" OR "_s) + u')';
    if (numbered) {
        condition += u" AND "_s + data::db::quoteIdentifier(kKey) + u" <> :number"_s;
        values->insert(u"number"_s, *numbered);
    }
    return condition;
}

// The grid columns a match list keeps to itself.
void hideColumns(ui::DataGrid *grid, const QStringList &names)
{
    // A closed data set has no columns to look up yet; names that the open one lacks are passed
    // over.
    const data::DataSet *ds = grid->dataSource() ? grid->dataSource()->dataSet() : nullptr;
    if (!ds || !ds->isOpen())
        return;
    for (const QString &name : names)
        if (const int i = ds->columnIndex(name); i >= 0)
            grid->setColumnHidden(i, true);
}

} // namespace

CustomerPanel::CustomerPanel(data::TDataModule2 *module, data::DataSet *customers, ui::DataSource *customerSource,
                             const QStringList &useItems, QWidget *parent)
    : QWidget(parent), m_module(module), m_customers(customers), m_source(customerSource)
{
    setObjectName(u"customerpanel"_s);

    // The boxes of the customer table; Enter visits them in its order, then the buttons.
    QList<QWidget *> enterOrder;
    for (CustomerBox row : customerBoxes()) {
        // `row` is a copy, so giving it the listing's uses here leaves the shared customerBoxes()
        // table as it was.
        if (row.kind == BoxKind::Combo && row.items.isEmpty())
            row.items = useItems;
        const ui::FormBox made = ui::makeFormBox(row, this);
        m_boxes.insert(row.column, made.box);
        m_labels.insert(row.column, made.label);
        enterOrder << made.box;
    }
    m_commands = {
        .newCustomer = ui::command(this, u"新  建(&N)"_s),
        .add = ui::command(this, u"添  加(&A)"_s),
        .modify = ui::command(this, u"修  改(&M)"_s),
        .remove = ui::command(this, u"删  除(&D)"_s),
        .match = ui::command(this, u"匹配房源(&P)"_s),
    };
    m_newButton = ui::commandButton(this, "customerNew", m_commands.newCustomer);
    m_addButton = ui::commandButton(this, "customerAdd", m_commands.add);
    m_modifyButton = ui::commandButton(this, "customerModify", m_commands.modify);
    m_deleteButton = ui::commandButton(this, "customerDelete", m_commands.remove);
    m_matchButton = ui::commandButton(this, "customerMatch", m_commands.match);

    m_numberBox = new QLineEdit(this);
    m_numberBox->setObjectName(u"customerNumber"_s);
    m_numberBox->setReadOnly(true); // the table gives the number
    // Taking focus by click alone keeps the box out of the Tab order, while its number can still
    // be selected and copied.
    m_numberBox->setFocusPolicy(Qt::ClickFocus);

    m_locateBox = new QLineEdit(this);
    m_locateBox->setObjectName(u"customerLocate"_s);
    // Enter here locates: no key filter, which would move the focus on instead.
    m_locateBox->setToolTip(u"输入客户编号后按回车定位到这位客户；也可输入姓名或电话的一部分（电话可只输数字），"
                            "再按回车到下一位相符的客户"_s);

    m_record = new ui::EditedRecord(ui::EditedRecord::createNote(this), this);

    m_priceUnit = new QLabel(this);
    m_priceUnit->setObjectName(u"priceUnit"_s);

    m_customerGrid = new ui::DataGrid(this);
    m_customerGrid->setObjectName(u"customerGrid"_s);
    m_customerGrid->setAccessibleName(u"客户列表"_s);
    m_customerGrid->setReadOnly(true);
    m_customerGrid->setDataSource(m_source);

    m_sharedBox = new QCheckBox(u"含共享房源(&G)"_s, this);
    m_sharedBox->setObjectName(u"matchShared"_s);
    m_sharedBox->setAccessibleName(ui::accessibleText(m_sharedBox->text()));
    m_matchCount = new QLabel(this);
    m_matchCount->setObjectName(u"matchCount"_s);

    m_matches = data::ownedBy(this, data::DataSet::query(QString::fromLatin1(data::TDataModule2::connectionName)));
    m_matches->setObjectName(u"matchquery"_s);
    m_matchSource = new ui::DataSource(m_matches, this);
    m_matchGrid = new ui::DataGrid(this);
    m_matchGrid->setObjectName(u"matchGrid"_s);
    m_matchGrid->setAccessibleName(u"匹配的房源"_s);
    m_matchGrid->setReadOnly(true);
    m_matchGrid->setDataSource(m_matchSource);
    // Done at each model reset, since the columns come from the match query's result and can be
    // looked up only while it is open.
    connect(m_matchGrid->model(), &QAbstractItemModel::modelReset, this, [this] {
        hideColumns(m_matchGrid, {u"共享"_s, u"差价"_s});
        // The deal mark next to the number, where the eye starts on a row.
        if (const int dealt = m_matches->isOpen() ? m_matches->columnIndex(kDealColumn) : -1; dealt >= 0) {
            // moveSection counts in visual positions, so the column's logical index is translated
            // first. After an earlier move the column may already stand at position 1, and then
            // nothing changes.
            QHeaderView *header = m_matchGrid->horizontalHeader();
            header->moveSection(header->visualIndex(dealt), 1);
        }
    });

    // Enter order: the boxes, the commands, the match choice, then the lists and the locate box.
    enterOrder << m_addButton << m_modifyButton << m_deleteButton << m_matchButton << m_sharedBox << m_matchGrid
               << m_customerGrid << m_locateBox << m_newButton;
    for (qsizetype i = 1; i < enterOrder.size(); ++i)
        setTabOrder(enterOrder[i - 1], enterOrder[i]);

    // Needs the boxes, labels, buttons and grids created above, because it places them and creates
    // few widgets itself.
    arrange();

    connect(m_commands.newCustomer, &QAction::triggered, this, &CustomerPanel::onNewClicked);
    connect(m_commands.add, &QAction::triggered, this, &CustomerPanel::onAddClicked);
    connect(m_commands.modify, &QAction::triggered, this, &CustomerPanel::onModifyClicked);
    connect(m_commands.remove, &QAction::triggered, this, &CustomerPanel::onDeleteClicked);
    connect(m_commands.match, &QAction::triggered, this, &CustomerPanel::onMatchClicked);
    // The choice reruns a match that is already open, for the customer current now. Before the
    // first match it does nothing, so ticking it brings up no request to choose a customer.
    connect(m_sharedBox, &QCheckBox::toggled, this, [this] {
        if (m_matches->isOpen())
            onMatchClicked();
    });
    connect(m_locateBox, &QLineEdit::returnPressed, this, &CustomerPanel::onLocateEntered);
    onRowChosen(m_matchGrid, [this] { onMatchDoubleClicked(); });
    connect(m_source, &ui::DataSource::dataChanged, this, &CustomerPanel::onCurrentChanged);
    connect(m_source, &ui::DataSource::reset, this, &CustomerPanel::onCurrentChanged);
    if (auto *trade = qobject_cast<QComboBox *>(m_boxes.value(u"交易类型"_s)))
        connect(trade, &QComboBox::currentTextChanged, this, &CustomerPanel::onTradeChanged);

    m_ordinaryUser = ui::operatorRole::isOrdinaryUser(); // this program's operator
    // Matching stays open to an ordinary user, as it changes no customer. The handlers for add,
    // modify and delete test m_ordinaryUser again themselves.
    for (QAction *command : {m_commands.newCustomer, m_commands.add, m_commands.modify, m_commands.remove})
        command->setEnabled(!m_ordinaryUser);

    ui::guarded(this, [this] { showCurrent(); });
    // Called directly because currentTextChanged is emitted only on a change: if the first
    // customer's 交易类型 is what the box already held, the unit label would stay empty.
    onTradeChanged();
    m_matchCount->setText(u"匹配房源："_s);
}

void CustomerPanel::arrange()
{

    auto *form = new QGridLayout;
    form->setHorizontalSpacing(4);
    form->setVerticalSpacing(6);
    // Labels stand in the even columns and boxes in the odd ones, so columns 1, 3, 5 and 7 share
    // the spare width.
    for (int col = 1; col < 8; col += 2)
        form->setColumnStretch(col, 1);
    ui::addLabelled(form, 0, 0, u"客户编号："_s, m_numberBox);
    ui::FormGrid boxes(form);
    for (const CustomerBox &row : customerBoxes())
        boxes.place(row, {m_boxes.value(row.column), m_labels.value(row.column)});
    // The price's unit beside its upper end.
    auto *upper = new QHBoxLayout;
    const CustomerBox *priceTo = customerBox(u"价格上限"_s);
    // The loop above has already put this box into the grid, so it is taken out before it joins
    // the unit in a row of their own. With the place {3, 6} that row goes into grid row 3, column
    // 7, where the box was.
    form->removeWidget(m_boxes.value(priceTo->column));
    upper->addWidget(m_boxes.value(priceTo->column), 1);
    upper->addWidget(m_priceUnit);
    form->addLayout(upper, priceTo->place.row, priceTo->place.cell + 1);

    auto *commands = new QHBoxLayout;
    commands->setSpacing(8);
    for (QPushButton *b : {m_newButton, m_addButton, m_modifyButton, m_deleteButton})
        commands->addWidget(b);
    commands->addSpacing(24);
    auto *locateLabel = new QLabel(u"定位客户："_s, this);
    ui::labelFor(locateLabel, m_locateBox);
    commands->addWidget(locateLabel);
    // Wide enough to show a telephone number or a name whole.
    m_locateBox->setMinimumWidth(m_locateBox->fontMetrics().horizontalAdvance(QString(16, u'0')) + 12);
    commands->addWidget(m_locateBox);
    commands->addStretch(1);

    auto *matchRow = new QHBoxLayout;
    matchRow->setSpacing(8);
    matchRow->addWidget(m_matchButton);
    matchRow->addWidget(m_sharedBox);
    matchRow->addSpacing(16);
    matchRow->addWidget(m_matchCount, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 8, 6, 6);
    layout->setSpacing(8);
    layout->addLayout(ui::headingRow(u"客源管理"_s, m_record->note(), this));
    layout->addLayout(form);
    layout->addLayout(commands);
    layout->addWidget(m_customerGrid, 1);
    layout->addLayout(matchRow);
    layout->addWidget(m_matchGrid, 1);
}

// --- the boxes ----------------------------------------------------------------------------------

QString CustomerPanel::boxText(const QString &column) const
{
    // A column without a box gives a null widget; each cast then fails and the result is the empty
    // text.
    QWidget *w = m_boxes.value(column);
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    if (auto *d = qobject_cast<QDateEdit *>(w))
        return common::text::fromDate(d->date());
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    return {};
}

void CustomerPanel::setBoxText(const QString &column, const QString &text)
{
    QWidget *w = m_boxes.value(column);
    if (auto *c = qobject_cast<QComboBox *>(w)) {
        const int i = c->findText(text, Qt::MatchExactly);
        // For an editable box the index comes first: -1, for a text not in the list, clears the
        // edit line, and the text is written after it. A box that is not editable cannot show a
        // foreign text and falls back to its first item.
        if (c->isEditable()) {
            c->setCurrentIndex(i);
            ui::setTextWhole(c->lineEdit(), text, false);
        } else {
            c->setCurrentIndex(std::max(i, 0));
        }
    } else if (auto *d = qobject_cast<QDateEdit *>(w)) {
        // Both yyyy/M/d and yyyy-MM-dd are read here; an empty or unreadable text shows today,
        // which is how 登记日期 gets its default.
        const auto date = common::text::toDate(text);
        d->setDate(date ? *date : QDate::currentDate());
    } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
        ui::setTextWhole(e, text); // a stored value is shown whole
    }
}

void CustomerPanel::showTexts(const QHash<QString, QString> &texts)
{
    for (const CustomerBox &row : customerBoxes()) {
        const QString text = texts.value(row.column);
        // A column that is missing from `texts` or empty there takes the row's initial text. An
        // empty hash therefore gives a blank form with 买卖, 居住用房 and 有效 already filled in.
        setBoxText(row.column, text.isEmpty() ? row.initial : text);
    }
}

// Reads the boxes as they stand. The result serves both as input to the store and as the snapshot
// that keepsTyping compares with m_shown.
QHash<QString, QString> CustomerPanel::texts() const
{
    QHash<QString, QString> t;
    for (const CustomerBox &row : customerBoxes())
        t.insert(row.column, boxText(row.column));
    return t;
}

qint64 CustomerPanel::currentNumber() const
{
    // 0 stands for no current customer, so callers test for a number above 0 before they use it.
    return m_customers->isOpen() && m_customers->position() >= 0 ? m_customers->integer(kKey) : 0;
}

void CustomerPanel::focusFirstBox()
{
    QWidget *first = m_boxes.value(customerBoxes().first().column);
    first->setFocus(Qt::TabFocusReason);
    if (auto *e = qobject_cast<QLineEdit *>(first))
        e->selectAll();
}

bool CustomerPanel::showCustomer(qint64 number)
{
    // Only the current row is moved here; filling the boxes is left to the data source's signals.
    // A lookup that does not finish leaves the result false.
    bool found = false;
    ui::guarded(this, [&] { found = m_customers->findKey(number); });
    return found;
}

// --- handlers -----------------------------------------------------------------------------------

void CustomerPanel::onCurrentChanged()
{
    // While a store runs, or the data set is inserting or editing, the row is in transit.
    // Refilling the boxes then would wipe typed text that must survive if the store refuses it.
    if (m_storing || m_customers->state() == data::DataSet::State::Insert || m_customers->state() == data::DataSet::State::Edit)
        return;
    ui::guarded(this, [this] {
        if (!keepsTyping(currentNumber()))
            showCurrent();
    });
}

bool CustomerPanel::keepsTyping(qint64 number)
{
    if (texts() == m_shown)
        return false; // nothing typed: the boxes follow the current customer
    if (number == m_boxesKey) {
        m_record->check(); // the note says whether another desk changed it meanwhile
        return true;
    }
    // The current row moved: the operator went to another customer, or the one the boxes came
    // from is gone.
    if (m_record->isLoaded())
        return m_record->check() == ui::EditedRecord::Stored::Deleted;
    // No record is loaded, as after onNewClicked: m_boxesKey is then the customer that was current
    // at that time, and the typed text stays only if that one is gone. With m_boxesKey 0 there was
    // none, and the boxes follow the new row.
    return m_boxesKey > 0 && !ui::EditedRecord::isStored(m_customers->connectionName(), m_customers->tableSchema()->name, m_boxesKey);
}

void CustomerPanel::showCurrent()
{
    const qint64 number = currentNumber();
    m_numberBox->setText(number > 0 ? QString::number(number) : QString());
    showTexts(number > 0 ? customerTexts(*m_customers) : QHash<QString, QString>());
    // The record must belong to the same customer as the boxes, because onModifyClicked takes its
    // key and version from it.
    if (number > 0)
        m_record->load(*m_customers);
    else
        m_record->forget();
    m_boxesKey = number;
    // Read back from the boxes and not taken from the stored texts, as boxes change the form of
    // what they are given: "2004-03-07" reads back as "2004/3/7", and an empty text as the row's
    // initial one. Comparing with the stored texts would report typing that never happened.
    m_shown = texts();
}

void CustomerPanel::onTradeChanged()
{
    // Runs for the operator's choice and for a customer being shown alike, since both change the
    // box's text. Anything other than 租赁 is priced in 万元.
    m_priceUnit->setText(boxText(u"交易类型"_s) == kRental ? u"元/月"_s : u"万元"_s);
}

void CustomerPanel::onNewClicked()
{
    // Empty boxes for the next customer; the boxes follow the current customer again when it moves.
    showTexts({{u"登记日期"_s, common::text::fromDate(QDate::currentDate())}});
    m_numberBox->clear();
    m_record->forget();
    // Tying the new form to the current customer makes keepsTyping hold on to the typed text as
    // long as that row stays current, for example when its data is merely refreshed.
    m_boxesKey = currentNumber();
    // The blank form counts as untouched, so moving to another customer before anything is typed
    // simply fills the boxes.
    m_shown = texts();
    focusFirstBox();
}

void CustomerPanel::onAddClicked()
{
    if (m_ordinaryUser)
        return;
    ui::guarded(this, [this] { addTyped(); });
}

void CustomerPanel::addTyped()
{
    {
        // A refused value leaves the boxes as typed; success shows the stored customer.
        QScopedValueRollback<bool> keep(m_storing, true);
        // If this throws, the rollback resets m_storing and showCurrent below is skipped, which is
        // what leaves the boxes alone.
        addCustomer(*m_customers, texts());
    }
    showCurrent();
    focusFirstBox();
}

void CustomerPanel::onModifyClicked()
{
    if (m_ordinaryUser)
        return;
    ui::guarded(this, [this] {
        // The customer the boxes were filled from, wherever the current row is now.
        const qint64 number = m_record->isLoaded() ? m_record->key() : currentNumber();
        if (number <= 0) {
            ui::information(this, u"没有选定要修改的客户"_s);
            return;
        }
        {
            QScopedValueRollback<bool> keep(m_storing, true);
            try {
                // The version read when the boxes were filled goes along, so that a customer
                // changed elsewhere since then ends in the ConflictError handled below.
                modifyCustomer(*m_customers, number, texts(), m_record->isLoaded() ? m_record->version() : 0);
            } catch (const data::ConflictError &conflict) {
                const auto addAnew = [this] {
                    // addTyped raises and restores the flag itself. Lowering it first means that
                    // it is restored to false, and is down again when addTyped shows the stored
                    // customer.
                    m_storing = false;
                    addTyped();
                };
                // On false the handler leaves without showCurrent, so the typed text stays in the
                // boxes; the rollback lowers m_storing on this way out too.
                if (!ui::settleRefusedStore(this, conflict, u"要把框中的内容作为新客户添加吗？"_s, addAnew, m_record->values(),
                                            *m_customers))
                    return;
            }
        }
        showCurrent();
        focusFirstBox();
    });
}

void CustomerPanel::onDeleteClicked()
{
    if (m_ordinaryUser)
        return;
    const qint64 number = currentNumber();
    if (number <= 0) {
        ui::information(this, u"没有选定要删除的客户"_s);
        return;
    }
    // The name is inserted last, so a "%1" inside it is not taken for a placeholder.
    const QString question = u"确实要删除客户 %1（%2）吗？"_s.arg(number).arg(m_customers->text(u"姓名"_s));
    if (!ui::askYesNo(this, question))
        return;
    // m_storing stays down here, unlike in add and modify, so the row change reaches
    // onCurrentChanged: untouched boxes go on to the next current customer, while typed changes to
    // the deleted one are kept.
    ui::guarded(this, [this, number] { removeCustomer(*m_customers, number); });
}

void CustomerPanel::onLocateEntered()
{
    ui::guarded(this, [this] {
        const QString text = m_locateBox->text().trimmed();
        if (text.isEmpty())
            return;
        // The hits of a text: the customer it numbers, then in the grid's order those whose 姓名
        // or 电话 holds it. Enter again on the customer it found goes on to the next hit, and
        // after the last back to the first.
        const std::optional<qint64> numbered = common::text::toInteger(text);
        const qint64 current = currentNumber();
        // Going on to the next hit needs both the same text and the customer it last found still
        // being current; picking another row in between starts the search afresh.
        const bool again = text == m_locatedText && current > 0 && current == m_locatedKey;
        bool found = false;
        // The test for more than 0 is needed because toInteger also reads "0" and "-3", which
        // number no customer. A number without a customer, such as part of a telephone number,
        // falls through to the search by text.
        if (!again && numbered && *numbered > 0)
            found = m_customers->findKey(*numbered);
        if (!found) {
            QHash<QString, QVariant> values;
            const QString condition = locateCondition(text, numbered, &values);
            // From the customer the number found, the hits by text start at the grid's top.
            found = m_customers->findWhere(condition, values, again && !m_locatedByNumber);
            if (!found && again)
                found = (numbered && *numbered > 0 && m_customers->findKey(*numbered)) || m_customers->findWhere(condition, values);
        }
        if (!found) {
            // Forgetting the text makes the next Enter a new search, as an empty m_locatedText
            // equals no text that gets this far.
            m_locatedText.clear();
            ui::information(this, u"没有找到与%1相符的客户（按客户编号、姓名或电话查找）。"_s.arg(common::text::quoted(text)));
            return;
        }
        m_locatedText = text;
        m_locatedKey = currentNumber();
        // True only for a hit by key, because the search by text leaves out the customer with that
        // number.
        m_locatedByNumber = numbered && m_locatedKey == *numbered;
    });
}

void CustomerPanel::onMatchClicked()
{
    ui::guarded(this, [this] {
        if (currentNumber() <= 0) {
            ui::information(this, u"请先选定一位客户"_s);
            return;
        }
        // The wish is read from the customer's row in the data set and not from the boxes, so
        // changes typed but not yet stored do not affect the match.
        const MatchStatement listings = listingsFor(wishOf(*m_customers), m_sharedBox->isChecked(),
                                                       m_ordinaryUser ? data::rights::Role::OrdinaryUser : data::rights::Role::Administrator);
        runMatch(m_matches, listings);
        QString count = u"匹配房源：%1 套（客户 %2 %3）"_s.arg(m_matches->recordCount())
                            .arg(currentNumber()).arg(m_customers->text(u"姓名"_s));
        // The count runs in a data set of its own, so the result shown in the grid stays open. The
        // pointer frees it when the block ends, also when a query throws.
        std::unique_ptr<data::DataSet> dealt(data::DataSet::query(m_matches->connectionName()));
        runMatch(dealt.get(), dealtAmong(listings));
        if (const qint64 n = dealt->integer(u"数量"_s); n > 0)
            count += u"，其中 %1 套已成交，列在最后"_s.arg(n);
        m_matchCount->setText(count);
    });
}

void CustomerPanel::onMatchDoubleClicked()
{
    ui::guarded(this, [this] {
        if (!m_matches->isOpen() || m_matches->position() < 0)
            return;
        const qint64 listing = m_matches->integer(data::schema::kListingKey);
        // The match list can be older than the listings, so the number is looked up again. findKey
        // also moves inputtable to the listing, which has to happen before the signal asks for the
        // entry panel.
        if (!m_module->inputtable->findKey(listing)) {
            ui::information(this, u"中介编号为 %1 的房源已被删除"_s.arg(listing));
            return;
        }
        Q_EMIT entryPanelRequested();
    });
}

} // namespace customers
