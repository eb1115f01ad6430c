#pragma once
// Tinputform: the import dialog "文件导入": the file to read, and as what its listings are stored.

#include "listings/exchangedialog.h"

class QLabel;

namespace listings {

class Tinputform : public ExchangeDialog {
    Q_OBJECT
public:
    explicit Tinputform(data::TDataModule2 *module, QWidget *parent = nullptr);

    QLabel *Label1; // the last line read that held a ','

public Q_SLOTS:
    void Button1Click();
};

} // namespace listings
