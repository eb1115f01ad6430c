#include "data/schema.h"

#include "common/dataerror.h"
#include "common/pinyin.h"

namespace data::schema {

namespace {

using T = Type;

struct ColumnDef { // one column as the tables below list it
    const char16_t *name;
    Type type;
    int width = 0;
    bool required = false;
};

QList<Column> columnsOf(std::initializer_list<ColumnDef> defs)
{
    QList<Column> cols;
    int pos = 1;
    for (const ColumnDef &s : defs)
        cols.append(Column{pos++, QString::fromUtf16(s.name), s.type, s.width, s.required});
    return cols;
}

// Listing columns 2 to 45; `bargain` copies them under the same names, position 19 as "Email".
QList<Column> listingBody(bool dealCopy)
{
    return columnsOf({
        {u"地区", T::Text, 20},
        {u"地点", T::Text, 40},
        {u"位置", T::Text, 40},
        {u"建筑面积", T::Float},
        {u"使用面积", T::Float},
        {u"层次", T::SmallInt},
        {u"楼高", T::SmallInt},
        {u"交易类型", T::Text, 8},
        {u"房屋用途", T::Text, 16},
        {u"房屋类型", T::Text, 12},
        {u"房屋性质", T::Text, 20},
        {u"备注说明", T::Text, 100},
        {u"联系人", T::Text, 16},
        {u"联系电话", T::Text, 20},
        {u"BP机", T::Text, 24},
        {dealCopy ? u"Email" : u"email", T::Text, 32},
        {u"提供者帐号", T::Text, 20},
        {u"朝向", T::Text, 8},
        {u"房型室", T::SmallInt},
        {u"房型厅", T::SmallInt},
        {u"房型卫", T::SmallInt},
        {u"房型", T::Text, 20},
        {u"月租金", T::Float},
        {u"销售价", T::Float},
        {u"水", T::Boolean, 0, true},
        {u"电", T::Boolean, 0, true},
        {u"煤气", T::Boolean, 0, true},
        {u"闭路电视", T::Boolean, 0, true},
        {u"封阳台", T::Boolean, 0, true},
        {u"车库", T::Boolean, 0, true},
        {u"电话", T::Boolean, 0, true},
        {u"热水器", T::Boolean, 0, true},
        {u"空调", T::Boolean, 0, true},
        {u"彩电", T::Boolean, 0, true},
        {u"冰箱", T::Boolean, 0, true},
        {u"洗衣机", T::Boolean, 0, true},
        {u"家具", T::Boolean, 0, true},
        {u"详情", T::Text, 100},
        {u"登记日期", T::Date},
        {u"推荐中介", T::Boolean, 0, true},
        {u"删除日期", T::Date},
        {u"套型", T::Text, 20},
        {u"建筑年份", T::Text, 16},
        {u"数据性质", T::Text, 4},
    });
}

// A listing's DataNature: non-detailed (kept without location and contact), detailed, shared.
QList<Code> natureCodes()
{
    return {{QStringLiteral("0"), QStringLiteral("非详细数据")},
            {QStringLiteral("1"), QStringLiteral("详细数据")},
            {QStringLiteral("2"), QStringLiteral("共享数据")}};
}

QList<Column> codedListingBody(bool dealCopy)
{
    QList<Column> cols = listingBody(dealCopy);
    for (Column &c : cols)
        if (c.name == u"数据性质")
            c.codes = natureCodes();
    return cols;
}

QList<Column> numbered(QList<Column> cols)
{
    for (int i = 0; i < cols.size(); ++i)
        cols[i].position = i + 1;
    return cols;
}

Table house()
{
    QList<Column> cols = columnsOf({{u"中介编号", T::AutoInc}});
    cols += codedListingBody(false);
    return Table{QStringLiteral("house"), numbered(cols), kListingKey,
                 // The key again, as a narrow index: positions are counted from it (SQLite keeps an
                 // integer key in the table itself, whose pages are wide).
                 {{QStringLiteral("house_key"), {kListingKey}},
                  {QStringLiteral("house_trade_nature"), {QStringLiteral("交易类型"), QStringLiteral("数据性质")}},
                  {QStringLiteral("house_registered"), {QStringLiteral("登记日期")}},
                  // Matching a customer's wish: trade type and use equal, the price within a range;
                  // area, rooms and storey are checked in the index before a row is read.
                  {QStringLiteral("house_sale_match"), {QStringLiteral("交易类型"), QStringLiteral("房屋用途"), QStringLiteral("销售价"),
                                                        QStringLiteral("建筑面积"), QStringLiteral("房型室"), QStringLiteral("层次")}},
                  {QStringLiteral("house_rent_match"), {QStringLiteral("交易类型"), QStringLiteral("房屋用途"), QStringLiteral("月租金"),
                                                        QStringLiteral("建筑面积"), QStringLiteral("房型室"), QStringLiteral("层次")}}},
                 true,
                 // The pinyin forms of the free-text columns (电话 holds digits already), which
                 // the search and the locate box match typed Latin letters against: one text of
                 // words, each word's whole pinyin and initials, each after a blank
                 // (" hepingli hpl 3haolou 3hl"), so that a word of any column is found by the
                 // pattern "% hpl%". One narrow column rather than one per column and form.
                 {{kPinyinColumn,
                   {QStringLiteral("地区"), QStringLiteral("地点"), QStringLiteral("位置"), QStringLiteral("联系人"), QStringLiteral("备注说明")},
                   &common::pinyin::searchForms, &common::pinyin::searchFormsUtf8}},
                 {},
                 // The columns that the search's text is looked for in, and the pinyin forms
                 // (version 9).
                 {{kTextIndex, kTextColumns, kPinyinColumn}}};
}

Table bargain()
{
    QList<Column> cols = columnsOf({{u"成交编号", T::AutoInc}, {u"中介编号", T::Text, 10}, {u"成交日期", T::Date}});
    cols += codedListingBody(true);
    cols += columnsOf({
        {u"买方姓名", T::Text, 8},
        {u"买方电话", T::Text, 10},
        {u"买方BP机", T::Text, 12},
        {u"买方Email", T::Text, 16},
        {u"买方住址", T::Text, 50},
    });
    return Table{QStringLiteral("bargain"), numbered(cols), kDealKey,
                 {{QStringLiteral("bargain_key"), {kDealKey}},
                  {QStringLiteral("bargain_listing"), {kListingKey}},
                  {QStringLiteral("bargain_buyer"), {QStringLiteral("买方姓名")}},
                  {QStringLiteral("bargain_date"), {QStringLiteral("成交日期")}}},
                 true};
}

// Contract tables: `no` and one unlimited text column per blank, named "1" to "count", then
// (version 8) the deal recorded with the row, by its 成交编号: each deal finds its own contract
// row, whatever other deals its listing has. The columns before it keep their places.
Table contract(const QString &name, int blanks)
{
    QList<Column> cols;
    cols.append(Column{1, QStringLiteral("no"), T::Memo, 0, false});
    for (int i = 1; i <= blanks; ++i)
        cols.append(Column{i + 1, QString::number(i), T::Memo, 0, false});
    cols.append(Column{blanks + 2, kDealKey, T::Integer, 0, false, kContractDealVersion});
    return Table{name, cols, {}, {{name + QStringLiteral("_deal"), {kDealKey}}}};
}

Table statistics(const QString &name, const char16_t *category, Type categoryType, int categoryWidth,
                 const char16_t *value, Type valueType)
{
    return Table{name,
                 columnsOf({{u"交易类型", T::Text, 8},
                            {u"年份", T::Integer},
                            {category, categoryType, categoryWidth},
                            {value, valueType}}),
                 {},
                 {{name + QStringLiteral("_trade_year"), {QStringLiteral("交易类型"), QStringLiteral("年份")}}}};
}

Table article(const QString &name)
{
    return Table{name,
                 columnsOf({{u"编号", T::AutoInc}, {u"标题", T::Text, 100}, {u"内容", T::Memo}, {u"录入日期", T::Date}}),
                 QStringLiteral("编号"),
                 {{name + QStringLiteral("_title"), {QStringLiteral("标题")}},
                  {name + QStringLiteral("_entered"), {QStringLiteral("录入日期")}}},
                 true};
}

QList<Table> build()
{
    return {
        house(),
        bargain(),
        contract(QStringLiteral("buy"), 36),
        contract(QStringLiteral("hire"), 47),
        statistics(QStringLiteral("count"), u"月份", T::Integer, 0, u"套数", T::Integer),
        statistics(QStringLiteral("money1"), u"月份", T::Integer, 0, u"金额", T::Float),
        statistics(QStringLiteral("area"), u"月份", T::Integer, 0, u"面积", T::Float),
        statistics(QStringLiteral("model"), u"房型", T::Text, 20, u"数量", T::Float),
        statistics(QStringLiteral("floor"), u"层次", T::Integer, 0, u"数量", T::Float),
        statistics(QStringLiteral("place"), u"地点", T::Text, 40, u"数量", T::Float),
        Table{QStringLiteral("password"),
              columnsOf({{u"operator", T::Text, 20}, {u"password", T::Text, 255}}),
              QStringLiteral("operator"),
              {}},
        Table{QStringLiteral("user"), columnsOf({{u"username", T::Text, 20}}), {}, {}},
        article(QStringLiteral("cs")),
        article(QStringLiteral("zc")),
        // Customers and their wishes (version 3). A listing's customers are looked up by state,
        // trade type and use, then their ranges are checked row by row.
        Table{QStringLiteral("customer"),
              columnsOf({{u"编号", T::AutoInc}, {u"登记日期", T::Date}, {u"姓名", T::Text, 16}, {u"电话", T::Text, 20},
                         {u"交易类型", T::Text, 8, true}, {u"房屋用途", T::Text, 16, true}, {u"地区", T::Text, 20},
                         {u"地点", T::Text, 40}, {u"房型室", T::SmallInt}, {u"面积下限", T::Float}, {u"面积上限", T::Float},
                         {u"价格下限", T::Float}, {u"价格上限", T::Float}, {u"层次下限", T::SmallInt},
                         {u"层次上限", T::SmallInt}, {u"备注", T::Text, 100}, {u"状态", T::Text, 8, true}}),
              QStringLiteral("编号"),
              {{QStringLiteral("customer_key"), {QStringLiteral("编号")}},
               {QStringLiteral("customer_match"), {QStringLiteral("状态"), QStringLiteral("交易类型"), QStringLiteral("房屋用途")}}},
              true},
        // Who changed which row, where and when (version 4): written by the data layer with each
        // change it records, never edited by the program. The row's key is kept as text.
        Table{QStringLiteral("history"),
              columnsOf({{u"编号", T::AutoInc}, {u"时间", T::Text, 19, true}, {u"角色", T::Text, 20}, {u"工作站", T::Memo},
                         {u"数据表", T::Text, 20, true}, {u"记录编号", T::Text, 40}, {u"操作", T::Text, 8, true},
                         {u"修改前", T::Memo}, {u"修改后", T::Memo}}),
              QStringLiteral("编号"),
              {{QStringLiteral("history_row"), {QStringLiteral("数据表"), QStringLiteral("记录编号")}},
               {QStringLiteral("history_time"), {QStringLiteral("时间")}}}},
        // The photos of the listings (version 7): each picture as stored (JPEG or PNG bytes), its
        // thumbnail (JPEG), its size in pixels, the file it came from and when it was added. A
        // listing's photos are read in 序号 order; the one marked 封面 is its cover. They go with
        // their listing.
        Table{kPhotoTable,
              columnsOf({{u"编号", T::AutoInc}, {u"中介编号", T::Integer, 0, true}, {u"序号", T::Integer, 0, true},
                         {u"封面", T::Boolean, 0, true}, {u"照片", T::Blob, 0, true}, {u"缩略图", T::Blob, 0, true},
                         {u"宽度", T::Integer}, {u"高度", T::Integer}, {u"文件名", T::Memo}, {u"添加时间", T::Text, 19}}),
              QStringLiteral("编号"),
              {{QStringLiteral("house_photo_listing"), {kListingKey, QStringLiteral("序号")}}},
              false,
              {},
              QStringLiteral("house")},
    };
}

} // namespace

const Code *Column::code(const QString &text) const
{
    for (const Code &c : codes)
        if (c.code == text)
            return &c;
    return nullptr;
}

const Column *Table::column(const QString &n) const
{
    for (const Column &c : columns)
        if (c.name == n)
            return &c;
    return nullptr;
}

int Table::indexOf(const QString &n) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name == n)
            return i;
    return -1;
}

