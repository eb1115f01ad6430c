#pragma once
// Toutform: the export dialog "文件导出".

#include <QDialog>

namespace data {
class TDataModule2;
}

namespace listings {

class Toutform : public QDialog {
    Q_OBJECT
public:
    explicit Toutform(data::TDataModule2 *module, QWidget *parent = nullptr);

private:
    data::TDataModule2 *m_module;
};

} // namespace listings
