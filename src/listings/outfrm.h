#pragma once
// Toutform: the export dialog "文件导出": which listings to write, and the file to write them to.

#include "listings/naturechoice.h"

#include <QDialog>
#include <functional>

class QPushButton;

namespace data {
class TDataModule2;
}

namespace listings {

class Toutform : public QDialog {
    Q_OBJECT
public:
    explicit Toutform(data::TDataModule2 *module, QWidget *parent = nullptr);

    NatureChoiceGroup *RadioGroup1;
    QPushButton *Button1;

    // Asks for the file to write; empty when the operator cancels. The save dialog by default.
    std::function<QString()> chooseFile;

public Q_SLOTS:
    void Button1Click();

private:
    data::TDataModule2 *m_module;
    bool m_busy = false;
};

} // namespace listings