const QList<Table> &tables()
{
    static const QList<Table> all = build();
    return all;
}

const Table *findTable(const QString &name)
{
    for (const Table &t : tables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

const Table &table(const QString &name)
{
    if (const Table *t = findTable(name))
        return *t;
    throw common::DataError(QStringLiteral("数据库中没有表“%1”").arg(name));
}

QString derivedValue(const Table &table, const Derived &derived, const QVector<QVariant> &row)
{
    QStringList texts;
    for (const QString &source : derived.sources)
        texts << row.value(table.indexOf(source)).toString();
    return derived.compute(texts);
}

bool isDerivedColumn(const QString &name)
{
    static const QStringList names = [] {
        QStringList all;
        for (const Table &t : tables())
            for (const Derived &d : t.derived)
                all << d.name;
        return all;
    }();
    return names.contains(name, Qt::CaseInsensitive);
}

QList<const Column *> listingFields()
{
    QList<const Column *> fields;
    const Table &h = table(QStringLiteral("house"));
    for (int i = 1; i < h.columns.size(); ++i)
        fields.append(&h.columns[i]);
    return fields;
}

QList<DealCopy> dealCopy()
{
    // `bargain` holds the listing columns after its own three, in the listing's order.
    const QList<const Column *> fields = listingFields();
    const Table &b = table(QStringLiteral("bargain"));
    constexpr int kDealColumnsBefore = 3; // 成交编号, 中介编号, 成交日期
    QList<DealCopy> copy;
    for (int i = 0; i < fields.size(); ++i)
        copy.append(DealCopy{fields[i], &b.columns[kDealColumnsBefore + i]});
    return copy;
}

} // namespace data::schema
