#pragma once
// Matches from the command line, for scripts and for checking:
//
//   match --customer N [--shared]   the listings that meet customer N's wishes (shared ones too)
//   match --listing N               the customers in state 有效 whose wishes listing N meets
//
// One match a line on standard output, its values separated by tabs in the order of the panels'
// match grids; a summary line on standard error.

#include <QStringList>

class QTextStream;

namespace customers {

// `arguments` are those after "match". Returns the exit code: 0; 2 for a line the command does not
// take, before the store is used (what is wrong goes to `err`, the caller adds the usage); or 1
// for an unknown customer or listing, or a failing store (the message goes to `err`).
int runMatchCommand(const QString &connection, const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace customers
