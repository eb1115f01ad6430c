#pragma once
// What only the data layer itself uses of the engines (never included outside src/data): names
// quoted for a connection, and the server's COPY of many rows, which the appender writes.

#include "data/database.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace data::db {

// An identifier quoted for the connection's engine (as quoteIdentifier quotes it on both).
QString quote(const Connection &db, const QString &identifier);

// Row `row` of a batch, the cells of `columns` in that order, as one line of the server's COPY text
// format appended to `out`. False, with `out` as it was, when a value has no text form that the
// server reads back as exactly what a prepared insert of the same value stores (a text holding a
// NUL, a date outside the years 1 to 9999, a number that is not finite): such a row is stored
// through the prepared insert instead.
bool appendCopyLine(QByteArray &out, const RowBlock &rows, int row, const QVector<int> &columns);
// Runs `copyStatement` (COPY table (columns) FROM STDIN) on the server connection and sends it the
// lines in `data`. Inside a transaction it runs inside a savepoint, so that a refusal leaves the
// rows stored before in the transaction. False when the server refused them: then none of them is
// stored. Never true on an engine other than the server. DatabaseError (Fault::Lost) when the
// connection broke off, before or while the rows were sent. `refusal`, when given, gets the
// server's words for a refusal (which row and column, and why).
bool copyIn(const Connection &db, const QByteArray &copyStatement, const QByteArray &data, bool inTransaction,
            QString *refusal = nullptr);

} // namespace data::db
