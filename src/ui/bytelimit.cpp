#include "ui/bytelimit.h"

#include "common/gb18030.h"

#include <QLineEdit>
#include <QValidator>

namespace ui {

namespace {

class ByteLimit : public QValidator {
public:
    ByteLimit(QLineEdit *edit, int maxBytes) : QValidator(edit), m_max(maxBytes), m_previous(edit->text())
    {
        connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) { m_previous = text; });
    }

    void setSuspended(bool suspended) { m_suspended = suspended; }

    State validate(QString &input, int &pos) const override
    {
        const int bytes = common::gb18030::byteLength(input);
        if (m_suspended || bytes <= m_max || bytes <= common::gb18030::byteLength(m_previous))
            return Acceptable;
        // Keep what was there and as much of the new part as fits: the unchanged head and tail
        // are found by comparing with the text before the change, never splitting a pair.
        const QString &old = m_previous;
        qsizetype head = 0;
        while (head < input.size() && head < old.size() && input.at(head) == old.at(head))
            ++head;
        if (head > 0 && input.at(head - 1).isHighSurrogate())
            --head;
        qsizetype tail = 0;
        while (tail < input.size() - head && tail < old.size() - head
               && input.at(input.size() - 1 - tail) == old.at(old.size() - 1 - tail))
            ++tail;
        if (tail > 0 && input.at(input.size() - tail).isLowSurrogate())
            --tail;
        const QString before = input.left(head);
        const QString after = input.right(tail);
        const int room = m_max - common::gb18030::byteLength(before) - common::gb18030::byteLength(after);
        const QString added = room > 0 ? common::gb18030::cut(input.mid(head, input.size() - head - tail), room) : QString();
        input = before + added + after;
        pos = int(before.size() + added.size());
        return Acceptable;
    }

private:
    int m_max;
    QString m_previous;
    bool m_suspended = false;
};

} // namespace

void limitBytes(QLineEdit *edit, int maxBytes)
{
    if (maxBytes > 0)
        edit->setValidator(new ByteLimit(edit, maxBytes));
}

void setTextWhole(QLineEdit *edit, const QString &text, bool cursorAtStart)
{
    // The edit runs its validator on setText too, which would cut a wide stored value.
    auto *limit = const_cast<ByteLimit *>(dynamic_cast<const ByteLimit *>(edit->validator()));
    if (limit)
        limit->setSuspended(true);
    edit->setText(text);
    if (cursorAtStart)
        edit->setCursorPosition(0);
    if (limit)
        limit->setSuspended(false);
}

} // namespace ui
