#include "ui/dbcontrols.h"

#include "data/dataset.h"
#include "ui/datagrid.h"
#include "ui/datasource.h"
#include "ui/messages.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <optional>

namespace ui {

namespace {

bool isSeparator(QChar c)
{
    return c == u'/' || c == u'-' || c == u'.';
}

// A part (0 year, 1 month, 2 day) is complete when no further digit could belong to it: four
// digits of a year, a month from 2 or two digits, a day from 4 or two digits. The picker's own
// typing moves to the next part at the same points.
bool complete(int part, const QString &digits)
{
    switch (part) {
    case 0: return digits.size() >= 4;
    case 1: return digits.size() >= 2 || digits.at(0) >= u'2';
    default: return digits.size() >= 2 || digits.at(0) >= u'4';
    }
}

// A whole date typed out: a four-digit year and two more parts ("2025/5/9"), or eight digits.
bool wholeDate(const QString &typed)
{
    static const QRegularExpression whole(QStringLiteral("^(\\d{4}/\\d{1,2}/\\d{1,2}|\\d{8})$"));
    return whole.match(typed).hasMatch();
}

// The date that `typed` means when typing began in part `start` of `before`: the parts before
// `start` and after the last typed part stay as they were; a whole date is that date wherever
// typing began. Nothing when it is no date.
std::optional<QDate> typedDate(const QString &typed, int start, const QDate &before)
{
    if (wholeDate(typed))
        start = 0;
    int value[3] = {before.year(), before.month(), before.day()};
    int part = start;
    QString digits;
    bool stepped = false; // the last digit completed its part
    auto store = [&] {
        value[part++] = digits.toInt();
        digits.clear();
    };
    for (QChar c : typed) {
        if (c.isDigit() && c.unicode() < 128) {
            if (part > 2)
                return std::nullopt;
            digits += c;
            stepped = complete(part, digits);
            if (stepped)
                store();
        } else if (isSeparator(c)) {
            if (stepped) {
                stepped = false; // the part was already complete: the same step
                continue;
            }
            if (digits.isEmpty() || part > 2)
                return std::nullopt;
            store();
        } else {
            return std::nullopt;
        }
    }
    if (!digits.isEmpty())
        store();
    const QDate date(value[0], value[1], value[2]);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

const QString kDateTyping = QStringLiteral("dateTyping");

// Watches the keys typed into one picker; see typeDatesExactly.
class DateTyping : public QObject {
public:
    explicit DateTyping(QDateEdit *picker) : QObject(picker), m_picker(picker)
    {
        setObjectName(kDateTyping);
        picker->installEventFilter(this);
        if (QLineEdit *edit = picker->findChild<QLineEdit *>())
            edit->installEventFilter(this);
        connect(picker, &QDateEdit::dateChanged, this, [this] {
            if (!m_inKey)
                stop(); // set by the program, the calendar or the arrow keys
        });
    }

    bool accept()
    {
        if (!m_recording || m_typed.isEmpty())
            return true;
        const std::optional<QDate> date = typedDate(m_typed, m_start, m_before);
        const QString shown = m_raw;
        if (date && *date >= m_picker->minimumDate() && *date <= m_picker->maximumDate()) {
            if (m_picker->date() != *date)
                setDate(*date);
            m_before = *date;
            return true;
        }
        stop();
        m_picker->setDate(m_before);
        error(m_picker, QStringLiteral("“%1”不是有效的日期，请按“年/月/日”输入，例如 2004/3/7").arg(shown));
        m_picker->setFocus(Qt::OtherFocusReason);
        m_picker->setSelectedSection(QDateTimeEdit::YearSection);
        restart();
        return false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (watched == m_picker && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                restart();
            break;
        }
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (watched == m_picker && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                accept();
            break;
        }
        case QEvent::MouseButtonPress:
            restart(); // the operator puts the cursor into a part
            break;
        case QEvent::KeyPress:
            if (watched == m_picker && !m_inKey)
                return key(static_cast<QKeyEvent *>(event));
            break;
        default:
            break;
        }
        return false;
    }

private:
    void restart()
    {
        m_recording = true;
        m_typed.clear();
        m_raw.clear();
        m_before = m_picker->date();
        m_stepped = false;
    }
    void stop()
    {
        m_recording = false;
        m_typed.clear();
        m_raw.clear();
    }
    void setDate(const QDate &date)
    {
        const bool inKey = m_inKey;
        m_inKey = true;
        m_picker->setDate(date);
        m_inKey = inKey;
    }

    // The part (0 year, 1 month, 2 day) that holds the text position.
    int partAt(const QString &text, int position) const
    {
        int part = 0;
        for (int i = 0; i < position && i < text.size(); ++i)
            part += isSeparator(text.at(i)) ? 1 : 0;
        return std::min(part, std::max(0, m_picker->sectionCount() - 1));
    }

    // Typing begins: in the part the cursor is in, or where a selection begins. A selection over
    // several parts (Ctrl+A, the mouse, Shift with the cursor keys) shrinks to its first part, so
    // the picker types into that part as the operator sees it.
    void begin()
    {
        m_start = std::max(0, m_picker->currentSectionIndex());
        m_before = m_picker->date();
        QLineEdit *edit = m_picker->findChild<QLineEdit *>();
        const bool blank = !m_picker->specialValueText().isEmpty() && m_picker->date() == m_picker->minimumDate();
        if (!edit || !edit->hasSelectedText() || blank)
            return;
        m_start = partAt(edit->text(), int(edit->selectionStart()));
        m_picker->setCurrentSectionIndex(m_start);
        m_picker->setSelectedSection(m_picker->sectionAt(m_start));
    }

    // Returns true when the key is consumed here.
    bool key(QKeyEvent *e)
    {
        const QString text = e->text();
        const bool printable = !text.isEmpty() && text.at(0).unicode() >= 32
                               && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (!printable) {
            switch (e->key()) {
            case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Tab: case Qt::Key_Backtab:
            case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta: case Qt::Key_AltGr:
                break;
            case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Home: case Qt::Key_End:
                restart(); // the cursor moves or selects: typing begins afresh where it ends
                break;
            default:
                if (e->matches(QKeySequence::SelectAll))
                    restart();
                else
                    stop(); // Backspace, Up and Down, paste: the picker's own editing
                break;
            }
            return false;
        }
        if (!m_recording)
            return false;
        if (m_typed.isEmpty())
            begin();
        m_raw += text;
        const QChar c = text.at(0);
        if (text.size() == 1 && isSeparator(c) && m_stepped) {
            m_typed += u'/';
            m_stepped = false;
            return true; // the picker has already moved on
        }
        m_typed += text.size() == 1 && isSeparator(c) ? QString(u'/') : text;
        const int section = m_picker->currentSectionIndex();
        m_inKey = true;
        QCoreApplication::sendEvent(m_picker, e); // the picker's own typing, then see where it went
        m_inKey = false;
        m_stepped = c.isDigit() && m_picker->currentSectionIndex() > section;
        return true;
    }

    QDateEdit *m_picker;
    bool m_recording = false;
    bool m_inKey = false;
    bool m_stepped = false; // the last digit moved the cursor to the next part
    int m_start = 0;        // the part typing began in
    QString m_typed;        // digits and '/' for each separator
    QString m_raw;          // as typed, for the message
    QDate m_before;
};

} // namespace

static DateTyping *typingOf(QDateEdit *picker)
{
    return dynamic_cast<DateTyping *>(picker->findChild<QObject *>(kDateTyping, Qt::FindDirectChildrenOnly));
}

void typeDatesExactly(QDateEdit *picker)
{
    if (!typingOf(picker))
        new DateTyping(picker);
}

bool acceptTypedDate(QDateEdit *picker)
{
    DateTyping *typing = typingOf(picker);
    return !typing || typing->accept();
}

ColumnBinding::ColumnBinding(QObject *parent) : QObject(parent) {}

void ColumnBinding::bind(DataSource *source, const QString &column)
{
    disconnect(m_conn);
    m_source = source;
    m_column = column;
    if (source)
        m_conn = connect(source, &DataSource::dataChanged, this, &ColumnBinding::changed);
    Q_EMIT changed();
}

static const data::DataSet *readable(const QPointer<DataSource> &source)
{
    if (!source || !source->dataSet())
        return nullptr;
    const data::DataSet *ds = source->dataSet();
    if (!ds->isOpen() || (ds->isEmpty() && ds->state() == data::DataSet::State::Browse))
        return nullptr;
    return ds;
}

QString ColumnBinding::text() const
{
    const data::DataSet *ds = readable(m_source);
    const int column = ds && !m_column.isEmpty() ? ds->columnIndex(m_column) : -1;
    if (column < 0)
        return {};
    try {
        return shownText(ds->column(column), ds->text(column)); // as the grids show it
    } catch (const common::DataError &) {
        return {};
    }
}

bool ColumnBinding::flag() const
{
    const data::DataSet *ds = readable(m_source);
    if (!ds || m_column.isEmpty() || ds->columnIndex(m_column) < 0)
        return false;
    try {
        return ds->boolean(m_column);
    } catch (const common::DataError &) {
        return false;
    }
}

DBEdit::DBEdit(QWidget *parent) : QLineEdit(parent), m_binding(new ColumnBinding(this))
{
    setReadOnly(true);
    connect(m_binding, &ColumnBinding::changed, this, [this] {
        setText(m_binding->text());
        setCursorPosition(0);
    });
}

DBCheckBox::DBCheckBox(const QString &caption, QWidget *parent) : QCheckBox(caption, parent), m_binding(new ColumnBinding(this))
{
    connect(m_binding, &ColumnBinding::changed, this, [this] { setChecked(m_binding->flag()); });
}

DBText::DBText(QWidget *parent) : QLabel(parent), m_binding(new ColumnBinding(this))
{
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(m_binding, &ColumnBinding::changed, this, [this] { setText(m_binding->text()); });
}

DBNavigator::DBNavigator(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    const QStyle::StandardPixmap icons[4] = {QStyle::SP_MediaSkipBackward, QStyle::SP_MediaSeekBackward,
                                             QStyle::SP_MediaSeekForward, QStyle::SP_MediaSkipForward};
    const char *names[4] = {"First", "Prior", "Next", "Last"};
    for (int i = 0; i < 4; ++i) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(names[i]));
        b->setIcon(style()->standardIcon(icons[i]));
        b->setAutoRaise(false);
        b->setFocusPolicy(Qt::TabFocus);
        layout->addWidget(b);
        m_buttons[i] = b;
        connect(b, &QToolButton::clicked, this, [this, i] { press(Button(i)); });
    }
    setHints({QStringLiteral("第一条记录"), QStringLiteral("前一条记录"), QStringLiteral("下一条记录"), QStringLiteral("最后")});
    updateButtons();
}

