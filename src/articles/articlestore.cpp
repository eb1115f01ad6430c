#include "articles/articlestore.h"

#include "common/gb18030.h"
#include "common/textforms.h"
#include "data/conflicterror.h"
#include "data/dataset.h"

namespace articles {

namespace {

const QString kNumber = QStringLiteral("编号");
const QString kTitle = QStringLiteral("标题");
const QString kContent = QStringLiteral("内容");
const QString kDate = QStringLiteral("录入日期");

void reopen(data::DataSet &table)
{
    table.close();
    table.open();
}

} // namespace

QString toStored(const QString &shownContent)
{
    QString text = toShown(shownContent);
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

QString toShown(const QString &storedContent)
{
    QString text = storedContent;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Line and paragraph separators that a pasted text may bring count as line breaks too.
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

int titleBytes(const data::DataSet &table)
{
    const data::schema::Table *schema = table.tableSchema();
    const data::schema::Column *title = schema ? schema->column(kTitle) : nullptr;
    if (!title)
        throw common::DataError(QStringLiteral("数据集“%1”没有标题列").arg(table.objectName()));
    return title->width;
}

Article currentArticle(const data::DataSet &table)
{
    Article a;
    a.date = kNoDate;
    if (!table.isOpen() || table.isEmpty())
        return a;
    a.number = table.text(kNumber);
    a.title = table.text(kTitle);
    a.content = toShown(table.text(kContent));
    const QDate d = table.date(kDate);
    if (d.isValid())
        a.date = d;
    return a;
}

void writeArticle(data::DataSet &table, const Article &article)
{
    table.setText(kTitle, common::gb18030::cut(article.title, titleBytes(table)));
    table.setText(kContent, toStored(article.content));
    // The picker's calendar date, passed as its short-date text like a typed date.
    table.setText(kDate, article.date.isValid() ? common::text::fromDate(article.date) : QString());
}

void addArticle(data::DataSet &table, const Article &article)
{
    data::ViewsSuspended suspended(table);
    table.append();
    writeArticle(table, article);
    table.post();
    reopen(table);
    table.last();
}

void modifyArticle(data::DataSet &table, const Article &article, qint64 loadedVersion)
{
    data::ViewsSuspended suspended(table);
    const QString kept = article.number;
    // The article of that number as the database holds it, wherever the rows read before stand;
    // without a number (an empty library) the change stores a new article.
    if (kept.trimmed().isEmpty())
        table.edit(loadedVersion);
    else if (!table.editKey(kept, loadedVersion))
        throw data::ConflictError::deletedRow(table.connectionName(), table.tableSchema()->name, kept.trimmed());
    writeArticle(table, article);
    try {
        table.post();
    } catch (const data::ConflictError &) {
        table.cancel(); // the boxes hold what was typed
        throw;
    }
    reopen(table);
    // On an empty library the change stored a new article, which has no number yet in the box.
    if (kept.trimmed().isEmpty() || !table.findKey(kept))
        table.last();
}

SearchResult findArticle(data::DataSet &table, SearchItem item, const QString &text, const QDate &date)
{
    switch (item) {
    case SearchItem::Number:
        if (table.findKey(text))
            return {true, {}};
        return {false, QStringLiteral("没有找到此条记录")};
    case SearchItem::Title:
        // A title never holds more than the column's width; a longer text looks for its head.
        return {table.findNearest(kTitle, common::gb18030::cut(text, titleBytes(table))), {}};
    case SearchItem::Date:
        if (date.isValid() && table.findEqual(kDate, common::text::fromDate(date)))
            return {true, {}};
        return {false, QStringLiteral("没有找到此记录！")};
    case SearchItem::None:
        break;
    }
    return {};
}

} // namespace articles
