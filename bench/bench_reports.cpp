// Report benchmarks: the detailed sheet of 10,000 listings written to PDF through the engine
// against the same texts, rules and marks drawn straight onto a QPdfWriter; and the preview of
// 1,000,000 listings showing its first page. Each part runs in a process of its own, so the peak
// memory it prints is its own.
//   bench_reports            both parts
//   bench_reports pdf N      the PDF part on N listings
//   bench_reports preview N  the preview part on N listings

#include "reports/listinglayouts.h"
#include "reports/painter.h"
#include "reports/previewwindow.h"
#include "reports/printselection.h"

#include "data/database.h"
#include "data/datamodule.h"
#include "data/setup.h"
#include "ui/style.h"

#include "benchfill.h"
#include "benchline.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

// The peak is a high-water mark in kilobytes on Linux, so 307200 gives 300 MB. It never falls, so
// a reading covers everything the process has done so far, including filling the database.
double peakMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void say(const QString &text) { std::printf("%s\n", text.toLocal8Bit().constData()); std::fflush(stdout); }

int pdfPart(int n)
{
    QTemporaryDir dir;
    bench::fillListings(n);
    data::TDataModule2 module;
    reports::selectDetailed(module.printquery, {});

    QElapsedTimer t;
    t.start();
    // The clock covers building the document as well as writing it, while selectDetailed has
    // already run before it starts.
    const int pages = reports::writePdf(reports::listingDocument(reports::ListingReport::Detailed, module.printquery), dir.filePath("engine.pdf"));
    const double engineS = t.elapsed() / 1000.0;

    // The same page drawn straight: the layout's fixed items once, then each row's values and marks.
    const reports::Page blank = reports::listingDocument(reports::ListingReport::Detailed, module.printquery).page(0);
    QList<reports::PageItem> fixed, values;
    // Items bound to no column, other than images, look the same on every page and go to the fixed
    // list. Column items and images go to the values handled row by row.
    for (const reports::PageItem &i : blank.items)
        (i.column.isEmpty() && i.kind != reports::PageItem::Kind::Image ? fixed : values) << i;
    // Loaded before the clock restarts, so decoding the image is not charged to the direct side.
    const QImage mark(reports::defaultMarkPath());
    t.restart();
    {
        // The painter is declared after the writer and so destroyed before it. Both end with this
        // block, which puts finishing the PDF inside the measured time.
        QPdfWriter writer(dir.filePath("direct.pdf"));
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins({});
        writer.setResolution(1200);
        // Dots per millimetre, about 47.24 at 1200 dpi, so an A4 width of 210 mm spans about 9921
        // dots.
        const double k = 1200 / 25.4;
        QPainter p(&writer);
        const data::db::Connection db = data::db::connect(QStringLiteral("bench"));
        const QString sql = QStringLiteral("select * from house order by 中介编号");
        QStringList names;
        // Names are kept in result order, so a name's index is also the index of its value in a
        // row. Each item's column has to be among them, since indexOf gives -1 otherwise.
        for (const data::db::ResultColumn &c : data::db::resultColumns(db, sql, {}))
            names << c.name;
        data::db::Rows q = data::db::execute(db, sql, {});
        bool first = true;
        while (q.next()) {
            // The writer already starts on its first page, so a new one is asked for only from the
            // second row on; three rows give three pages and no blank one.
            if (!first)
                writer.newPage();
            first = false;
            reports::Page page;
            page.items = fixed;
            // Each item is taken by value, so filling in one row's text or image leaves the list
            // unchanged for the next row.
            for (reports::PageItem v : values) {
                if (v.kind == reports::PageItem::Kind::Image) {
                    v.image = mark;
                } else {
                    const QVariant value = q.value(int(names.indexOf(v.column)));
                    v.text = v.name == QLatin1String("QRDBText2") ? QStringLiteral("NO.") + value.toString() : value.toString();
                    // Of the items whose names start with QRDBText, only QRDBText2 is drawn, with
                    // its prefix: a value of 17 becomes "NO.17". The others are left off the page.
                    if (v.name.startsWith(QLatin1String("QRDBText")) && v.name != QLatin1String("QRDBText2"))
                        continue;
                }
                page.items << v;
            }
            reports::drawPage(p, page, k);
        }
    }
    const double directS = t.elapsed() / 1000.0;
    say(QStringLiteral("detailed sheet, %1 listings: engine %2 s (%3 pages), direct QPdfWriter %4 s, ratio %5; peak memory %6 MB")
            .arg(n).arg(engineS, 0, 'f', 2).arg(pages).arg(directS, 0, 'f', 2).arg(engineS / directS, 0, 'f', 2).arg(peakMb(), 0, 'f', 0));
    bench::ratio(QStringLiteral("reports detailed sheet PDF, %1").arg(n), engineS * 1000, directS * 1000, 2,
                 QStringLiteral("the same items drawn straight on a QPdfWriter"));
    bench::limit(QStringLiteral("reports PDF peak memory"), peakMb(), QStringLiteral("MB"), 300);
    return 0;
}

