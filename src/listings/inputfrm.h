#pragma once
// Tinputform: the import dialog "文件导入".

#include <QDialog>

namespace data {
class TDataModule2;
}

namespace listings {

class Tinputform : public QDialog {
    Q_OBJECT
public:
    explicit Tinputform(data::TDataModule2 *module, QWidget *parent = nullptr);

private:
    data::TDataModule2 *m_module;
};

} // namespace listings
