// The line reader and the worker pool on their own: every line a file holds, exactly as the reader
// gives it and as countLines counts it, whatever its line ends and wherever its reads split it;
// and tasks whose results, exceptions and end come through their futures.

#include "common/linereader.h"
#include "common/workerpool.h"

#include <QBuffer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace common;

namespace {

constexpr qsizetype kRead = 1 << 20; // what the reader reads at once

// A device whose reads fail after `good` bytes, as a file on a failing disk does.
class FailingDevice : public QIODevice {
public:
    explicit FailingDevice(QByteArray good) : m_good(std::move(good)) { open(QIODevice::ReadOnly); }

protected:
    qint64 readData(char *data, qint64 size) override
    {
        if (m_at == m_good.size()) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        const qint64 n = std::min(size, qint64(m_good.size() - m_at));
        memcpy(data, m_good.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_good;
    qsizetype m_at = 0;
};

} // namespace

class ReaderPoolTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void linesAsRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qsizetype>("limit");
        // Each line as given, "…" after the start of a cut one.
        QTest::addColumn<QList<QByteArray>>("lines");
        using Lines = QList<QByteArray>;
        QTest::newRow("empty file") << QByteArray() << qsizetype(10) << Lines{};
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << qsizetype(10) << Lines{"a", "b"};
        QTest::newRow("LF") << QByteArray("a\nb\n") << qsizetype(10) << Lines{"a", "b"};
        QTest::newRow("CR alone") << QByteArray("a\rb\r") << qsizetype(10) << Lines{"a", "b"};
        QTest::newRow("no final line end") << QByteArray("a\r\nb") << qsizetype(10) << Lines{"a", "b"};
        QTest::newRow("empty lines of every end") << QByteArray("\r\n\n\r\r\nx") << qsizetype(10) << Lines{"", "", "", "", "x"};
        QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << qsizetype(10) << Lines{"a", "", "b"};
        QTest::newRow("line of the limit") << QByteArray("12345\r\n6") << qsizetype(5) << Lines{"12345", "6"};
        QTest::newRow("line over the limit") << QByteArray("123456\r\n7") << qsizetype(5) << Lines{"12345…", "7"};
        QTest::newRow("cut before its CR LF") << QByteArray("12345\r\n\r\n") << qsizetype(4) << Lines{"1234…", ""};
        QTest::newRow("cut, then the end") << QByteArray("123456") << qsizetype(5) << Lines{"12345…"};
        const QByteArray huge(3 * kRead + 7, 'x');
        QTest::newRow("huge line read past") << huge + "\r\nnext\r\n" << qsizetype(8) << Lines{"xxxxxxxx…", "next"};
        QTest::newRow("huge line whole") << huge + "\nnext" << qsizetype(4 * kRead) << Lines{huge, "next"};
        // The CR at the end of one read, its LF at the start of the next.
        const QByteArray first(kRead - 1, 'a');
        QTest::newRow("CR LF across reads") << first + "\r\nb\r\n" << qsizetype(kRead) << Lines{first, "b"};
        QTest::newRow("CR alone at a read's end") << first + "\rb" << qsizetype(kRead) << Lines{first, "b"};
        QTest::newRow("cut at a read's end, its CR LF after") << first + "z\r\nb" << qsizetype(kRead - 1) << Lines{first + "…", "b"};
    }

    void linesAsRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qsizetype, limit);
        QFETCH(QList<QByteArray>, lines);
        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QCOMPARE(countLines(device), qint64(lines.size()));
        QCOMPARE(device.pos(), qint64(0));
        LineReader reader(device, limit);
        QList<QByteArray> read;
        QByteArray line;
        bool cut = false;
        while (reader.next(line, cut))
            read << (cut ? line + "…" : line);
        QCOMPARE(read, lines);
        QVERIFY(!reader.failed());
        QVERIFY(!reader.next(line, cut)); // and stays at the end
    }

    void readErrorIsTold()
    {
        FailingDevice device("a\r\nb");
        LineReader reader(device, 10);
        QByteArray line;
        bool cut = false;
        QVERIFY(reader.next(line, cut));
        QCOMPARE(line, QByteArray("a"));
        // The last line before the failure is given; the failure then ends the reading.
        QVERIFY(reader.next(line, cut));
        QCOMPARE(line, QByteArray("b"));
        QVERIFY(!reader.next(line, cut));
        QVERIFY(reader.failed());
        QCOMPARE(reader.errorString(), QStringLiteral("Input/output error"));
    }

    void poolRunsTasks()
    {
        WorkerPool pool(3);
        std::vector<std::future<int>> results;
        for (int i = 0; i < 50; ++i)
            results.push_back(pool.run([i] { return i * i; }));
        auto failing = pool.run([]() -> int { throw std::runtime_error("task failed"); });
        for (int i = 0; i < 50; ++i)
            QCOMPARE(results[size_t(i)].get(), i * i);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, failing.get());
    }

    // A pool that goes waits for the task that runs, which may refer to what outlives the pool, and
    // drops the tasks not started: their futures tell so.
    void poolWaitsForWhatRuns()
    {
        std::atomic<bool> started = false, finished = false;
        std::future<void> running, waiting;
        {
            WorkerPool pool(1);
            running = pool.run([&] {
                started = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                finished = true;
            });
            waiting = pool.run([] {});
            while (!started)
                std::this_thread::yield();
        }
        QVERIFY(finished);
        running.get();
        QVERIFY_THROWS_EXCEPTION(std::future_error, waiting.get());
    }
};

QTEST_GUILESS_MAIN(ReaderPoolTest)
#include "tst_readerpool.moc"
