#pragma once
// A fixture that could not set up says so instead of ending the run: the test checks it right
// after constructing, and stops there with the reason,
//   testing::Program p(db, kAdmin);
//   VERIFY_SET_UP(p);
// (a QVERIFY inside the constructor would return only from the constructor, and the test would go
// on over a half-made fixture).

#include <QString>
#include <QtTest>

namespace testing {

class SetUp {
public:
    bool ok() const { return m_failure.isEmpty(); }
    QString failure() const { return m_failure; }

protected:
    // Keeps the first reason: the later ones follow from it.
    void fail(const QString &why)
    {
        if (m_failure.isEmpty())
            m_failure = why;
    }

private:
    QString m_failure;
};

} // namespace testing

#define VERIFY_SET_UP(fixture) QVERIFY2((fixture).ok(), qPrintable((fixture).failure()))
