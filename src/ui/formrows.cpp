/*
 * Builds the widgets that form rows describe and puts them into a grid. makeFormBox has makeBox
 * create the widget for the row's kind, then adds what the kinds have in common: object name,
 * label and key handling. FormGrid::place takes the resulting pair and tells a check box by its
 * missing label. The combo box and label helpers serve both this path and panels that build boxes
 * by hand.
 */
#include "ui/formrows.h"

#include "ui/accessibility.h"
#include "ui/bytelimit.h"
#include "ui/keyboard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>

namespace ui {

namespace {

// An editable combo box is two widgets, itself and its line edit, and both must refuse
// input-method text. A combo box that is not editable has a null line edit, so a Choice row has to
// keep BoxKeys::Any.
void numbersOnly(QWidget *box, bool digits)
{
    QList<QWidget *> parts = {box};
    if (auto *combo = qobject_cast<QComboBox *>(box))
        parts << combo->lineEdit();
    for (QWidget *w : parts) {
        w->setAttribute(Qt::WA_InputMethodEnabled, false);
        w->setInputMethodHints(digits ? Qt::ImhDigitsOnly : Qt::ImhFormattedNumbersOnly);
    }
}

QWidget *makeBox(const FormRow &row, QWidget *parent)
{
    switch (row.kind) {
    case BoxKind::Choice: {
        auto *combo = new QComboBox(parent);
        combo->addItems(row.items);
        // findText gives -1 for a text that is not among the items; raised to 0, it shows the
        // first item instead of a blank box.
        combo->setCurrentIndex(std::max(combo->findText(row.initial, Qt::MatchExactly), 0));
        return combo;
    }
    case BoxKind::Combo: {
        QComboBox *combo = makeComboBox(row.objectName, row.items, row.initial, parent);
        limitBytes(combo->lineEdit(), row.maxBytes);
        return combo;
    }
    case BoxKind::Edit: {
        auto *edit = new QLineEdit(parent);
        limitBytes(edit, row.maxBytes);
        if (row.readOnly) {
            edit->setReadOnly(true); // typed characters are discarded
            // Focus by click still lets the operator select and copy the value.
            edit->setFocusPolicy(Qt::ClickFocus);
        }
        return edit;
    }
    case BoxKind::Date:
        return new DatePicker(parent);
    case BoxKind::Check:
        return new QCheckBox(row.label, parent);
    case BoxKind::Text: {
        auto *text = new QPlainTextEdit(parent);
        text->setTabChangesFocus(true);
        return text;
    }
    }
    return nullptr;
}

// With cell 2 and span 3 the label stands in column 2 and the box in columns 3 to 5. `atTop` keeps
// the label level with the first line of a tall box; otherwise the label fills its cell and
// centres its own text.
void placeLabelled(QGridLayout *grid, int row, int cell, QLabel *label, QWidget *box, int span, bool atTop)
{
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(label, row, cell, atTop ? Qt::AlignTop : Qt::Alignment());
    grid->addWidget(box, row, cell + 1, 1, span);
}

} // namespace

FormBox makeFormBox(const FormRow &row, QWidget *parent)
{
    QWidget *w = makeBox(row, parent);
    if (row.kind == BoxKind::Check) {
        auto *check = static_cast<QCheckBox *>(w);
        nameCheckBox(check, row.objectName);
        enterMovesFocus(check); // on past the other check boxes
        return {check, nullptr};
    }
    w->setObjectName(row.objectName);
    auto *label = new QLabel(row.label, parent);
    // Must come before the row's own accessible name, because labelFor names the box after its
    // label and would overwrite it.
    labelFor(label, w);
    if (!row.accessibleName.isEmpty())
        w->setAccessibleName(row.accessibleName);
    if (!row.takesEnter() || row.kind == BoxKind::Text) {
        // Read only, or Enter is the text's own.
    } else if (row.keys == BoxKeys::Any) {
        enterMovesFocus(w);
    } else {
        filterKeys(w, row.keys == BoxKeys::Digits ? KeyFilter::Digits : KeyFilter::Decimal);
        numbersOnly(w, row.keys == BoxKeys::Digits);
    }
    return {w, label};
}

void FormGrid::place(const FormRow &row, const FormBox &box)
{
    const FormPlace &at = row.place;
    if (!box.label) {
        m_grid->addWidget(box.box, at.row, at.cell, 1, at.span);
    } else if (at.labelAfter) {
        // A reference into the hash: the first box at this position finds null and stores the new
        // layout through it, later ones are appended to the same layout in the order placed. One
        // FormGrid must therefore place all the rows that share a cell.
        QHBoxLayout *&cell = m_shared[{at.row, at.cell}];
        if (!cell) {
            cell = new QHBoxLayout;
            cell->setSpacing(4);
            m_grid->addLayout(cell, at.row, at.cell, 1, 2);
        }
        // A short number: two to five digits wide.
        const QFontMetrics metrics = box.box->fontMetrics();
        // Where a digit is 8 pixels wide the box may be 28 to 52 pixels wide (2 × 8 + 12 and 5 × 8
        // + 12).
        box.box->setMinimumWidth(metrics.horizontalAdvance(QStringLiteral("00")) + 12);
        box.box->setMaximumWidth(metrics.horizontalAdvance(QStringLiteral("00000")) + 12);
        cell->addWidget(box.box, 1);
        cell->addWidget(box.label);
    } else {
        placeLabelled(m_grid, at.row, at.cell, box.label, box.box, at.span, row.kind == BoxKind::Text);
    }
}

QComboBox *makeComboBox(const QString &objectName, const QStringList &items, const QString &text, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(items);
    // Needs the line edit, which exists only once the combo box is editable.
    setComboText(combo, text);
    return combo;
}

// The index is set first because that rewrites the edit text: a matching item puts in its own
// text, and -1 for no match clears it. setEditText then shows the wanted text in either case.
void setComboText(QComboBox *combo, const QString &text)
{
    combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly));
    combo->setEditText(text);
    combo->lineEdit()->setCursorPosition(0); // a long text shows from its beginning
}

QLabel *addLabelled(QGridLayout *grid, int row, int cell, const QString &caption, QWidget *box, int span)
{
    // Made without a parent; it gets one from the widget that the grid is installed on.
    auto *label = new QLabel(caption);
    labelFor(label, box);
    placeLabelled(grid, row, cell, label, box, span, false);
    return label;
}

// The layout returned has no parent, so the caller must add it to its own. A 9 point font gives a
// heading of 11.25 points, and the note's stretch of 1 hands it the rest of the line.
QHBoxLayout *headingRow(const QString &caption, QWidget *note, QWidget *parent)
{
    auto *heading = new QLabel(caption, parent);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);
    heading->setFont(font);
    auto *row = new QHBoxLayout;
    row->addWidget(heading);
    row->addSpacing(24);
    row->addWidget(note, 1);
    return row;
}

// Reads the caption as it is now, so the check box must already have its text.
void nameCheckBox(QCheckBox *check, const QString &objectName)
{
    check->setObjectName(objectName);
    check->setAccessibleName(accessibleText(check->text()));
}

} // namespace ui
