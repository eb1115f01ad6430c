#include "ui/dbcontrols.h"

#include "data/dataset.h"
#include "ui/datasource.h"
#include "ui/messages.h"

#include <QHBoxLayout>
#include <QStyle>

namespace ui {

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
    if (!ds || m_column.isEmpty() || ds->columnIndex(m_column) < 0)
        return {};
    try {
        return ds->text(m_column);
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
