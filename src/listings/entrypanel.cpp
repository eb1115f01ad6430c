#include "listings/entrypanel.h"

namespace listings {

EntryPanel::EntryPanel(data::TDataModule2 *module, ui::DataSource *inputsource, QWidget *parent)
    : QWidget(parent), m_module(module), m_source(inputsource)
{
    setObjectName(QStringLiteral("inputpanel"));
}

void EntryPanel::startAdding() {}

void EntryPanel::refreshCount() {}

} // namespace listings
