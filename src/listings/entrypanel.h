#pragma once
// The entry panel `inputpanel`: listings typed in, loaded back from the grid, changed, deleted
// and located by number; the export and import dialogs open from here.

#include <QWidget>

namespace data {
class TDataModule2;
}
namespace ui {
class DataSource;
}

namespace listings {

class EntryPanel : public QWidget {
    Q_OBJECT
public:
    EntryPanel(data::TDataModule2 *module, ui::DataSource *inputsource, QWidget *parent = nullptr);

    // The state at the workspace's creation: adding mode, today's date in the date picker.
    void startAdding();
    // `countlabel` := "当前记录总数为：" and the row count of `inputtable`.
    void refreshCount();

private:
    data::TDataModule2 *m_module;
    ui::DataSource *m_source;
};

} // namespace listings
