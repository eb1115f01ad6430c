#pragma once
// What each operator role may read: the one list of the listing fields kept from the ordinary
// user (a listing's location, its contact and provider, and its DataNature). The grids, the
// spreadsheets saved from them, the search and matching conditions and the result lists all ask
// here, so that a field hidden in one place is hidden in all.

#include "data/schema.h"

#include <QString>
#include <QStringList>

namespace data::rights {

enum class Role { Administrator, OrdinaryUser };

// The role of an operator's name: "普通用户" is the ordinary user, any other name has the
// administrator's rights.
Role roleOf(const QString &operatorName);

// Whether the role may read the column `column` of the table `table` (house, bargain): false for
// the fields kept from the ordinary user; true for every column of every other table.
bool mayRead(Role role, const QString &table, const QString &column);

// The columns of `table` the role may not read, in table order; empty for the administrator.
QStringList hiddenColumns(Role role, const QString &table);

// The select list of `table` for the role: "*" when it may read every column, otherwise the
// columns it may read, quoted, each after `prefix` ("h." for a table named h in the statement).
QString selectList(Role role, const schema::Table &table, const QString &prefix = {});

} // namespace data::rights
