#include "articles/articlepanel.h"

namespace articles {

ArticlePanel::Names ArticlePanel::knowledgeNames()
{
    return {QStringLiteral("cs"), QStringLiteral("ComboBox13"), QStringLiteral("Edit10"), QStringLiteral("csdata1"),
            QStringLiteral("SpeedButton7"), QStringLiteral("DBGrid6"), QStringLiteral("csedit1"), QStringLiteral("csedit2"),
            QStringLiteral("csdate2"), QStringLiteral("csmemo"), QStringLiteral("DBNavigator2"), QStringLiteral("Button9"),
            QStringLiteral("Button10")};
}

ArticlePanel::Names ArticlePanel::regulationNames()
{
    return {QStringLiteral("fg"), QStringLiteral("ComboBox14"), QStringLiteral("Edit11"), QStringLiteral("DateTimePicker1"),
            QStringLiteral("SpeedButton8"), QStringLiteral("DBGrid7"), QStringLiteral("fgedit1"), QStringLiteral("fgedit2"),
            QStringLiteral("fgdate2"), QStringLiteral("fgmemo"), QStringLiteral("DBNavigator3"), QStringLiteral("Button11"),
            QStringLiteral("Button12")};
}

ArticlePanel::ArticlePanel(const Names &names, data::DataSet *table, ui::DataSource *source, QWidget *parent)
    : QWidget(parent), m_names(names), m_table(table), m_source(source)
{
    setObjectName(names.panel);
}

} // namespace articles
