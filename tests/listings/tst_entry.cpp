#include <QtTest>

class StubTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nothingYet() {}
};

QTEST_MAIN(StubTest)
#include "tst_entry.moc"
