// The rows a data set keeps by place, without a database: pages found or not, pages dropped when
// the cache is full, where a page read best starts from the anchors known, rows read before that
// disagree with a place counted afresh after another desk's write, and a tracked row's version.

#include "data/pagecache.h"

#include <QtTest>

using data::PageCache;
using data::RowBlock;

namespace {

// `rows` rows in key order as a page read them: identity firstId, firstId + 1, …, and one text
// column; with `version`, each row's version after it.
RowBlock rowsFrom(int firstId, int rows, qint64 version = 0)
{
    RowBlock block;
    block.start(version > 0 ? 2 : 1, true);
    for (int i = 0; i < rows; ++i) {
        block.addRow();
        block.setInteger(-1, firstId + i);
        block.setText(0, QStringLiteral("第%1行").arg(firstId + i));
        if (version > 0)
            block.setInteger(1, version);
    }
    return block;
}

// A cache of pages of four rows, the row at place p with identity p + 1 (`shortBy` rows fewer in
// the last page stored: rows vanished underneath).
PageCache withPages(const QList<int> &pages, int shortBy = 0, PageCache::Limits limits = {4, 64, 4096})
{
    PageCache cache(limits);
    for (int i = 0; i < pages.size(); ++i)
        cache.store(pages[i], rowsFrom(cache.firstOf(pages[i]) + 1, cache.pageSize() - (i == pages.size() - 1 ? shortBy : 0)));
    return cache;
}

QList<int> heldPages(const PageCache &cache, int upTo)
{
    QList<int> held;
    for (int page = 0; page <= upTo; ++page)
        if (cache.holdsPage(page))
            held << page;
    return held;
}

} // namespace

class PageCacheTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pages_data();
    void pages();
    void eviction_data();
    void eviction();
    void startFor_data();
    void startFor();
    void anchorsLimit();
    void disagreement_data();
    void disagreement();
    void anchorAfterDeleteElsewhere();
    void versionAndConversion();
};

void PageCacheTest::pages_data()
{
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<int>("shortBy");
    QTest::addColumn<int>("place");
    QTest::addColumn<int>("id"); // 0: not held

    QTest::newRow("first row of a page") << QList<int>{0, 2} << 0 << 0 << 1;
    QTest::newRow("last row of a page") << QList<int>{0, 2} << 0 << 3 << 4;
    QTest::newRow("a page not read") << QList<int>{0, 2} << 0 << 4 << 0;
    QTest::newRow("a page read later") << QList<int>{0, 2} << 0 << 9 << 10;
    QTest::newRow("a page read short, its rows") << QList<int>{0, 2} << 1 << 10 << 11;
    QTest::newRow("a page read short, past its rows") << QList<int>{0, 2} << 1 << 11 << 0;
    QTest::newRow("before the first row") << QList<int>{0, 2} << 0 << -1 << 0;
    QTest::newRow("nothing read") << QList<int>{} << 0 << 0 << 0;
}

void PageCacheTest::pages()
{
    QFETCH(QList<int>, stored);
    QFETCH(int, shortBy);
    QFETCH(int, place);
    QFETCH(int, id);
    PageCache cache = withPages(stored, shortBy);
    int offset = -1;
    const PageCache::Page *page = cache.find(place, &offset);
    const PageCache::Row *row = cache.heldRow(place);
    QCOMPARE(page != nullptr, id != 0);
    QCOMPARE(row != nullptr, id != 0);
    if (id == 0)
        return;
    QCOMPARE(offset, place % cache.pageSize());
    QCOMPARE(page->block().id(offset).toLongLong(), qint64(id));
    QCOMPARE(row->id.toLongLong(), qint64(id));
    QCOMPARE(row->values, (QVector<QVariant>{QStringLiteral("第%1行").arg(id)}));
}

