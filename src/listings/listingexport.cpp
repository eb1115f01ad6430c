#include "listings/exchange.h"

#include "common/dataerror.h"
#include "common/textforms.h"
#include "common/workerpool.h"
#include "data/database.h"
#include "data/dataset.h"
#include "data/officefile.h"
#include "listings/listingtext.h"

#include <future>

// The export of listings to a text file.

namespace listings {

using common::DataError;

namespace {

using common::text::quoted;

struct Lines {
    QByteArray bytes;
    int rows = 0;
    int changed = 0;
    QString error;     // why a row could not be written
    QString failedKey;
};

constexpr int kExportBatchRows = 1024;

// The lines of a block of rows as read; `first` counts the rows before it. Touches no shared
// state, so it runs on any thread.
Lines formatLines(const data::RowBlock &block, const QVector<int> &fieldAt, int keyAt, int first)
{
    Lines lines;
    lines.bytes.reserve(qsizetype(block.size()) * 256);
    for (int r = 0; r < block.size(); ++r) {
        try {
            appendLine(lines.bytes, block, r, fieldAt, &lines.changed);
        } catch (const DataError &e) {
            lines.error = e.message();
            lines.failedKey = keyAt >= 0 ? block.value(r, keyAt).toString() : QString::number(first + r + 1);
            return lines;
        }
        ++lines.rows;
    }
    return lines;
}

} // namespace

void selectForExport(data::DataSet &query, NatureChoice choice)
{
    if (choice == NatureChoice::All) {
        query.setSql(QStringLiteral("select * from house"));
    } else {
        query.setSql(QStringLiteral("select * from house  where 数据性质=:a"));
        query.bindText(QStringLiteral("a"), natureCode(choice));
    }
    query.open();
}

ExportSummary exportListings(data::DataSet &query, NatureChoice choice, const QString &fileName, const Progress &progress,
                             QList<qint64> *keys)
{
    selectForExport(query, choice);
    const qint64 total = query.recordCount();

    data::OfficeFile file(fileName);
    file.open();

    const auto &columns = lineColumns();
    QVector<int> fieldAt;
    for (const data::schema::Column *c : columns) {
        const int at = query.columnIndex(c->name);
        if (at < 0)
            throw DataError(QStringLiteral("查询结果中没有列%1，不能导出").arg(quoted(c->name)));
        fieldAt << at;
    }
    const int keyAt = query.columnIndex(data::schema::kListingKey);

    // Reading runs here while the rows read before are turned into lines on a second thread. The
    // pool goes before what its task refers to: a task still running is waited for.
    common::WorkerPool formatter(1);
    ExportSummary summary;
    std::future<Lines> pending;
    auto takeLines = [&]() -> bool {
        if (!pending.valid())
            return true;
        const Lines lines = pending.get();
        if (!lines.error.isEmpty())
            throw DataError(QStringLiteral("中介编号为 %1 的房源不能导出：%2\n文件没有写入。").arg(lines.failedKey, lines.error));
        file.write(lines.bytes);
        summary.written += lines.rows;
        summary.changed += lines.changed;
        return !progress || progress(summary.written, total);
    };
    // One pass over the opened result: paging through the data set would start every page from
    // the beginning of the result again.
    int read = 0;
    bool lastFull = false; // the last block read was a whole one: a shorter one may follow
    query.forEachBlock(kExportBatchRows, [&](data::RowBlock &block) {
        if (!takeLines()) {
            summary.cancelled = true;
            return false;
        }
        lastFull = block.size() == kExportBatchRows;
        if (keys && keyAt >= 0)
            for (int r = 0; r < block.size(); ++r)
                keys->append(block.value(r, keyAt).toLongLong());
        pending = formatter.run([&fieldAt, keyAt, first = read, rows = std::move(block)] {
            return formatLines(rows, fieldAt, keyAt, first);
        });
        read += kExportBatchRows;
        return true;
    });
    if (!summary.cancelled && lastFull && !takeLines())
        summary.cancelled = true;
    if (summary.cancelled) {
        file.discard();
        return summary;
    }
    // The last, shorter block is written whatever its report answers: the file is whole by then.
    if (pending.valid())
        takeLines();
    else if (progress)
        progress(summary.written, total);
    file.commit();
    return summary;
}

} // namespace listings
