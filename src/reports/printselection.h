#pragma once
// The print selections: which listings `printquery` (detailed sheet) and `printdetail` (sale or
// rental list) hold, by a condition and its value. The texts are the system's own.

#include <QDate>
#include <QString>

namespace data {
class DataSet;
}

namespace reports {

// The condition's number is the index of its item in the panel's combo boxes.
enum class PrintCondition { All = 0, Number = 1, After = 2, On = 3, Before = 4 };

struct PrintSelection {
    PrintCondition condition = PrintCondition::All;
    QString number;   // Number: the listing number as typed
    QDate date;       // After, On, Before: the registration date compared with
};

// The items of the condition combo boxes, in condition order.
QStringList conditionItems();

QString detailedSelectionSql(PrintCondition condition);
QString briefSelectionSql(bool sale, PrintCondition condition);

// Replace the query's text by the selection's, bind its value and open it, with the views of the
// data set held still meanwhile. DataError from the store leaves the data set closed.
void selectDetailed(data::DataSet *printquery, const PrintSelection &selection);
void selectBrief(data::DataSet *printdetail, bool sale, const PrintSelection &selection);

} // namespace reports