void PageCacheTest::eviction_data()
{
    // Steps: "sN" stores page N, "uN" asks for its first row, "c" clears.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QList<int>>("held");

    QTest::newRow("room for all") << "s0 s1 s2" << QList<int>{0, 1, 2};
    QTest::newRow("full: the page stored first goes") << "s0 s1 s2 s3" << QList<int>{1, 2, 3};
    QTest::newRow("a page asked for stays") << "s0 s1 s2 u0 s3" << QList<int>{0, 2, 3};
    QTest::newRow("the page used longest ago goes") << "s0 s1 s2 u1 u0 s3 s4" << QList<int>{0, 3, 4};
    QTest::newRow("a page read again takes its own place") << "s0 s1 s2 s1" << QList<int>{0, 1, 2};
    QTest::newRow("cleared: none") << "s0 s1 c" << QList<int>{};
    QTest::newRow("cleared, then read") << "s0 s1 s2 c s5" << QList<int>{5};
}

void PageCacheTest::eviction()
{
    QFETCH(QString, steps);
    QFETCH(QList<int>, held);
    PageCache cache({4, 3, 4096});
    for (const QString &step : steps.split(QLatin1Char(' '))) {
        const int page = step.mid(1).toInt();
        int offset = 0;
        if (step.startsWith(QLatin1Char('s')))
            cache.store(page, rowsFrom(cache.firstOf(page) + 1, cache.pageSize()));
        else if (step.startsWith(QLatin1Char('u')))
            QVERIFY2(cache.find(cache.firstOf(page), &offset), qPrintable(step));
        else
            cache.clear();
    }
    QCOMPARE(heldPages(cache, 9), held);
    QCOMPARE(cache.pageCount(), int(held.size()));
}

void PageCacheTest::startFor_data()
{
    QTest::addColumn<QList<int>>("anchors"); // places of rows located, each with identity place + 1
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("skip");
    QTest::addColumn<int>("place");

    using S = PageCache::Start;
    // Rows first..last of 1,000.
    QTest::newRow("nothing known, near the start") << QList<int>{} << 128 << 255 << int(S::First) << 128 << 0;
    QTest::newRow("nothing known, the last page") << QList<int>{} << 896 << 999 << int(S::Last) << 0 << 0;
    QTest::newRow("nothing known, near the end") << QList<int>{} << 768 << 895 << int(S::Last) << 104 << 0;
    QTest::newRow("an anchor below, nearer") << QList<int>{500} << 512 << 639 << int(S::Below) << 12 << 500;
    QTest::newRow("an anchor above, nearer") << QList<int>{700} << 512 << 639 << int(S::Above) << 61 << 700;
    QTest::newRow("the nearer of two anchors") << QList<int>{300, 700} << 512 << 639 << int(S::Above) << 61 << 700;
    QTest::newRow("an anchor among the rows") << QList<int>{500, 600} << 512 << 639 << int(S::Inside) << 0 << 600;
    QTest::newRow("an anchor on the first of the rows") << QList<int>{512} << 512 << 639 << int(S::Inside) << 0 << 512;
    QTest::newRow("an anchor among them near the start") << QList<int>{1} << 0 << 127 << int(S::Inside) << 0 << 1;
    QTest::newRow("the start nearer than an anchor") << QList<int>{500} << 128 << 255 << int(S::First) << 128 << 0;
    QTest::newRow("the end nearer than an anchor") << QList<int>{500} << 768 << 895 << int(S::Last) << 104 << 0;
}

void PageCacheTest::startFor()
{
    QFETCH(QList<int>, anchors);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, kind);
    QFETCH(int, skip);
    QFETCH(int, place);
    PageCache cache;
    for (int at : anchors)
        cache.learn(at, {at + 1, {}});
    const PageCache::Start start = cache.startFor(first, last, 1000);
    QCOMPARE(int(start.kind), kind);
    QCOMPARE(start.skip, skip);
    if (kind == PageCache::Start::First || kind == PageCache::Start::Last)
        return;
    QCOMPARE(start.place, place);
    QCOMPARE(start.anchor.id.toInt(), place + 1);
}

