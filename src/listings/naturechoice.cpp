/*
 * Builds a radio group from the nature choice names and gives a button its index as id, so the
 * checked id converts straight to a NatureChoice. The constructor selects the shared choice
 * through the same setter that callers use.
 */
#include "listings/naturechoice.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace listings {

NatureChoiceGroup::NatureChoiceGroup(const QString &caption, QWidget *parent) : QGroupBox(caption, parent)
{
    setObjectName(QStringLiteral("RadioGroup1"));
    m_items = new QButtonGroup(this);
    auto *items = new QVBoxLayout(this);
    const QStringList names = natureChoiceNames();
    // One mnemonic letter per name, in the same order, so the first item answers to Alt+A. A
    // further name would need a letter here, since the loop reads both by index.
    const QString keys = QStringLiteral("ADNS"); // 全部, 详细, 非详细, 共享
    for (int i = 0; i < names.size(); ++i) {
        auto *item = new QRadioButton(names[i] + QStringLiteral("(&%1)").arg(keys.at(i)), this);
        item->setObjectName(QStringLiteral("RadioGroup1Item%1").arg(i));
        item->setAccessibleName(names[i]);
        m_items->addButton(item, i);
        items->addWidget(item);
    }
    setItemIndex(int(NatureChoice::Shared));
}

int NatureChoiceGroup::itemIndex() const
{
    return m_items->checkedId();
}

void NatureChoiceGroup::setItemIndex(int index)
{
    if (QAbstractButton *item = m_items->button(index))
        item->setChecked(true);
}

void NatureChoiceGroup::focusChosen()
{
    if (QAbstractButton *item = m_items->checkedButton())
        item->setFocus();
}

} // namespace listings
