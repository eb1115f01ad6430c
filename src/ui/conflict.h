#pragma once
// What the operator is told when a row was changed or deleted at another desk and this program's
// change was not written over it: one message for every window, and on request the other desk's
// values beside the operator's.

class QWidget;

namespace data {
class ConflictError;
}

namespace ui {

// "房源 303 已被另一工作站修改（管理员，desk-b，2026/12/25 14:03），没有保存你的修改。要看看对方保存
// 的内容吗？"; "是" opens conflictDialog, a read-only table of each column with the operator's value
// and the stored one. A deleted row is told without the question.
void showConflict(QWidget *parent, const data::ConflictError &conflict);

} // namespace ui
