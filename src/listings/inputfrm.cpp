#include "listings/inputfrm.h"

namespace listings {

Tinputform::Tinputform(data::TDataModule2 *module, QWidget *parent) : QDialog(parent), m_module(module)
{
    setObjectName(QStringLiteral("inputform"));
    setWindowTitle(QStringLiteral("文件导入"));
}

} // namespace listings
