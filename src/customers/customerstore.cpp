/*
 * Turns the texts of the customer boxes into typed values and writes them to a row of the customer
 * table. Adding and modifying both run the whole check first, so a refused text throws before a
 * row is opened for change; only then does append or editKey prepare the row that store fills and
 * posts. The same box list drives checking and reading back, so both cover the same columns. The
 * data set's current row is the state that links these steps.
 */
#include "customers/customerstore.h"

#include "common/dataerror.h"
#include "common/gb18030.h"
#include "common/textforms.h"
#include "customers/customerboxes.h"
#include "data/conflicterror.h"
#include "data/dataset.h"

#include <cmath>

namespace customers {

using namespace Qt::Literals::StringLiterals;
using common::DataError;
using common::text::quoted;

namespace {

const QString kKey = u"编号"_s;

// The name a message gives a box: its column.
QVariant checked(const CustomerBox &box, const QString &rawText)
{
    // Only Edit and Combo texts are trimmed, so blanks typed there count as empty; a Choice text
    // has to equal one of its items exactly.
    const QString text = box.kind == BoxKind::Edit || box.kind == BoxKind::Combo ? rawText.trimmed() : rawText;
    if (text.isEmpty()) {
        if (box.required)
            throw DataError(u"请填写%1"_s.arg(box.column));
        // An invalid QVariant means "no value": checkRange skips it, yet store still passes it to
        // setValue.
        return {};
    }
    if (box.kind == BoxKind::Choice && !box.items.contains(text))
        throw DataError(u"%1应为%2之一，而不是%3"_s.arg(box.column, box.items.join(u'、'), quoted(text)));
    if (box.kind == BoxKind::Date) {
        const auto date = common::text::toDate(text);
        if (!date)
            throw DataError(u"%1%2不是有效的日期"_s.arg(box.column, quoted(text)));
        return *date;
    }
    switch (box.keys) {
    case BoxKeys::Digits: {
        const auto n = common::text::toInteger(text);
        const bool rooms = box.column == u"房型室";
        // "-2" passes for a storey but is refused for 房型室, whose range starts at 0.
        const qint64 low = rooms ? 0 : -9, high = rooms ? 99 : 999;
        if (!n || *n < low || *n > high)
            throw DataError(u"%1应为 %2 到 %3 之间的整数，而不是%4"_s.arg(box.column).arg(low).arg(high).arg(quoted(text)));
        return *n;
    }
    case BoxKeys::Decimal: {
        const auto n = common::text::toFloat(text);
        // NaN is not below 0, so the isfinite test is what stops it, along with infinity.
        if (!n || *n < 0 || !std::isfinite(*n))
            throw DataError(u"%1应为不小于 0 的数，而不是%2"_s.arg(box.column, quoted(text)));
        if (const QString refused = common::text::floatRefusal(text, *n, box.column); !refused.isEmpty())
            throw DataError(refused);
        return *n;
    }
    case BoxKeys::Any:
        break;
    }
    // The limit counts encoded bytes, not characters: with maxBytes 10, five two-byte characters
    // fit and a sixth is refused. A maxBytes of 0 means no limit.
    const int bytes = common::gb18030::encodedLength(text);
    if (bytes < 0) // a lone surrogate, which is no character
        throw DataError(u"%1%2含有 GBK 编码以外的字符，无法保存"_s.arg(box.column, quoted(text)));
    if (box.maxBytes > 0 && bytes > box.maxBytes)
        throw DataError(u"%1最多 %2 个字节（一个汉字两个字节，生僻字可能四个字节），%3有 %4 个字节"_s
                            .arg(box.column).arg(box.maxBytes).arg(quoted(text)).arg(bytes));
    return text;
}

void checkRange(const QHash<QString, QVariant> &values, const QString &from, const QString &to)
{
    // A range with one end empty is open and passes; equal ends, such as 80 to 80, pass too.
    const QVariant low = values.value(from), high = values.value(to);
    if (low.isValid() && high.isValid() && low.toDouble() > high.toDouble())
        throw DataError(u"%1（%2）不能大于%3（%4）"_s.arg(from, low.toString(), to, high.toString()));
}

// Writes the values into the row being appended or edited and posts it; a failure cancels it.
void store(data::DataSet &customers, const QHash<QString, QVariant> &values)
{
    try {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            customers.setValue(it.key(), it.value());
        customers.post();
    } catch (const DataError &) {
        // Cancelling drops the half-filled row; the bare throw then hands the caller the exception
        // with its own type intact.
        customers.cancel();
        throw;
    }
}

} // namespace

QHash<QString, QVariant> checkCustomer(const CustomerTexts &texts)
{
    QHash<QString, QVariant> values;
    // Each box gets an entry, even a null one, so a modification writes all box columns and not
    // just the changed ones. The first refused box ends the check.
    for (const CustomerBox &box : customerBoxes())
        values.insert(box.column, checked(box, texts.value(box.column)));
    checkRange(values, u"面积下限"_s, u"面积上限"_s);
    checkRange(values, u"价格下限"_s, u"价格上限"_s);
    checkRange(values, u"层次下限"_s, u"层次上限"_s);
    return values;
}

CustomerTexts customerTexts(const data::DataSet &customers)
{
    CustomerTexts texts;
    const bool hasRow = customers.isOpen() && customers.position() >= 0;
    for (const CustomerBox &box : customerBoxes())
        texts.insert(box.column, hasRow ? customers.text(box.column) : QString());
    return texts;
}

qint64 addCustomer(data::DataSet &customers, const CustomerTexts &texts)
{
    const QHash<QString, QVariant> values = checkCustomer(texts);
    customers.append();
    store(customers, values);
    // Read after the post, while the new row is still the current one.
    return customers.integer(kKey);
}

void modifyCustomer(data::DataSet &customers, qint64 number, const CustomerTexts &texts, qint64 loadedVersion)
{
    const QHash<QString, QVariant> values = checkCustomer(texts);
    // The customer of that number as the database holds it, wherever the rows read before stand.
    if (!customers.editKey(number, loadedVersion))
        throw data::ConflictError::deletedRow(customers.connectionName(), customers.tableSchema()->name, QString::number(number));
    store(customers, values);
}

void removeCustomer(data::DataSet &customers, qint64 number)
{
    // The lookup also makes the row current, which is the one remove() acts on.
    if (!customers.findKey(number))
        throw DataError(u"编号为 %1 的客户已被删除"_s.arg(number));
    customers.remove();
}

} // namespace customers
