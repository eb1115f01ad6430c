/*
 * Creates and names form widgets so that panels lay them out alike. Callers own the placement:
 * they pass the grid cell, and captions must be set before a widget is named.
 */
#include "listings/formrows.h"

#include "ui/accessibility.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace listings {

QComboBox *makeComboBox(const QString &objectName, const QStringList &items, const QString &text, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(items);
    setComboText(combo, text);
    return combo;
}

void setComboText(QComboBox *combo, const QString &text)
{
    // Without a match findText gives -1, which clears the edit field, so the text has to be set
    // after the index. The box must be editable, or lineEdit() is null.
    combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly));
    combo->setEditText(text);
    combo->lineEdit()->setCursorPosition(0); // a long text shows from its beginning
}

QLabel *addLabelled(QGridLayout *grid, int row, int cell, const QString &caption, QWidget *box, int span)
{
    auto *label = new QLabel(caption);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui::labelFor(label, box);
    grid->addWidget(label, row, cell);
    // The span widens the box, not the label: with cell 2 and span 3 the label is in column 2, the
    // box in 3 to 5, and the next free column is 6.
    grid->addWidget(box, row, cell + 1, 1, span);
    return label;
}

void nameCheckBox(QCheckBox *check, const QString &objectName)
{
    check->setObjectName(objectName);
    check->setAccessibleName(ui::accessibleText(check->text()));
}

} // namespace listings
