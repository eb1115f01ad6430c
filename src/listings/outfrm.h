#pragma once
// Toutform: the export dialog "文件导出": which listings to write, and the file to write them to.

#include <QDialog>
#include <functional>

class QButtonGroup;
class QGroupBox;
class QPushButton;

namespace data {
class TDataModule2;
}

namespace listings {

class Toutform : public QDialog {
    Q_OBJECT
public:
    explicit Toutform(data::TDataModule2 *module, QWidget *parent = nullptr);

    QGroupBox *RadioGroup1;
    QPushButton *Button1;

    // The chosen item of RadioGroup1: 0 "全部数据" to 3 "共享数据".
    int itemIndex() const;
    void setItemIndex(int index);

    // Asks for the file to write; empty when the operator cancels. The save dialog by default.
    std::function<QString()> chooseFile;

public Q_SLOTS:
    void Button1Click();

private:
    data::TDataModule2 *m_module;
    QButtonGroup *m_items;
    bool m_busy = false;
};

} // namespace listings
