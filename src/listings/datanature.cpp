/*
 * Converts a listing's nature between enum value, stored code and shown name, and does the same
 * for the choices of the exchange dialogs. The codes and names come from the schema's house table,
 * and a DataNature is simply an index into that list, so the enum and the schema must keep the
 * same order.
 */
#include "listings/datanature.h"

#include "data/schema.h"

namespace listings {

namespace {

// The codes and names of the catalogue's 数据性质: "0", "1", "2", in the order of DataNature.
const QList<data::schema::Code> &natures()
{
    // Looked up once, on the first call. The column pointer is dereferenced unchecked, so the
    // schema must define this column.
    static const QList<data::schema::Code> codes = data::schema::table(QStringLiteral("house")).column(QStringLiteral("数据性质"))->codes;
    return codes;
}

} // namespace

QString natureCode(DataNature nature)
{
    return natures().at(int(nature)).code;
}

QString natureName(DataNature nature)
{
    return natures().at(int(nature)).name;
}

std::optional<DataNature> natureFromCode(const QString &code)
{
    // The index found is cast straight to the enum, so the schema may not list more codes than
    // DataNature has values.
    for (qsizetype i = 0; i < natures().size(); ++i)
        if (code == natures()[i].code)
            return DataNature(i);
    return std::nullopt;
}

std::optional<DataNature> natureFromName(const QString &name)
{
    for (qsizetype i = 0; i < natures().size(); ++i)
        if (name == natures()[i].name)
            return DataNature(i);
    return std::nullopt;
}

QStringList natureNames()
{
    // Not the enum's order: Detailed comes first here but has the value 1, so a position in this
    // list must not be cast to DataNature.
    return {natureName(DataNature::Detailed), natureName(DataNature::NonDetailed), natureName(DataNature::Shared)};
}

QString natureCodesText()
{
    QStringList parts;
    for (const data::schema::Code &c : natures())
        parts << QStringLiteral("%1（%2）").arg(c.code, c.name);
    return parts.join(u'、');
}

bool isLocationOrContact(int column)
{
    // Both ranges include their ends: 13 and 19 are false, 14 and 18 true.
    return (column >= 2 && column <= 4) || (column >= 14 && column <= 18);
}

std::optional<DataNature> natureOf(NatureChoice choice)
{
    // The two enums number their values differently (NonDetailed is 2 as a choice but 0 as a
    // nature), so a cast would give the wrong one.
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
    // Positions must match NatureChoice, which holds as long as natureNames() keeps its order.
    return QStringList{QStringLiteral("全部数据")} + natureNames();
}

} // namespace listings
