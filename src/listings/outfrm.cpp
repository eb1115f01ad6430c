#include "listings/outfrm.h"

namespace listings {

Toutform::Toutform(data::TDataModule2 *module, QWidget *parent) : QDialog(parent), m_module(module)
{
    setObjectName(QStringLiteral("outform"));
    setWindowTitle(QStringLiteral("文件导出"));
}

} // namespace listings
