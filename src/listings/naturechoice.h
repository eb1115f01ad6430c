#pragma once
// The radio group of the export and import dialogs: "全部数据", "详细数据", "非详细数据", "共享数据",
// the last one chosen at first. Its buttons are named RadioGroup1Item0 to RadioGroup1Item3.

#include "listings/datanature.h"

#include <QGroupBox>

class QButtonGroup;

namespace listings {

class NatureChoiceGroup : public QGroupBox {
    Q_OBJECT
public:
    NatureChoiceGroup(const QString &caption, QWidget *parent = nullptr);

    // The chosen item: 0 "全部数据" to 3 "共享数据".
    int itemIndex() const;
    void setItemIndex(int index);
    NatureChoice choice() const { return static_cast<NatureChoice>(itemIndex()); }
    void focusChosen();

private:
    QButtonGroup *m_items;
};

} // namespace listings
