#pragma once
// Building the rows the listing panels share: a label beside its box in a form grid, editable
// combo boxes, check boxes named by their caption.

#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QWidget;

namespace listings {

// An editable combo box with these items that adds nothing typed to them, showing `text`.
QComboBox *makeComboBox(const QString &objectName, const QStringList &items, const QString &text,
                        QWidget *parent = nullptr);
// Shows the text in an editable combo box, from its beginning; the matching item becomes current.
void setComboText(QComboBox *combo, const QString &text);

// A label, right-aligned at (row, cell) of the grid, with the box beside it over `span` cells;
// the label is the box's buddy and names it for assistive tools.
QLabel *addLabelled(QGridLayout *grid, int row, int cell, const QString &caption, QWidget *box, int span = 1);

// Gives a check box its object name and its caption as accessible name.
void nameCheckBox(QCheckBox *check, const QString &objectName);

} // namespace listings
