/*
 * Builds the SQL text for a print selection and reloads a data set with it. The values never enter
 * the text: it carries parameter names, and the values are bound between setting the text and
 * opening the data set. Clause and binding branch on the same condition, so they must be changed
 * together.
 */
#include "reports/printselection.h"

#include "common/textforms.h"
#include "data/dataset.h"

#include <QStringList>

namespace reports {

QStringList conditionItems()
{
    return {QStringLiteral("所有记录"), QStringLiteral("中介编号"), QStringLiteral("登记日期（大于）"),
            QStringLiteral("登记日期（等于）"), QStringLiteral("登记日期（小于）")};
}

namespace {

// Only the parameter's name goes into the clause: After with s1 gives 登记日期>:s1. All gives an empty
// clause.
QString conditionClause(PrintCondition condition, const QString &parameter)
{
    switch (condition) {
    case PrintCondition::All: return {};
    case PrintCondition::Number: return QStringLiteral("中介编号=:%1").arg(parameter);
    case PrintCondition::After: return QStringLiteral("登记日期>:%1").arg(parameter);
    case PrintCondition::On: return QStringLiteral("登记日期=:%1").arg(parameter);
    case PrintCondition::Before: return QStringLiteral("登记日期<:%1").arg(parameter);
    }
    return {};
}


void bindValue(data::DataSet *ds, const QString &parameter, const PrintSelection &selection)
{
    // The text for All has no parameter for a value, so there is nothing to bind.
    if (selection.condition == PrintCondition::All)
        return;
    if (selection.condition == PrintCondition::Number)
        ds->bindText(parameter, selection.number);
    else // the picker's calendar date, as its short-date text
        ds->bindDateText(parameter, common::text::fromDate(selection.date));
}

} // namespace

QString detailedSelectionSql(PrintCondition condition)
{
    if (condition == PrintCondition::All)
        return QStringLiteral("select * from house");
    return QStringLiteral("select * from house where ") + conditionClause(condition, QStringLiteral("s1"));
}

QString briefSelectionSql(bool sale, PrintCondition condition)
{
    const QString price = sale ? QStringLiteral("销售价") : QStringLiteral("月租金");
    const QString columns = QStringLiteral("中介编号,地点,建筑面积,层次,楼高,房型,%1,建筑年份,水,电,煤气,闭路电视,备注说明").arg(price);
    if (condition == PrintCondition::All) // two blanks before "from", as the system has always had it
        return QStringLiteral("select %1  from house where 交易类型=:s1").arg(columns);
    // The trade type already takes s1, so the condition's value is s2 here, and selectBrief must
    // bind it under that name.
    return QStringLiteral("select %1 from house where 交易类型=:s1 and %2").arg(columns, conditionClause(condition, QStringLiteral("s2")));
}

void selectDetailed(data::DataSet *printquery, const PrintSelection &selection)
{
    // Held to the end of the function, so the views stay still from the close through to the open.
    data::ViewsSuspended held(*printquery);
    printquery->close();
    printquery->setSql(detailedSelectionSql(selection.condition));
    bindValue(printquery, QStringLiteral("s1"), selection);
    printquery->open();
}

void selectBrief(data::DataSet *printdetail, bool sale, const PrintSelection &selection)
{
    data::ViewsSuspended held(*printdetail);
    printdetail->close();
    printdetail->setSql(briefSelectionSql(sale, selection.condition));
    // The table stores short words, not the panel's captions: 买卖 for 买卖用房 and 租赁 for 出租用房.
    printdetail->bindText(QStringLiteral("s1"), sale ? QStringLiteral("买卖") : QStringLiteral("租赁"));
    bindValue(printdetail, QStringLiteral("s2"), selection);
    printdetail->open();
}

} // namespace reports
