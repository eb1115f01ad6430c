/*
 * Builds the tables and queries the windows share on one named connection, and settles which are
 * read at once and which wait. The constructor connects first, then makes the data sets through
 * makeTable and makeQuery, which parent them to the module and name them, and opens the start-up
 * group last. followOtherDesks adds the watcher later, when it is asked for.
 */
#include "data/datamodule.h"

namespace data {

TDataModule2::TDataModule2(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("DataModule2"));
    const QString conn = QString::fromLatin1(connectionName);
    db::connect(conn);

    userTable = makeTable("userTable", QStringLiteral("user"));
    inputtable = makeTable("inputtable", QStringLiteral("house"));
    inputtable2 = makeTable("inputtable2", QStringLiteral("house"));
    changeusertable = makeTable("changeusertable", QStringLiteral("password"));
    // A query made from {} has no statement yet: open() throws until setSql() has given it one.
    housequery1 = makeQuery("housequery1", {});
    outQuery = makeQuery("outQuery", {});
    bargaintable = makeTable("bargaintable", QStringLiteral("bargain"));
    bargainquery = makeQuery("bargainquery", {});
    buyTable = makeTable("buyTable", QStringLiteral("buy"));
    CountQuery = makeQuery("CountQuery", {});
    printquery = makeQuery("printquery", QStringLiteral("select * from house"));
    printdetail = makeQuery("printdetail", QStringLiteral("select 中介编号,地点,建筑面积,层次,楼高,房型,月租金,销售价,建筑年份,水,电,煤气,闭路电视,备注说明  from house order by 中介编号"));
    PrintBuyQuery = makeQuery("PrintBuyQuery", QStringLiteral("select * from buy"));
    PrintHireQuery = makeQuery("PrintHireQuery", QStringLiteral("select * from hire"));
    countTable = makeTable("countTable", QStringLiteral("count"));
    moneyTable = makeTable("moneyTable", QStringLiteral("money1"));
    areaTable = makeTable("areaTable", QStringLiteral("area"));
    modelTable = makeTable("modelTable", QStringLiteral("model"));
    floorTable = makeTable("floorTable", QStringLiteral("floor"));
    placeTable = makeTable("placeTable", QStringLiteral("place"));

    // Open from start-up: what the windows show at once. The rest is opened when first used (the
    // import's second view of the listings, the contracts, the contract queries, the statistics
    // tables), so a start does not count tables nobody looks at.
    for (DataSet *ds : {userTable, inputtable, changeusertable, bargaintable, printquery, printdetail})
        ds->open();
    // These stay closed until requireOpen() or recordCount() touches them. position() and eof() do
    // not open them, and answer -1 and true until then.
    for (DataSet *ds : {inputtable2, buyTable, PrintBuyQuery, PrintHireQuery, countTable, moneyTable, areaTable,
                        modelTable, floorTable, placeTable})
        ds->setOpenOnFirstUse(true);
}

ChangeWatcher *TDataModule2::followOtherDesks()
{
    // Repeated calls return the same watcher; as a child of the module it is deleted with it.
    if (!changeWatcher) {
        changeWatcher = new ChangeWatcher(QString::fromLatin1(connectionName), this);
        changeWatcher->setObjectName(QStringLiteral("changeWatcher"));
    }
    return changeWatcher;
}

TDataModule2::~TDataModule2() = default;

DataSet *TDataModule2::makeTable(const char *name, const QString &table)
{
    DataSet *ds = ownedBy(this, DataSet::table(QString::fromLatin1(connectionName), table));
    // The object name is what requireOpen() quotes when a data set is used while closed.
    ds->setObjectName(QString::fromLatin1(name));
    return ds;
}

DataSet *TDataModule2::makeQuery(const char *name, const QString &sql)
{
    DataSet *ds = ownedBy(this, DataSet::query(QString::fromLatin1(connectionName), sql));
    ds->setObjectName(QString::fromLatin1(name));
    return ds;
}

} // namespace data
