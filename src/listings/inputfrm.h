#pragma once
// Tinputform: the import dialog "文件导入": the file to read, and as what its listings are stored.

#include <QDialog>
#include <functional>

class QButtonGroup;
class QGroupBox;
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

    QGroupBox *RadioGroup1;
    QPushButton *Button1;
    QLabel *Label1; // the last line read that held a ','

    // The chosen item of RadioGroup1: 0 "全部数据" to 3 "共享数据".
    int itemIndex() const;
    void setItemIndex(int index);

    // Asks for the file to read; empty when the operator cancels. The open dialog by default.
    std::function<QString()> chooseFile;

public Q_SLOTS:
    void Button1Click();

private:
    data::TDataModule2 *m_module;
    QButtonGroup *m_items;
    bool m_busy = false;
};

} // namespace listings
