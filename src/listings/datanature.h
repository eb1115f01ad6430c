#pragma once
// A listing's DataNature (column 数据性质): its codes "0", "1", "2", its names 非详细数据, 详细数据,
// 共享数据, the columns a non-detailed listing leaves out, and the exchange dialogs' choice of
// natures with "全部数据" in front.

#include <QString>
#include <QStringList>
#include <optional>

namespace listings {

enum class DataNature { NonDetailed, Detailed, Shared }; // the catalogue's codes "0", "1", "2"

// "0", "1" or "2".
QString natureCode(DataNature nature);
// "非详细数据", "详细数据" or "共享数据".
QString natureName(DataNature nature);
// The nature of a stored code or of a shown name; nothing for any other text, empty included.
std::optional<DataNature> natureFromCode(const QString &code);
std::optional<DataNature> natureFromName(const QString &name);
// The items of the entry panel's data type box, in its order: 详细数据, 非详细数据, 共享数据.
QStringList natureNames();
// "0（非详细数据）、1（详细数据）、2（共享数据）": the codes a file may hold, for messages.
QString natureCodesText();

// True for the columns a non-detailed listing leaves alone: location (地区, 地点, 位置) and
// contact (联系人, 联系电话, BP机, email, 提供者帐号), by listing column position.
bool isLocationOrContact(int column);

// The items of the export and import dialogs' radio groups, in their order (item index 0 to 3).
enum class NatureChoice { All, Detailed, NonDetailed, Shared };

// The nature a choice stands for; nothing for all listings.
std::optional<DataNature> natureOf(NatureChoice choice);
// The DataNature code of a choice: "1", "0", "2"; empty for all listings.
QString natureCode(NatureChoice choice);
// The captions of the choices in item order: "全部数据", then the three names.
QStringList natureChoiceNames();

} // namespace listings
