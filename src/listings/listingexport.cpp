#include "listings/exchange.h"

#include "common/dataerror.h"
#include "common/textforms.h"
#include "data/database.h"
#include "data/dataset.h"
#include "listings/listingtext.h"

#include <QSaveFile>
#include <future>

// The export of listings to a text file.

namespace listings {

using common::DataError;

namespace {

using common::text::quoted;

const QString kKeyColumn = QStringLiteral("中介编号");

// Rows of the export as typed values, with their keys for messages.
struct Batch {
    QVector<QVector<QVariant>> rows;
    QVector<QVariant> keys;
};

struct Lines {
    QByteArray bytes;
    int rows = 0;
    int changed = 0;
    QString error;     // why a row could not be written
    QString failedKey;
};

constexpr int kExportBatchRows = 1024;

// The lines of a batch. Touches no shared state, so it runs on any thread.
Lines formatLines(Batch batch)
{
    Lines lines;
    lines.bytes.reserve(batch.rows.size() * 256);
    for (int r = 0; r < batch.rows.size(); ++r) {
        const QVector<QVariant> &values = batch.rows[r];
        try {
            lines.bytes += writeLine(values, &lines.changed);
        } catch (const DataError &e) {
            lines.error = e.message();
            lines.failedKey = batch.keys.value(r).toString();
            return lines;
        }
        ++lines.rows;
    }
    return lines;
}

} // namespace

ExportSummary exportListings(data::DataSet &query, NatureChoice choice, const QString &fileName, const Progress &progress)
{
    const QString code = natureCode(choice);
    if (choice == NatureChoice::All) {
        query.setSql(QStringLiteral("select * from house"));
    } else {
        query.setSql(QStringLiteral("select * from house  where 数据性质=:a"));
        query.bindText(QStringLiteral("a"), code);
    }
    query.open();
    const qint64 total = query.recordCount();

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw DataError(QStringLiteral("无法建立文件%1：%2").arg(quotedFile(fileName), data::db::errorText(file.errorString())));

    const auto &columns = lineColumns();
    QVector<int> fieldAt;
    for (const data::schema::Column *c : columns) {
        const int at = query.columnIndex(c->name);
        if (at < 0)
            throw DataError(QStringLiteral("查询结果中没有列%1，不能导出").arg(quoted(c->name)));
        fieldAt << at;
    }
    const int keyAt = query.columnIndex(kKeyColumn);

    // Fetching runs here while the rows fetched before are turned into lines on a second thread.
    ExportSummary summary;
    Batch batch;
    std::future<Lines> pending;
    auto takeLines = [&]() -> bool {
        if (!pending.valid())
            return true;
        const Lines lines = pending.get();
        if (!lines.error.isEmpty())
            throw DataError(QStringLiteral("中介编号为 %1 的房源不能导出：%2\n文件没有写入。").arg(lines.failedKey, lines.error));
        if (file.write(lines.bytes) != lines.bytes.size())
            throw DataError(QStringLiteral("无法写入文件%1：%2").arg(quotedFile(fileName), data::db::errorText(file.errorString())));
        summary.written += lines.rows;
        summary.changed += lines.changed;
        return !progress || progress(summary.written, total);
    };
    auto newBatch = [] {
        Batch b;
        b.rows.reserve(kExportBatchRows);
        b.keys.reserve(kExportBatchRows);
        return b;
    };
    batch = newBatch();
    // One pass over the opened result: paging through the data set would start every page from
    // the beginning of the result again.
    query.forEachRow([&](const QVector<QVariant> &row) {
        QVector<QVariant> values;
        values.reserve(columns.size());
        for (int k = 0; k < columns.size(); ++k)
            values.append(row[fieldAt[k]]);
        batch.rows.append(std::move(values));
        batch.keys.append(keyAt >= 0 ? row[keyAt] : QVariant(summary.written + int(batch.rows.size())));
        if (batch.rows.size() == kExportBatchRows) {
            if (!takeLines()) {
                summary.cancelled = true;
                return false;
            }
            pending = std::async(std::launch::async, formatLines, std::move(batch));
            batch = newBatch();
        }
        return true;
    });
    if (summary.cancelled) {
        file.cancelWriting();
        return summary;
    }
    if (!takeLines()) {
        summary.cancelled = true;
        file.cancelWriting();
        return summary;
    }
    pending = std::async(std::launch::deferred, formatLines, std::move(batch));
    takeLines();
    if (!file.commit())
        throw DataError(QStringLiteral("无法写入文件%1：%2").arg(quotedFile(fileName), data::db::errorText(file.errorString())));
    return summary;
}

} // namespace listings
