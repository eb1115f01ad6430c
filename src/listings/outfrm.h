#pragma once
// Toutform: the export dialog "文件导出": which listings to write, and the file to write them to.

#include "listings/exchangedialog.h"

namespace listings {

class Toutform : public ExchangeDialog {
    Q_OBJECT
public:
    explicit Toutform(data::TDataModule2 *module, QWidget *parent = nullptr);

public Q_SLOTS:
    void Button1Click();
};

} // namespace listings
