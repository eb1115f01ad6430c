#pragma once
// The comparison a refused save opens (ui/conflict.h, mergeDialog), read and answered through
// its controls the way the operator would, from a timer while the dialog runs modal.

#include "support/controls.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHash>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace testing {

// One column's row of the comparison: as loaded, the other desk's, the operator's, what is saved.
struct MergeRow {
    QString loaded, theirs, yours, saved;
};

// What the dialog showed when it opened.
struct MergeSeen {
    bool opened = false;
    QStringList headers;
    QHash<QString, MergeRow> rows;  // by column
    QStringList choices;            // the columns the operator had to choose for
    bool saveEnabledAtFirst = false;
};

// Once the merge dialog is open (any other modal dialog that opens first is closed unseen):
// records what it shows, picks `choose` (column -> item index: 0 the operator's, 1 the other
// desk's) in each choice box, runs `meanwhile` (what another desk does while the dialog is open),
// then presses "保  存" or, with `save` false, "取  消".
inline void answerMerge(MergeSeen *seen, const QHash<QString, int> &choose, bool save = true,
                        const std::function<void()> &meanwhile = {})
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        if (dialog->objectName() != QLatin1String("mergeDialog")) {
            dialog->reject(); // some other dialog: the test fails on `opened` instead of waiting
            return;
        }
        seen->opened = true;
        const auto *values = control<QTableWidget>(dialog, QStringLiteral("conflictValues"));
        for (int c = 1; c < values->columnCount(); ++c)
            seen->headers << values->horizontalHeaderItem(c)->text();
        for (int r = 0; r < values->rowCount(); ++r)
            seen->rows.insert(values->item(r, 0)->text(),
                              {values->item(r, 1)->text(), values->item(r, 2)->text(), values->item(r, 3)->text(), values->item(r, 4)->text()});
        auto *saveButton = control<QPushButton>(dialog, QStringLiteral("saveButton"));
        seen->saveEnabledAtFirst = saveButton->isEnabled();
        for (QComboBox *box : dialog->findChildren<QComboBox *>(QStringLiteral("conflictChoice"))) {
            seen->choices << box->accessibleName();
            // Down from "请选定保存哪一个" reaches the operator's value, once more the other desk's.
            for (int k = 0; k <= choose.value(box->accessibleName(), -1); ++k)
                QTest::keyClick(box, Qt::Key_Down);
        }
        if (meanwhile)
            meanwhile();
        if (save && saveButton->isEnabled())
            saveButton->click();
        else
            control<QPushButton>(dialog, QStringLiteral("cancelButton"))->click();
    });
    timer->start(20);
}

} // namespace testing