void DBNavigator::setPageKeysScope(QWidget *scope)
{
    if (m_scope)
        m_scope->removeEventFilter(this);
    m_scope = scope;
    if (scope)
        scope->installEventFilter(this);
}

bool DBNavigator::eventFilter(QObject *watched, QEvent *event)
{
    // A key the focused control left unused comes up to the scope.
    if (watched == m_scope && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() == Qt::NoModifier && (key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown)) {
            QToolButton *b = m_buttons[key->key() == Qt::Key_PageUp ? Prior : Next];
            if (b->isEnabled())
                b->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DBNavigator::setHints(const QStringList &hints)
{
    for (int i = 0; i < 4 && i < hints.size(); ++i) {
        m_buttons[i]->setToolTip(hints[i]);
        m_buttons[i]->setAccessibleName(hints[i]);
    }
}

void DBNavigator::setDataSource(DataSource *source)
{
    disconnect(m_reset);
    disconnect(m_changed);
    m_source = source;
    if (source) {
        m_reset = connect(source, &DataSource::reset, this, &DBNavigator::updateButtons);
        m_changed = connect(source, &DataSource::dataChanged, this, &DBNavigator::updateButtons);
    }
    updateButtons();
}

void DBNavigator::press(Button b)
{
    data::DataSet *ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->isOpen())
        return;
    guarded(this, [&] {
        switch (b) {
        case First: ds->first(); break;
        case Prior: ds->prior(); break;
        case Next: ds->next(); break;
        case Last: ds->last(); break;
        }
        updateButtons();
        Q_EMIT clicked(b);
    });
}

void DBNavigator::updateButtons()
{
    const data::DataSet *ds = m_source ? m_source->dataSet() : nullptr;
    const bool active = ds && ds->isOpen() && !ds->isEmpty();
    const bool atFirst = !active || ds->atFirst();
    const bool atLast = !active || ds->atLast();
    m_buttons[First]->setEnabled(!atFirst);
    m_buttons[Prior]->setEnabled(!atFirst);
    m_buttons[Next]->setEnabled(!atLast);
    m_buttons[Last]->setEnabled(!atLast);
}

} // namespace ui
