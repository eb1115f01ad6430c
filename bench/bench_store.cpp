// bench_store: storing a changed listing one at a time, as the entry panel's 修改 does, and what
// the check against another desk's change costs there. Against the same UPDATE of every column
// run as a prepared statement without the version clause ("the tool"), on the same rows:
//   - the same statement with the version clause (WHERE … AND agency_version = ?, raised by one),
//     target at most 10% more;
//   - a data set's post (version clause, and its history entry in the same transaction), reported.
// On SQLite in a temporary file, and with AGENCY_BENCH_POSTGRESQL naming a server (a role that may
// create databases) on a database of its own there, dropped afterwards.

#include <QStringList>

#include "benchline.h"

#include "data/dataset.h"
#include "data/setup.h"
#include "agencydb/demodata.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <memory>

namespace {

constexpr int kListings = 2000;
constexpr int kUpdates = 400;
constexpr int kRuns = 5;
const QString kConn = QStringLiteral("bench-store");

// The UPDATE of every listing column but the key, as a data set writes it, with or without the
// version clause; run `kUpdates` times in autocommit on rows 1, 2, …; milliseconds.
double rawUpdates(bool versioned, int round)
{
    const data::db::Connection db = data::db::connect(kConn);
    const data::schema::Table &house = data::schema::table(QStringLiteral("house"));
    QStringList sets;
    for (const data::schema::Column &c : house.columns)
        if (c.type != data::schema::Type::AutoInc)
            sets << data::db::quoteIdentifier(c.name) + QStringLiteral(" = ?");
    QString where = data::db::quoteIdentifier(house.key) + QStringLiteral(" = ?");
    if (versioned) {
        sets << QStringLiteral("agency_version = agency_version + 1");
        where += QStringLiteral(" AND agency_version = ?");
    }
    data::db::Statement update(db, QStringLiteral("UPDATE house SET %1 WHERE %2").arg(sets.join(QStringLiteral(", ")), where));
    // The rows' values and versions as they are now, read before the clock starts.
    QVector<QVector<QVariant>> rows;
    QVector<qint64> versions;
    const QList<data::schema::Type> types = [&] {
        QList<data::schema::Type> t;
        for (const data::schema::Column &c : house.columns)
            t << c.type;
        return t;
    }();
    for (int k = 1; versioned && k <= kUpdates; ++k) {
        data::db::Rows v = data::db::execute(db, QStringLiteral("SELECT agency_version FROM house WHERE 中介编号 = ?"), {k});
        versions << (v.next() ? v.value(0).toLongLong() : 0);
    }
    for (const data::FetchedRow &r : data::db::fetchRows(db, QStringLiteral("SELECT * FROM house WHERE 中介编号 <= ? ORDER BY 中介编号"), {kUpdates}, types, false))
        rows << r.values;
    const int place = house.indexOf(QStringLiteral("备注说明"));
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < rows.size(); ++k) {
        int slot = 0;
        for (int i = 0; i < house.columns.size(); ++i)
            if (house.columns[i].type != data::schema::Type::AutoInc)
                update.bind(slot++, house.columns[i].type, i == place ? QVariant(QStringLiteral("第 %1 次").arg(round)) : rows[k][i]);
        update.bind(slot++, data::schema::Type::Integer, k + 1);
        if (versioned)
            update.bind(slot, data::schema::Type::Integer, versions[k]);
        update.exec();
        if (update.rowsAffected() != 1)
            qFatal("row %d not updated", k + 1);
    }
    return double(t.nsecsElapsed()) / 1e6;
}

// The entry panel's way: find the listing, edit, set a box, post; milliseconds.
double dataSetPosts(int round)
{
    std::unique_ptr<data::DataSet> house(data::DataSet::table(kConn, QStringLiteral("house")));
    house->open();
    QElapsedTimer t;
    t.start();
    for (int k = 1; k <= kUpdates; ++k) {
        house->findKey(k);
        house->edit();
        house->setText(QStringLiteral("备注说明"), QStringLiteral("第 %1 次改动").arg(round));
        house->post();
    }
    return double(t.nsecsElapsed()) / 1e6;
}

void measure(const QString &engine, QTextStream &out)
{
    data::setup::initialize(QStringLiteral("a"), QStringLiteral("b"));
    demodata::addDemoData(kListings);
    double plain = 1e300, versioned = 1e300, posts = 1e300;
    // Each run in another order, so that neither way is always the first on a warm file.
    for (int run = 0; run < kRuns; ++run) {
        if (run % 2 == 0) {
            plain = std::min(plain, rawUpdates(false, 3 * run));
            versioned = std::min(versioned, rawUpdates(true, 3 * run + 1));
        } else {
            versioned = std::min(versioned, rawUpdates(true, 3 * run + 1));
            plain = std::min(plain, rawUpdates(false, 3 * run));
        }
        posts = std::min(posts, dataSetPosts(3 * run + 2));
    }
    data::db::disconnectAll();
    out << engine << ": " << kUpdates << " listings stored one by one, best of " << kRuns << " runs\n"
        << "  UPDATE without version clause  " << plain << " ms\n"
        << "  UPDATE with version clause     " << versioned << " ms (" << (versioned / plain - 1) * 100 << "% more)\n"
        << "  data set post (version, history) " << posts << " ms\n"
        << Qt::flush;
    bench::ratio(QStringLiteral("%1: store %2 listings, version clause").arg(engine).arg(kUpdates), versioned, plain, 1.1,
                 QStringLiteral("the same UPDATE without it"));
    bench::line(QStringLiteral("%1: store %2 listings, data set post").arg(engine).arg(kUpdates), posts, plain, QStringLiteral("ms"),
                QStringLiteral("-"), QStringLiteral("version clause and history entry in one transaction, against the UPDATE alone"));
}

bool psql(const QString &url, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), url, QStringLiteral("-c"), sql});
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    qputenv("AGENCYDB", ("sqlite:" + dir.filePath(QStringLiteral("store.sqlite3"))).toUtf8());
    measure(QStringLiteral("SQLite"), out);

    const QString admin = qEnvironmentVariable("AGENCY_BENCH_POSTGRESQL");
    if (admin.isEmpty())
        return 0;
    const QString name = QStringLiteral("agency_bench_store_%1").arg(QCoreApplication::applicationPid());
    if (!psql(admin, QStringLiteral("CREATE DATABASE \"%1\"").arg(name))) {
        bench::skipped(QStringLiteral("PostgreSQL: store listings"), QStringLiteral("could not create a database on the server"));
        return 0;
    }
    QString url = admin;
    url.truncate(url.lastIndexOf(QLatin1Char('/')) + 1);
    qputenv("AGENCYDB", (url + name).toUtf8());
    measure(QStringLiteral("PostgreSQL"), out);
    psql(admin, QStringLiteral("DROP DATABASE IF EXISTS \"%1\"").arg(name));
    return 0;
}
