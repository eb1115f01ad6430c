/*
 * Turns a DataNature into its stored code or shown name and back, with kNatures as the one table
 * behind both directions. Going out, rowOf picks a row by the enum's value; coming back, the rows
 * are scanned for an exact match. A dialog's choice goes through natureOf first and then uses the
 * same table.
 */
#include "listings/datanature.h"

namespace listings {

namespace {

struct NatureRow {
    DataNature nature;
    const char16_t *code;
    const char16_t *name;
};

// By code.
constexpr NatureRow kNatures[] = {
    {DataNature::NonDetailed, u"0", u"非详细数据"},
    {DataNature::Detailed, u"1", u"详细数据"},
    {DataNature::Shared, u"2", u"共享数据"},
};

const NatureRow &rowOf(DataNature nature)
{
    // The enum value is the index, so the rows must stay in the order the enum declares: Detailed
    // is 1 and picks the second row.
    return kNatures[int(nature)];
}

} // namespace

QString natureCode(DataNature nature)
{
    return QString::fromUtf16(rowOf(nature).code);
}

QString natureName(DataNature nature)
{
    return QString::fromUtf16(rowOf(nature).name);
}

std::optional<DataNature> natureFromCode(const QString &code)
{
    // The whole text must match: "1" gives Detailed, "01" gives nothing.
    for (const NatureRow &row : kNatures)
        if (code == QStringView(row.code))
            return row.nature;
    return std::nullopt;
}

std::optional<DataNature> natureFromName(const QString &name)
{
    for (const NatureRow &row : kNatures)
        if (name == QStringView(row.name))
            return row.nature;
    return std::nullopt;
}

QStringList natureNames()
{
    // This is not code order: item 0 is 详细数据, whose code is "1".
    return {natureName(DataNature::Detailed), natureName(DataNature::NonDetailed), natureName(DataNature::Shared)};
}

QString natureCodesText()
{
    QStringList parts;
    for (const NatureRow &row : kNatures)
        parts << QStringLiteral("%1（%2）").arg(QString::fromUtf16(row.code), QString::fromUtf16(row.name));
    return parts.join(u'、');
}

bool isLocationOrContact(int column)
{
    // 备注 (13) and 朝向 (19), on either side of the contact columns, stay outside.
    return (column >= 2 && column <= 4) || (column >= 14 && column <= 18);
}

std::optional<DataNature> natureOf(NatureChoice choice)
{
    switch (choice) {
    case NatureChoice::All: return std::nullopt;
    case NatureChoice::Detailed: return DataNature::Detailed;
    case NatureChoice::NonDetailed: return DataNature::NonDetailed;
    case NatureChoice::Shared: return DataNature::Shared;
    }
    return std::nullopt;
}

QString natureCode(NatureChoice choice)
{
    const std::optional<DataNature> nature = natureOf(choice);
    return nature ? natureCode(*nature) : QString();
}

QStringList natureChoiceNames()
{
    // Putting one caption before natureNames() matches the order of NatureChoice, so an item's
    // index converts to its choice.
    return QStringList{QStringLiteral("全部数据")} + natureNames();
}

} // namespace listings
