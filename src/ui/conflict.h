#pragma once
// What the operator is told when a row was changed or deleted at another desk and this program's
// change was not written over it: one message for every window, on request the other desk's
// values beside the operator's, and for a record a form loaded the comparison with what it was
// when loaded, from which only what this desk changed is stored.

#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>

class QWidget;

namespace data {
class ConflictError;
class DataSet;
}

namespace ui {

// "房源 303 已被另一工作站修改（系统管理员，desk-b（中介管理系统），2026/12/25 14:03），没有保存你的修改。
// 要看看对方保存的内容吗？"; "是" opens conflictDialog, a read-only table of each column with the
// operator's value and the stored one. A deleted row is told without the question.
void showConflict(QWidget *parent, const data::ConflictError &conflict);

// A save of a record that a form loaded (its values then: `loaded`, one for each column of the
// table) refused because another desk changed the record since. mergeDialog compares each column
// three ways, as loaded, as the other desk stored it and as the operator has it: a column only one
// desk changed keeps that desk's value, and a column both changed to different values is the one
// the operator chooses (its box conflictChoice). "保  存" (saveButton) stores the result in the
// record of that key, read afresh by its key wherever the rows of `table` stand, over the other
// desk's version and writing only the columns this desk changed; true, and the record is the
// current row of `table`. If a third desk stored the record meanwhile the dialog opens again on
// that version. "取  消" (cancelButton) stores nothing: false, and the form keeps what was typed.
// A deleted record is told as showConflict() tells it: false.
bool settleConflict(QWidget *parent, const data::ConflictError &conflict, const QVector<QVariant> &loaded, data::DataSet &table);

// A form's store of its record refused: the boxes keep what was typed. A record deleted meanwhile
// is offered to be added anew (the conflict's message and `addAnewQuestion`; "是" runs `addAnew`),
// a changed one is settled by settleConflict(). True when the record now stands stored.
bool settleRefusedStore(QWidget *parent, const data::ConflictError &conflict, const QString &addAnewQuestion,
                        const std::function<void()> &addAnew, const QVector<QVariant> &loaded, data::DataSet &table);

} // namespace ui
