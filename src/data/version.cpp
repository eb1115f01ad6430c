#include "data/version.h"

#include "data/catalogue.h"
#include "data/session.h"

#include "common/pinyin.h"

#include <QHash>
#include <QScopeGuard>

#include <optional>

namespace data::version {

namespace {

// Version 2, on the server: tables without a key get their hidden row number (rows keep their
// place after an update), and text columns compare in code point order, as the embedded engine
// compares them, whatever locale the server database was made with. The embedded engine had both.
void rowNumbersAndCodePointOrder(db::Connection &db, const Dialect &d)
{
    const QStringList present = db::tables(db);
    for (const schema::Table &t : schema::tables()) {
        if (!present.contains(t.name, Qt::CaseInsensitive))
            continue; // a table of a later version, made by its own step
        const QString table = db::quote(db, t.name);
        if (t.key.isEmpty())
            db::run(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN IF NOT EXISTS %2").arg(table, d.rowIdDdl()));
        for (const schema::Column &c : t.columns)
            if (c.isTextual())
                db::run(db, QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE TEXT COLLATE \"C\"").arg(table, db::quote(db, c.name)));
    }
}

// Version 3, on both engines: the customers and their wishes, and the listing indexes that
// matching them reads. Whatever of it is there already stays.
void customersAndMatching(db::Connection &db, const Dialect &d)
{
    for (const QString &sql : catalogue::createTableAndIndexes(schema::table(QStringLiteral("customer")), d, true))
        db::run(db, sql);
    const schema::Table &house = schema::table(QStringLiteral("house"));
    for (const schema::Index &i : house.indexes)
        if (i.name == QLatin1String("house_sale_match") || i.name == QLatin1String("house_rent_match"))
            db::run(db, catalogue::createIndex(house, i, true));
}

// Version 4, on both engines: the rows the windows edit carry a version that every update raises,
// and the history of changes gets its table. A table that has its version already keeps it.
void rowVersionsAndHistory(db::Connection &db, const Dialect &d)
{
    const QStringList present = db::tables(db);
    for (const schema::Table &t : schema::tables()) {
        if (!t.tracked || !present.contains(t.name, Qt::CaseInsensitive))
            continue;
        if (!db::sessionOf(db).columns(t.name).contains(Dialect::versionColumn(), Qt::CaseInsensitive))
            db::run(db, catalogue::addVersionColumn(t));
    }
    for (const QString &sql : catalogue::createTableAndIndexes(schema::table(QStringLiteral("history")), d, true))
        db::run(db, sql);
}

constexpr int kRowVersions = 4; // the version whose step gives tracked rows their version

// Version 5, on the server: every table of the system notifies the listening programs of its
// committed changes, so that the other desks' views follow whatever program stored them.
void changeNotices(db::Connection &db, const Dialect &d)
{
    const QStringList present = db::tables(db);
    for (const schema::Table &t : schema::tables())
        if (present.contains(t.name, Qt::CaseInsensitive))
            for (const QString &sql : catalogue::changeNotices(t, d))
                db::run(db, sql);
}

constexpr int kFillRows = 5000;  // rows read at a time
constexpr int kUpdateRows = 200; // rows written by one statement (SQLite joins at most 500 SELECTs)

// The progress of the upgrade under way, for a step of many rows.
const Progress *g_progress = nullptr;

void report(qint64 done, qint64 total)
{
    if (g_progress && *g_progress)
        (*g_progress)(done, total);
}

// Whether the upgrade under way has computed the listings' derived columns already.
bool g_derivedComputed = false;

// The derived columns of every listing computed again from its values, in key order a few
// thousand rows at a time (a million rows take no more memory than a few thousand), without
// raising the rows' versions: their values are as they were.
void computeDerived(db::Connection &db)
{
    const schema::Table &house = schema::table(QStringLiteral("house"));
    const QString table = db::quote(db, house.name), key = db::quote(db, house.key);
    db::Rows counted = db::execute(db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table), {});
    const qint64 total = counted.next() ? counted.value(0).toLongLong() : 0;
    QStringList sources;
    for (const schema::Derived &derived : house.derived)
        sources += derived.sources;
    sources.removeDuplicates();
    QStringList selected{key};
    for (const QString &c : sources)
        selected << db::quote(db, c);
    const QString readFirst = QStringLiteral("SELECT %1 FROM %2 ORDER BY %3 LIMIT %4").arg(selected.join(QStringLiteral(", ")), table, key).arg(kFillRows);
    const QString readNext = QStringLiteral("SELECT %1 FROM %2 WHERE %3 > ? ORDER BY %3 LIMIT %4")
                                 .arg(selected.join(QStringLiteral(", ")), table, key).arg(kFillRows);
    QStringList sets;
    for (int j = 0; j < house.derived.size(); ++j)
        sets << QStringLiteral("%1 = v.c%2").arg(db::quote(db, house.derived[j].name)).arg(j);
    // The rows' new values as a derived table of one SELECT per row: the form both engines read.
    auto update = [&](qsizetype rows) {
        QStringList first{QStringLiteral("CAST(? AS INTEGER) AS k")}, next{QStringLiteral("CAST(? AS INTEGER)")};
        for (int j = 0; j < house.derived.size(); ++j) {
            first << QStringLiteral("CAST(? AS TEXT) AS c%1").arg(j);
            next << QStringLiteral("CAST(? AS TEXT)");
        }
        QStringList selects{QStringLiteral("SELECT ") + first.join(QStringLiteral(", "))};
        for (qsizetype r = 1; r < rows; ++r)
            selects << QStringLiteral("SELECT ") + next.join(QStringLiteral(", "));
        return QStringLiteral("UPDATE %1 SET %2 FROM (%3) AS v WHERE %1.%4 = v.k")
            .arg(table, sets.join(QStringLiteral(", ")), selects.join(QStringLiteral(" UNION ALL ")), key);
    };
    qint64 done = 0;
    std::optional<qint64> last;
    report(0, total);
    for (;;) {
        db::Rows rows = last ? db::execute(db, readNext, {*last}) : db::execute(db, readFirst, {});
        QVariantList values;
        qsizetype n = 0, read = 0;
        auto flush = [&] {
            if (n > 0)
                db::execute(db, update(n), values);
            values.clear();
            n = 0;
        };
        while (rows.next()) {
            ++read;
            last = rows.value(0).toLongLong();
            QVector<QVariant> row(house.columns.size());
            for (int i = 0; i < sources.size(); ++i)
                row[house.indexOf(sources[i])] = rows.value(i + 1);
            values << *last;
            for (const schema::Derived &derived : house.derived)
                values << schema::derivedValue(house, derived, row);
            if (++n == kUpdateRows)
                flush();
        }
        flush();
        done += read;
        report(std::min(done, total), total);
        if (read < kFillRows)
            break;
    }
    g_derivedComputed = true;
}

// What the step under way has to tell the operator besides what it changes.
QStringList g_notices;

void notice(const QString &text)
{
    g_notices << text;
}

// Version 6, on both engines: the listings get the derived column of their pinyin forms, and the
// forms of every listing there are computed.
void pinyinForms(db::Connection &db, const Dialect &d)
{
    const schema::Table &house = schema::table(QStringLiteral("house"));
    const QStringList present = db::sessionOf(db).columns(house.name);
    for (const schema::Derived &derived : house.derived)
        if (!present.contains(derived.name, Qt::CaseInsensitive))
            db::run(db, catalogue::addDerivedColumn(house, derived, d));
    computeDerived(db);
}

// The column of the version's table that names what the stored pinyin forms were computed from
// (common::pinyin::readingsDigest()).
const QString kReadingsColumn = QStringLiteral("readings");

bool hasReadingsColumn(const db::Connection &db)
{
    return db::sessionOf(db).columns(kTable).contains(kReadingsColumn, Qt::CaseInsensitive);
}

constexpr int kDictionaryReadings = 10; // the version whose step records what the forms come from

// Version 9, on both engines: the pinyin forms hold every reading of a word, from the dictionary of
// characters and phrases (重庆 chongqing as well as zhongqing); the forms of every listing are
// computed again, and the version's table names the dictionary they come from.
void readingsFromDictionary(db::Connection &db, const Dialect &)
{
    if (db::tables(db).contains(kTable, Qt::CaseInsensitive) && !hasReadingsColumn(db))
        db::run(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT").arg(db::quote(db, kTable), db::quote(db, kReadingsColumn)));
    if (!g_derivedComputed)
        computeDerived(db);
}

// What the stored pinyin forms were computed from, as recorded; empty when not recorded.
QString recordedReadings(const db::Connection &db)
{
    if (!db::tables(db).contains(kTable, Qt::CaseInsensitive) || !hasReadingsColumn(db))
        return {};
    db::Rows q = db::execute(db, QStringLiteral("SELECT MAX(%1) FROM %2").arg(db::quote(db, kReadingsColumn), db::quote(db, kTable)), {});
    return q.next() ? q.value(0).toString() : QString();
}

constexpr int kDerivedColumns = 6; // the version whose step gives the listings their derived columns

// Version 7, on both engines: the listings' photos get their table, deleted with their listing.
void listingPhotos(db::Connection &db, const Dialect &d)
{
    for (const QString &sql : catalogue::createTableAndIndexes(schema::table(schema::kPhotoTable), d, true))
        db::run(db, sql);
}

// Version 8, on both engines: each contract row names the deal it was recorded with. A deal and
// its contract row were stored together, so the contract rows of a listing, in the order they
// were stored, belong to the deals of that listing and trade type (`buy` to the sales, `hire` to
// the rentals), in deal number order. A row that no deal is left for keeps no deal; a row that
// names its deal already keeps it.
void contractDeals(db::Connection &db, const Dialect &d)
{
    const QStringList present = db::tables(db);
    const QList<std::pair<QString, QString>> contracts = {{QStringLiteral("buy"), QStringLiteral("买卖")},
                                                          {QStringLiteral("hire"), QStringLiteral("租赁")}};
    const QString dealKey = db::quote(db, schema::kDealKey), listingKey = db::quote(db, schema::kListingKey);
    for (const auto &[name, trade] : contracts) {
        if (!present.contains(name, Qt::CaseInsensitive))
            continue;
        const schema::Table &t = schema::table(name);
        if (!db::sessionOf(db).columns(t.name).contains(schema::kDealKey, Qt::CaseInsensitive))
            db::run(db, catalogue::addColumn(t, *t.column(schema::kDealKey), d));
        for (const schema::Index &i : t.indexes)
            db::run(db, catalogue::createIndex(t, i, true));

        const QString table = db::quote(db, t.name);
        // The deals of that trade type without a contract row yet, per listing, oldest first.
        QHash<QString, QList<qint64>> dealsOf;
        db::Rows deals = db::execute(db, QStringLiteral("SELECT %1, %2 FROM bargain WHERE %3 = ? AND %1 NOT IN "
                                                        "(SELECT %1 FROM %4 WHERE %1 IS NOT NULL) ORDER BY %1")
                                             .arg(dealKey, listingKey, db::quote(db, QStringLiteral("交易类型")), table),
                                     {trade});
        while (deals.next())
            dealsOf[deals.value(1).toString()].append(deals.value(0).toLongLong());
        db::Rows rows = db::execute(db, QStringLiteral("SELECT %1, no FROM %2 WHERE %3 IS NULL ORDER BY %1").arg(d.rowId(), table, dealKey), {});
        QVariantList pairs; // row id, deal number
        while (rows.next()) {
            QList<qint64> &waiting = dealsOf[rows.value(1).toString()];
            if (!waiting.isEmpty())
                pairs << rows.value(0) << waiting.takeFirst();
        }
        const qint64 total = pairs.size() / 2;
        report(0, total);
        for (qint64 first = 0; first < total; first += kUpdateRows) {
            const qint64 n = std::min<qint64>(kUpdateRows, total - first);
            QStringList selects{QStringLiteral("SELECT CAST(? AS BIGINT) AS r, CAST(? AS INTEGER) AS k")};
            for (qint64 i = 1; i < n; ++i)
                selects << QStringLiteral("SELECT CAST(? AS BIGINT), CAST(? AS INTEGER)");
            db::execute(db, QStringLiteral("UPDATE %1 SET %2 = v.k FROM (%3) AS v WHERE %1.%4 = v.r")
                                .arg(table, dealKey, selects.join(QStringLiteral(" UNION ALL ")), d.rowId()),
                        pairs.mid(2 * first, 2 * n));
            report(first + n, total);
        }
    }
}

// Version 9, on both engines: the listings' text index, which the search reads for the words it
// is given, made and filled from every listing there. On a server database whose character
// class is C its trigrams are of Latin letters and digits only: Chinese words are then found by
// reading the rows, as before, which the upgrade says.
void textIndexes(db::Connection &db, const Dialect &d)
{
    const schema::Table &house = schema::table(QStringLiteral("house"));
    if (d.engine() == Engine::PostgreSQL) {
        db::Rows ctype = db::execute(db, QStringLiteral("SELECT datctype FROM pg_database WHERE datname = current_database()"), {});
        if (ctype.next() && !ctype.value(0).toString().contains(QLatin1String("UTF-8"), Qt::CaseInsensitive)
            && !ctype.value(0).toString().contains(QLatin1String("utf8"), Qt::CaseInsensitive))
            notice(QStringLiteral("这个服务器数据库的字符分类是 %1：文字索引只收拉丁字母和数字（拼音、电话号码等），"
                                  "查找中文词语仍逐行查找，照样找全。要让中文词语也用索引，请用 agencydb backup 备份，"
                                  "用新版 agencydb init 建立新数据库，再用 agencydb restore 恢复。")
                       .arg(ctype.value(0).toString()));
        db::run(db, QStringLiteral("SET LOCAL maintenance_work_mem = '256MB'"));
    }
    report(0, 1);
    for (const QString &sql : catalogue::createTextIndexes(house, d))
        db::run(db, sql);
    report(1, 1);
}

bool onServer(const Dialect &d)
{
    return d.engine() == Engine::PostgreSQL;
}

bool everywhere(const Dialect &)
{
    return true;
}

// Table names for a message: the first few, in order.
QString someNames(QStringList names)
{
    names.sort();
    if (names.size() <= 5)
        return names.join(QStringLiteral("、"));
    return QStringLiteral("%1 等 %2 张表").arg(names.mid(0, 5).join(QStringLiteral("、"))).arg(names.size());
}

} // namespace

const QList<Step> &steps()
{
    // A new version is one more entry here (and its tables in the catalogue, which `init` makes).
    static const QList<Step> list = {
        {2, QStringLiteral("服务器上没有主键的表加上行号，文字按字符编码排序"), rowNumbersAndCodePointOrder, onServer},
        {3, QStringLiteral("新增客户需求表（customer）及匹配房源所用的索引"), customersAndMatching, everywhere, {QStringLiteral("customer")}},
        {4, QStringLiteral("房源、成交、客户和文章的记录加上版本号（防止几个工作站互相覆盖），新增修改记录表（history）"),
         rowVersionsAndHistory, everywhere, {QStringLiteral("history")}},
        {5, QStringLiteral("服务器上的数据表在数据改动后通知各工作站"), changeNotices, onServer},
        {6, QStringLiteral("房源加上地区、地点、位置、联系人和备注说明的拼音（可用拼音查询和定位房源）"), pinyinForms, everywhere},
        {7, QStringLiteral("新增房源照片表（house_photo），删除房源时一并删除其照片"), listingPhotos, everywhere, {schema::kPhotoTable}},
        {schema::kContractDealVersion, QStringLiteral("买卖合同和租赁合同的每一行记下它所属的成交编号（打印合同时找到这笔成交自己的合同）"),
         contractDeals, everywhere},
        {schema::kTextIndexVersion, QStringLiteral("房源的文字索引（按文字和拼音查找房源时不再逐行查找）"), textIndexes, everywhere},
        {kDictionaryReadings, QStringLiteral("房源的拼音按拼音词典重算：多音字和词语的每种读音都可查询（如“重庆”可用 chongqing、cq 查到）"),
         readingsFromDictionary, everywhere},
    };
    return list;
}

int latest(const QList<Step> &steps)
{
    return steps.isEmpty() ? 1 : steps.last().to;
}

int recorded(const db::Connection &db)
{
    if (!db::tables(db).contains(kTable, Qt::CaseInsensitive))
        return 1;
    db::Rows q = db::execute(db, QStringLiteral("SELECT MAX(%1) FROM %2").arg(db::quote(db, QStringLiteral("version")), db::quote(db, kTable)), {});
    return q.next() && !q.value(0).isNull() ? q.value(0).toInt() : 1;
}

void record(db::Connection &db, int version)
{
    const QString table = db::quote(db, kTable);
    // A table made here is that of a database whose rows, if any, were stored by this program:
    // their forms are of its dictionary. One made before keeps what it names.
    QString readings = common::pinyin::readingsDigest();
    if (!db::tables(db).contains(kTable, Qt::CaseInsensitive))
        db::run(db, QStringLiteral("CREATE TABLE %1 (%2 INTEGER NOT NULL, %3 TEXT)")
                        .arg(table, db::quote(db, QStringLiteral("version")), db::quote(db, kReadingsColumn)));
    else if (hasReadingsColumn(db))
        readings = recordedReadings(db);
    else
        readings.clear();
    db::run(db, QStringLiteral("DELETE FROM %1").arg(table));
    if (hasReadingsColumn(db))
        db::execute(db, QStringLiteral("INSERT INTO %1 VALUES (%2, ?)").arg(table, QString::number(version)),
                    {readings.isEmpty() ? QVariant() : QVariant(readings)});
    else
        db::run(db, QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(table, QString::number(version)));
}

bool needsUpgrade(const db::Connection &db, const QList<Step> &steps)
{
    const int from = recorded(db);
    const Dialect d = db::dialect(db);
    for (const Step &s : steps)
        if (s.to > from && s.needed(d))
            return true;
    return false;
}

namespace {

QString newerSentence(const QString &subject, int found, int known)
{
    return QStringLiteral("%1的数据表是第 %2 版，本程序只认识到第 %3 版，不能使用它：请换用新版的程序。").arg(subject).arg(found).arg(known);
}

} // namespace

QString newerMessage(const QString &where, int found, int known)
{
    return newerSentence(QStringLiteral("数据库“%1”").arg(where), found, known);
}

Layout layoutOf(const db::Connection &db)
{
    Layout layout;
    for (const QString &table : db::tables(db)) {
        layout.columns.insert(table, db::sessionOf(db).columns(table));
    }
    layout.version = recorded(db);
    return layout;
}

QList<const schema::Table *> tablesOf(int version, const QList<Step> &steps)
{
    QStringList later;
    for (const Step &s : steps)
        if (s.to > version)
            later += s.adds;
    QList<const schema::Table *> tables;
    for (const schema::Table &t : schema::tables())
        if (!later.contains(t.name))
            tables << &t;
    return tables;
}

void requireOwn(const Layout &layout, const QString &subject, const QList<Step> &steps)
{
    // Table and column names compare as the engines compare them, without regard to case.
    auto columnsOf = [&layout](const QString &table) -> std::optional<QStringList> {
        for (auto it = layout.columns.cbegin(); it != layout.columns.cend(); ++it)
            if (it.key().compare(table, Qt::CaseInsensitive) == 0)
                return it.value();
        return std::nullopt;
    };
    auto lacking = [&layout](const schema::Table &t, const QStringList &present) {
        QStringList missing;
        for (const schema::Column &c : t.columns)
            if (c.since <= layout.version && !present.contains(c.name, Qt::CaseInsensitive))
                missing << c.name;
        return missing;
    };
    if (layout.columns.isEmpty())
        throw DatabaseError(Fault::NoTables, QStringLiteral("%1中没有数据表。").arg(subject));
    // Every version has the operator accounts: without them the tables are another program's.
    const schema::Table &accounts = schema::table(QStringLiteral("password"));
    const std::optional<QStringList> accountColumns = columnsOf(accounts.name);
    if (!accountColumns || !lacking(accounts, *accountColumns).isEmpty())
        throw DatabaseError(Fault::OtherSchema, QStringLiteral("%1不是本系统的数据库：其中是别的程序的数据表（%2）。")
                                                    .arg(subject, someNames(layout.columns.keys())));
    if (layout.version > latest(steps))
        throw DatabaseError(Fault::NewerSchema, newerSentence(subject, layout.version, latest(steps)));
    if (layout.version < 1)
        throw DatabaseError(Fault::Incomplete, QStringLiteral("%1记下的版本（%2）不对，不是完好的本系统数据库。").arg(subject).arg(layout.version));
    QStringList missingTables, missingColumns;
    for (const schema::Table *t : tablesOf(layout.version, steps)) {
        const std::optional<QStringList> present = columnsOf(t->name);
        if (!present) {
            missingTables << t->name;
            continue;
        }
        QStringList missing = lacking(*t, *present);
        // From version 4 on the rows the windows edit carry their hidden version.
        if (t->tracked && layout.version >= kRowVersions && !present->contains(Dialect::versionColumn(), Qt::CaseInsensitive))
            missing << Dialect::versionColumn();
        // From version 6 on the listings carry their derived columns.
        if (layout.version >= kDerivedColumns)
            for (const schema::Derived &derived : t->derived)
                if (!present->contains(derived.name, Qt::CaseInsensitive))
                    missing << derived.name;
        if (!missing.isEmpty())
            missingColumns << QStringLiteral("表 %1 的列 %2").arg(t->name, missing.join(QStringLiteral("、")));
    }
    if (missingTables.isEmpty() && missingColumns.isEmpty())
        return;
    QStringList lacks;
    if (!missingTables.isEmpty())
        lacks << QStringLiteral("数据表 %1").arg(missingTables.join(QStringLiteral("、")));
    lacks += missingColumns;
    throw DatabaseError(Fault::Incomplete, QStringLiteral("%1不是完整的本系统数据库（第 %2 版），缺少%3。")
                                               .arg(subject).arg(layout.version).arg(lacks.join(QStringLiteral("；"))));
}

namespace {

// A kind of schema object for the operator.
QString kindName(const QString &kind)
{
    static const QMap<QString, QString> names = {
        {QStringLiteral("table"), QStringLiteral("数据表")},   {QStringLiteral("index"), QStringLiteral("索引")},
        {QStringLiteral("trigger"), QStringLiteral("触发器")}, {QStringLiteral("function"), QStringLiteral("函数")},
        {QStringLiteral("view"), QStringLiteral("视图")},      {QStringLiteral("sequence"), QStringLiteral("序列")},
        {QStringLiteral("constraint"), QStringLiteral("约束")}, {QStringLiteral("rule"), QStringLiteral("规则")},
        {QStringLiteral("fk constraint"), QStringLiteral("外键约束")}, {QStringLiteral("check constraint"), QStringLiteral("检查约束")},
        {QStringLiteral("event trigger"), QStringLiteral("事件触发器")}, {QStringLiteral("procedure"), QStringLiteral("存储过程")},
        {QStringLiteral("aggregate"), QStringLiteral("聚集函数")}, {QStringLiteral("type"), QStringLiteral("类型")},
        {QStringLiteral("domain"), QStringLiteral("域")},       {QStringLiteral("extension"), QStringLiteral("扩展")},
        {QStringLiteral("policy"), QStringLiteral("行安全策略")}, {QStringLiteral("virtual table"), QStringLiteral("虚拟表")},
        {QStringLiteral("default"), QStringLiteral("列默认值")},
    };
    return names.value(kind.toLower(), QStringLiteral("对象（%1）").arg(kind));
}

// The type a column of the catalogue is declared with on the engine: its DDL without the clauses
// after the type (NOT NULL, PRIMARY KEY ...).
QString declaredType(const Dialect &d, const schema::Column &c, bool isKey)
{
    QString ddl = d.columnDdl(c, isKey);
    for (const char *clause : {" NOT NULL", " PRIMARY KEY", " GENERATED"})
        if (const qsizetype at = ddl.indexOf(QLatin1String(clause)); at >= 0)
            ddl.truncate(at);
    return ddl.trimmed();
}

} // namespace

void requireOnlyOwn(const Layout &layout, const Dialect &d, const QString &subject, const QList<Step> &steps)
{
    requireOwn(layout, subject, steps);
    QStringList own{kTable};
    // What the engine makes for the text indexes: its own tables of their entries, which hold no
    // code (only a view or trigger can), and the objects that keep them.
    QStringList indexTables, indexKept, indexFunctions, indexExtensions;
    for (const schema::Table &t : schema::tables()) {
        own << t.name;
        for (const schema::TextIndex &i : t.textIndexes) {
            const Dialect::TextIndexObjects o = d.textIndex(t, i);
            indexTables += o.tables;
            indexKept += o.kept;
            indexFunctions += o.functions;
            indexExtensions += o.extensions;
        }
    }
    QStringList found; // what the program does not make
    for (auto it = layout.columns.cbegin(); it != layout.columns.cend(); ++it) {
        const QString &name = it.key();
        if (indexTables.contains(name))
            continue;
        if (!own.contains(name)) { // spelt as the catalogue spells it, as the program made it
            found << QStringLiteral("数据表 %1").arg(name);
            continue;
        }
        const schema::Table *t = schema::findTable(name);
        const QStringList types = layout.types.value(name);
        QStringList seen;
        for (int i = 0; i < it.value().size(); ++i) {
            const QString &column = it.value()[i];
            const schema::Column *c = nullptr;
            bool hidden = false;
            if (!t) { // the version's own table
                hidden = column == QLatin1String("version") || column == kReadingsColumn;
            } else {
                for (const schema::Column &candidate : t->columns)
                    if (candidate.name.compare(column, Qt::CaseInsensitive) == 0)
                        c = &candidate;
                hidden = (t->tracked && column == Dialect::versionColumn())
                         || (t->key.isEmpty() && !d.rowIdDdl().isEmpty() && Dialect::isRowIdColumn(column));
                for (const schema::Derived &derived : t->derived)
                    hidden = hidden || column == derived.name;
            }
            if ((!c && !hidden) || seen.contains(column, Qt::CaseInsensitive)) {
                found << QStringLiteral("表 %1 的列 %2").arg(name, column);
                continue;
            }
            seen << column;
            if (c && i < types.size()) {
                const QString expected = declaredType(d, *c, c->name == t->key);
                if (types[i].trimmed().compare(expected, Qt::CaseInsensitive) != 0)
                    found << QStringLiteral("表 %1 的列 %2 的类型 %3（应为 %4）").arg(name, column, types[i].isEmpty() ? QStringLiteral("（无）") : types[i], expected);
            }
        }
    }
    QStringList indexes, triggers;
    for (const schema::Table &t : schema::tables()) {
        for (const schema::Index &i : t.indexes)
            indexes << i.name;
        triggers += catalogue::triggerNames(t, d);
    }
    (d.engine() == Engine::PostgreSQL ? indexes : triggers) += indexKept;
    for (const Layout::Object &o : layout.objects) {
        if (o.kind == QLatin1String("index") && indexes.contains(o.name))
            continue;
        if ((o.kind == QLatin1String("trigger") || o.kind == QLatin1String("function")) && triggers.contains(o.name))
            continue;
        if ((o.kind == QLatin1String("virtual table") && indexTables.contains(o.name))
            || (o.kind == QLatin1String("function") && indexFunctions.contains(o.name.section(QLatin1Char('('), 0, 0)))
            || (o.kind == QLatin1String("extension") && indexExtensions.contains(o.name.section(QLatin1Char(' '), -1))))
            continue;
        found << QStringLiteral("%1 %2").arg(kindName(o.kind), o.name);
    }
    if (found.isEmpty())
        return;
    found.removeDuplicates(); // a materialized view and its data
    constexpr int kShown = 8;
    QString named = found.mid(0, kShown).join(QStringLiteral("、"));
    if (found.size() > kShown)
        named += QStringLiteral(" 等 %1 处").arg(found.size());
    throw DatabaseError(Fault::OtherSchema,
                        QStringLiteral("%1不只是本系统的数据：其中有本系统不建立的%2。这样的文件可能带着会在各工作站上运行的代码，不能使用：请用本系统做的备份。")
                            .arg(subject, named));
}

Upgrade upgrade(const QString &connectionName, const QList<Step> &steps, const Progress &progress)
{
    db::Connection db = db::connection(connectionName);
    const QString where = Alias::fromEnvironment().describe();
    if (db::tables(db).isEmpty())
        throw DatabaseError(Fault::NoTables, QStringLiteral("数据库“%1”中还没有数据表。请先用 agencydb init 建立数据库。").arg(where));
    // Only this program's own tables are brought forward: another program's database, or one that
    // lacks tables of its own version, is left as it is.
    requireOwn(layoutOf(db), QStringLiteral("数据库“%1”").arg(where), steps);
    Upgrade result;
    result.from = recorded(db);
    result.to = latest(steps);
    // The listings' pinyin forms follow the dictionary: computed from another (Debian's package
    // brought a newer one), they are computed again, at any version.
    const QString readings = common::pinyin::readingsDigest();
    const bool hasReadings = std::any_of(steps.begin(), steps.end(), [](const Step &s) { return s.to == kDictionaryReadings; });
    const bool readingsStale = hasReadings && result.from >= kDictionaryReadings && recordedReadings(db) != readings;
    if (result.from == result.to && db::tables(db).contains(kTable, Qt::CaseInsensitive) && !readingsStale)
        return result;
    const Dialect d = db::dialect(db);
    Transaction tx(connectionName);
    g_derivedComputed = false;
    g_progress = &progress;
    const auto reset = qScopeGuard([] { g_progress = nullptr; });
    for (const Step &s : steps) {
        if (s.to <= result.from)
            continue;
        if (s.needed(d)) {
            try {
                g_notices.clear();
                s.apply(db, d);
            } catch (const common::DataError &e) {
                throw DatabaseError(Fault::Other, QStringLiteral("数据库升级到第 %1 版（%2）失败，数据库没有任何改动：%3")
                                                      .arg(s.to).arg(s.what, e.message()));
            }
            result.done << s.what + (g_notices.isEmpty() ? QString() : QStringLiteral("（%1）").arg(g_notices.join(QString())));
        }
    }
    if (readingsStale && !g_derivedComputed) {
        try {
            computeDerived(db);
        } catch (const common::DataError &e) {
            throw DatabaseError(Fault::Other, QStringLiteral("重算房源的拼音失败，数据库没有任何改动：%1").arg(e.message()));
        }
        result.done << QStringLiteral("拼音词典有了变化，房源的拼音按现在的词典重算");
    }
    record(db, result.to);
    if (hasReadings && hasReadingsColumn(db))
        db::execute(db, QStringLiteral("UPDATE %1 SET %2 = ?").arg(db::quote(db, kTable), db::quote(db, kReadingsColumn)), {readings});
    tx.commit();
    return result;
}

} // namespace data::version