void PageCacheTest::anchorsLimit()
{
    // Full, the anchors are learnt afresh from the next one; a place learnt again holds the newer.
    PageCache cache({4, 64, 3});
    cache.learn(10, {11, {}});
    cache.learn(20, {21, {}});
    cache.learn(20, {22, QStringLiteral("北京")});
    QCOMPARE(cache.anchors().size(), std::size_t(2));
    QCOMPARE(cache.anchors().at(20).id.toInt(), 22);
    QCOMPARE(cache.anchors().at(20).value.toString(), QStringLiteral("北京"));
    cache.learn(30, {31, {}});
    cache.learn(40, {41, {}});
    QCOMPARE(cache.anchors().size(), std::size_t(1));
    QCOMPARE(cache.anchors().at(40).id.toInt(), 41);
}

void PageCacheTest::disagreement_data()
{
    // Pages 0 and 1 read: places 0..7 hold rows 1..8. The data set counts a row's place afresh
    // and asks whether the rows read before agree with it.
    QTest::addColumn<int>("place");
    QTest::addColumn<QVariant>("id");
    QTest::addColumn<bool>("other");

    QTest::newRow("the row where it was read") << 4 << QVariant(5) << false;
    QTest::newRow("a key read as text") << 4 << QVariant(QStringLiteral("5")) << false;
    QTest::newRow("moved up by a delete elsewhere") << 4 << QVariant(6) << true;
    QTest::newRow("moved down by a row stored elsewhere") << 5 << QVariant(5) << true;
    QTest::newRow("a row stored elsewhere, in its place") << 0 << QVariant(qint64(1000)) << true;
    QTest::newRow("a page not read: nothing to disagree") << 9 << QVariant(9) << false;
    QTest::newRow("before the first row") << -1 << QVariant(1) << false;
}

void PageCacheTest::disagreement()
{
    QFETCH(int, place);
    QFETCH(QVariant, id);
    QFETCH(bool, other);
    PageCache cache = withPages({0, 1});
    QCOMPARE(cache.holdsOther(place, id), other);
}

void PageCacheTest::anchorAfterDeleteElsewhere()
{
    // The data set located row 501 at place 500 and read the pages around it; another desk then
    // deleted row 3, so the row it looks for next (601) is counted at place 599, where the page
    // read before holds row 600. It drops what it holds: the next read does not start from the
    // anchor at 500, whose place no longer holds.
    PageCache cache({128, 64, 4096});
    cache.learn(500, {501, {}});
    cache.store(3, rowsFrom(385, 128));
    cache.store(4, rowsFrom(513, 128));
    QCOMPARE(cache.startFor(640, 767, 1000).kind, PageCache::Start::Below);
    QVERIFY(cache.holdsOther(599, 601));
    cache.clear();
    QCOMPARE(cache.pageCount(), 0);
    QVERIFY(cache.anchors().empty());
    QVERIFY(!cache.holdsOther(599, 601));
    QCOMPARE(cache.startFor(640, 767, 999).kind, PageCache::Start::Last);
    // Read again from the first row, the page's own first row becomes known.
    cache.learn(512, {514, {}});
    cache.store(4, rowsFrom(514, 128));
    QVERIFY(!cache.holdsOther(599, 601));
    QCOMPARE(cache.startFor(640, 767, 999).place, 512);
}

void PageCacheTest::versionAndConversion()
{
    PageCache cache({4, 64, 4096});
    cache.store(0, rowsFrom(1, 4, 7), true);
    cache.store(1, rowsFrom(5, 4, 7));
    int offset = 0;
    const PageCache::Page *tracked = cache.find(1, &offset);
    QVERIFY(tracked);
    QVERIFY(!tracked->converted(offset)); // the cells as read, until a row is asked for whole
    QCOMPARE(tracked->block().value(offset, 0).toString(), QStringLiteral("第2行"));
    const PageCache::Row &row = tracked->row(offset);
    QCOMPARE(tracked->converted(offset), &row);
    QCOMPARE(row.values, (QVector<QVariant>{QStringLiteral("第2行")}));
    QCOMPARE(row.version, qint64(7));
    // Read without versions, the last value is one of the row's.
    const PageCache::Row *plain = cache.heldRow(5);
    QVERIFY(plain);
    QCOMPARE(plain->values.size(), 2);
    QCOMPARE(plain->version, qint64(0));
}

QTEST_GUILESS_MAIN(PageCacheTest)
#include "tst_pagecache.moc"
