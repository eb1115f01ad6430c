#pragma once
// Tinputform: the import dialog "文件导入": the file to read, and as what its listings are stored.

#include "listings/naturechoice.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

namespace data {
class TDataModule2;
}

namespace listings {

class Tinputform : public QDialog {
    Q_OBJECT
public:
    explicit Tinputform(data::TDataModule2 *module, QWidget *parent = nullptr);

    NatureChoiceGroup *RadioGroup1;
    QPushButton *Button1;
    QLabel *Label1; // the last line read that held a ','

    // Asks for the file to read; empty when the operator cancels. The open dialog by default.
    std::function<QString()> chooseFile;

public Q_SLOTS:
    void Button1Click();

private:
    data::TDataModule2 *m_module;
    bool m_busy = false;
};

} // namespace listings
