#pragma once
// Forms as data: a form row says what box a column of a record gets (its kind, label, items, byte
// limit, keys) and where it stands in the form's grid. The panels keep their rows in tables, in
// the order Enter visits the boxes, and build, place, fill, read and reset their boxes from them;
// the stores read the same rows to check and convert what the boxes hold. Also the small builders
// the forms share: editable combo boxes, labelled boxes in a grid, named check boxes, headings.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QWidget;

namespace ui {

enum class BoxKind {
    Choice, // combo box of fixed items
    Combo,  // editable combo box: the operator picks an item or types any text
    Edit,   // line edit
    Date,   // date picker
    Check,  // check box of a boolean column; its label is its caption
    Text,   // text of several lines; Enter starts a new line, Tab moves on
};

// What a line edit or editable combo box takes from the keyboard. A number box takes no
// input-method text: the key filters see only key presses, and what an input method commits
// would pass them.
enum class BoxKeys { Any, Digits, Decimal };

// Where a row stands in its form's grid: its label at (row, cell), its box beside it over `span`
// cells. Rows with `labelAfter` share their two cells, each box followed by its label (the room
// counts 室 厅 卫). A check box stands alone at (row, cell).
struct FormPlace {
    int row = 0, cell = 0, span = 1;
    bool labelAfter = false;
};

struct FormRow {
    QString objectName;
    QString label;          // its label's text (an access key marked by '&'); a check box's caption
    BoxKind kind = BoxKind::Edit;
    QStringList items;      // a combo box's items
    QString initial;        // the text a new or reset form shows (combo boxes; edits are emptied)
    int maxBytes = 0;       // GB18030 bytes the operator may type into an edit; 0 for no limit
    BoxKeys keys = BoxKeys::Any;
    FormPlace place;
    QString accessibleName; // where the label says too little ("到：", "室"); empty: the label's text
    bool readOnly = false;  // shows a value the program gives: no tab stop, Enter does nothing

    // A line of text: combo box or line edit.
    bool holdsText() const { return kind == BoxKind::Choice || kind == BoxKind::Combo || kind == BoxKind::Edit; }
    // Enter reaches it from the box before (check boxes are reached by Tab).
    bool takesEnter() const { return kind != BoxKind::Check && !readOnly; }
};

// A row's box and its label (none for a check box).
struct FormBox {
    QWidget *box = nullptr;
    QLabel *label = nullptr;
};

// Makes the row's box and its label, children of `parent`: named, limited and keyed as the row
// says, the label its buddy and its accessible name (or the row's), Enter moving on from it.
FormBox makeFormBox(const FormRow &row, QWidget *parent);

// Places boxes in a grid where their rows say: a label right-aligned before its box (at the top
// of a box of several lines), or after it in a shared cell. Keeps the cells that boxes share.
class FormGrid {
public:
    explicit FormGrid(QGridLayout *grid) : m_grid(grid) {}
    void place(const FormRow &row, const FormBox &box);

private:
    QGridLayout *m_grid;
    QHash<std::pair<int, int>, QHBoxLayout *> m_shared; // labelAfter cells by (row, cell)
};

// An editable combo box with these items that adds nothing typed to them, showing `text`.
QComboBox *makeComboBox(const QString &objectName, const QStringList &items, const QString &text,
                        QWidget *parent = nullptr);
// Shows the text in an editable combo box, from its beginning; the matching item becomes current.
void setComboText(QComboBox *combo, const QString &text);

// A label, right-aligned at (row, cell) of the grid, with the box beside it over `span` cells;
// the label is the box's buddy and names it for assistive tools.
QLabel *addLabelled(QGridLayout *grid, int row, int cell, const QString &caption, QWidget *box, int span = 1);

// A panel's heading, its caption bold and a quarter larger, with the note on the record in the
// boxes beside it, where a whole line is free.
QHBoxLayout *headingRow(const QString &caption, QWidget *note, QWidget *parent);

// Gives a check box its object name and its caption as accessible name.
void nameCheckBox(QCheckBox *check, const QString &objectName);

} // namespace ui
