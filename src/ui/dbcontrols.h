#pragma once
// Views of one column of a data source's current row: edit box, check box and plain text, and
// the record navigator. Each can be bound to another source or column, or unbound (then it
// shows nothing).

#include "ui/datasource.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

namespace ui {

// Shared binding of a single-column view.
class ColumnBinding : public QObject {
    Q_OBJECT
public:
    explicit ColumnBinding(QObject *parent = nullptr);
    void bind(DataSource *source, const QString &column);
    void unbind() { bind(nullptr, QString()); }
    bool isBound() const { return m_source && !m_column.isEmpty(); }
    DataSource *source() const { return m_source; }
    const QString &column() const { return m_column; }
    // The display text of the column in the current row; empty when unbound, closed or empty.
    QString text() const;
    bool flag() const;

Q_SIGNALS:
    void changed();

private:
    QPointer<DataSource> m_source;
    QString m_column;
    QMetaObject::Connection m_conn;
};

class DBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DBEdit(QWidget *parent = nullptr);
    void bind(DataSource *source, const QString &column) { m_binding->bind(source, column); }
    void unbind() { m_binding->unbind(); }
    ColumnBinding *binding() const { return m_binding; }

private:
    ColumnBinding *m_binding;
};

class DBCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit DBCheckBox(const QString &caption, QWidget *parent = nullptr);
    void bind(DataSource *source, const QString &column) { m_binding->bind(source, column); }
    void unbind() { m_binding->unbind(); }
    ColumnBinding *binding() const { return m_binding; }

protected:
    // Shows the column; clicks and keys do not change it.
    void mousePressEvent(QMouseEvent *) override {}
    void mouseReleaseEvent(QMouseEvent *) override {}
    void keyPressEvent(QKeyEvent *) override {}

private:
    ColumnBinding *m_binding;
};

class DBText : public QLabel {
    Q_OBJECT
public:
    explicit DBText(QWidget *parent = nullptr);
    void bind(DataSource *source, const QString &column) { m_binding->bind(source, column); }
    void unbind() { m_binding->unbind(); }

private:
    ColumnBinding *m_binding;
};

// Typing a date into a date picker gives the date typed or is refused, never another date. The
// operator types year, month and day with separators ('/', '-' or '.': "2004/3/7") or as digits
// alone ("20040307"), from the part the cursor is in: a part that is complete ("2004", "3", "11")
// moves the cursor on by itself, and a separator typed right after that is taken as the same step
// rather than a move past the next part. A typed text that is no date ("2004/13/1", "2004/2/30")
// is refused when the picker is left: the date from before the typing comes back, an error says
// so and the cursor returns to the picker. A selection, however made (Ctrl+A, the mouse, Shift
// with the cursor keys), is typed over from the part where it begins; a whole date typed out
// ("2025/5/9", "20250509") is that date wherever the cursor was. Parts edited by the Up and Down
// keys, the mouse wheel, the calendar or after Backspace keep Qt's own behaviour.
void typeDatesExactly(QDateEdit *picker);
// Checks what was typed into the picker so far, as leaving it does: false when it was refused.
// For handlers that read the date while the cursor is still in the picker (Enter in a search box).
bool acceptTypedDate(QDateEdit *picker);

// First, prior, next and last over a data source. First and prior are disabled at the beginning,
// next and last at the end, all four while the data set is closed or empty.
class DBNavigator : public QWidget {
    Q_OBJECT
public:
    enum Button { First, Prior, Next, Last };
    explicit DBNavigator(QWidget *parent = nullptr);
    void setDataSource(DataSource *source);
    void setHints(const QStringList &hints);
    QToolButton *button(Button b) const { return m_buttons[b]; }
    // PageUp and PageDown anywhere in `scope` (the panel the navigator browses for) move to the
    // prior and the next record, as the buttons do, where the focused control has no use of its
    // own for them (a grid or a text of several lines keeps them).
    void setPageKeysScope(QWidget *scope);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    // After the navigator has moved the data set.
    void clicked(ui::DBNavigator::Button button);

private:
    void press(Button b);
    void updateButtons();
    QPointer<DataSource> m_source;
    QMetaObject::Connection m_reset, m_changed;
    QToolButton *m_buttons[4];
    QPointer<QWidget> m_scope;
};

} // namespace ui
