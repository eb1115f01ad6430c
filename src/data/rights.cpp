/*
 * Decides column by column what an operator may see, and turns that into a list of hidden names or
 * an SQL select list. mayRead() holds the rule; hiddenColumns() and selectList() both ask it while
 * walking the schema's columns in table order, so what one leaves out is what the other reports.
 * Nothing is kept between calls except one constant list of names.
 */
#include "data/rights.h"

#include "data/database.h"

namespace data::rights {

namespace {

// A listing's location (地区, 地点, 位置), contact (联系人, 联系电话, BP机, e-mail), provider
// (提供者帐号) and DataNature, as `house` names them and as a deal's copy in `bargain` does.
bool isListingTable(const QString &table)
{
    return table == QLatin1String("house") || table == QLatin1String("bargain");
}

const QStringList &keptFromOrdinaryUser()
{
    // Both spellings of the e-mail column are needed, because the lookup is case-sensitive and the
    // two listing tables spell it differently.
    static const QStringList columns{QStringLiteral("地区"),   QStringLiteral("地点"),     QStringLiteral("位置"),
                                     QStringLiteral("联系人"), QStringLiteral("联系电话"), QStringLiteral("BP机"),
                                     QStringLiteral("email"),  QStringLiteral("Email"),    QStringLiteral("提供者帐号"),
                                     QStringLiteral("数据性质")};
    return columns;
}

} // namespace

Role roleOf(const QString &operatorName)
{
    return operatorName == QStringLiteral("普通用户") ? Role::OrdinaryUser : Role::Administrator;
}

bool mayRead(Role role, const QString &table, const QString &column)
{
    return role == Role::Administrator || !isListingTable(table) || !keptFromOrdinaryUser().contains(column);
}

QStringList hiddenColumns(Role role, const QString &table)
{
    QStringList hidden;
    if (const schema::Table *t = schema::findTable(table))
        for (const schema::Column &c : t->columns)
            if (!mayRead(role, table, c.name))
                hidden << c.name;
    return hidden;
}

QString selectList(Role role, const schema::Table &table, const QString &prefix)
{
    if (hiddenColumns(role, table.name).isEmpty())
        return prefix + QLatin1Char('*');
    QStringList shown;
    // Places shift once columns are left out: in `house`, 建筑面积 is fifth in the table but second in
    // this list.
    for (const schema::Column &c : table.columns)
        if (mayRead(role, table.name, c.name))
            shown << prefix + db::quoteIdentifier(c.name);
    return shown.join(QStringLiteral(", "));
}

} // namespace data::rights