int previewPart(int n)
{
    bench::fillListings(n);
    // Taken after the fill, so the printed pair shows how far opening the preview raised the peak.
    // The limit below applies to the whole peak, fill included.
    const double before = peakMb();
    QElapsedTimer t;
    t.start();
    // Declared before the window, so it is destroyed after it and the query outlives the document
    // built from it.
    data::TDataModule2 module;
    reports::selectDetailed(module.printquery, {});
    reports::PreviewWindow window(reports::listingDocument(reports::ListingReport::Detailed, module.printquery));
    window.show();
    window.showPage(0);
    // Delivers the pending show and paint events; without it the clock could stop before the page
    // was painted.
    QApplication::processEvents();
    const double s = t.elapsed() / 1000.0;
    say(QStringLiteral("preview, %1 listings: first page shown in %2 s (%3 pages); peak memory %4 MB (%5 MB before opening)")
            .arg(n).arg(s, 0, 'f', 3).arg(window.pageCount()).arg(peakMb(), 0, 'f', 0).arg(before, 0, 'f', 0));
    bench::limit(QStringLiteral("reports preview first page, %1").arg(n), s * 1000, QStringLiteral("ms"), 1000);
    bench::limit(QStringLiteral("reports preview peak memory"), peakMb(), QStringLiteral("MB"), 200);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, which picks its platform plugin when constructed. A
    // platform set by the user is kept, and an empty value counts as unset.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ui::applyOfficeStyle();
    const QStringList args = app.arguments();
    if (!bench::server().isEmpty()) {
        // The listings are generated in the embedded engine's SQL.
        say(QStringLiteral("bench_reports measures the embedded engine only"));
        bench::skipped(QStringLiteral("reports (all steps)"), QStringLiteral("not on the server: generated in SQLite's SQL"));
        return 0;
    }
    if (args.size() < 2) {
        // The program starts itself once per part with both arguments given, so the child skips
        // this branch. The wait has no time limit, and a non-zero exit code ends the run before
        // the next part.
        for (const QStringList &part : {QStringList{"pdf", "10000"}, QStringList{"preview", "1000000"}}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(), part);
            child.waitForFinished(-1);
            if (child.exitCode() != 0)
                return 1;
        }
        return 0;
    }
    QTemporaryDir dir;
    qputenv("AGENCYDB", ("sqlite:" + dir.filePath("bench.sqlite3")).toLocal8Bit());
    data::setup::initialize(QStringLiteral("a"), QStringLiteral("u"));
    // A missing count means 10000 for either part, so "preview" alone does not use the million of
    // the full run.
    const int n = args.value(2, QStringLiteral("10000")).toInt();
    const int code = args[1] == QLatin1String("pdf") ? pdfPart(n) : previewPart(n);
    // Connections are closed while the temporary directory still exists; it is removed when main
    // returns.
    data::db::disconnectAll();
    return code;
}
