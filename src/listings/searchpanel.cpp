#include "listings/searchpanel.h"

namespace listings {

SearchPanel::SearchPanel(data::TDataModule2 *module, ui::DataSource *housesource1, QWidget *parent)
    : QWidget(parent), m_module(module), m_source(housesource1)
{
    setObjectName(QStringLiteral("searchpanel"));
}

void SearchPanel::applyOrdinaryUserLimits() {}

} // namespace listings
