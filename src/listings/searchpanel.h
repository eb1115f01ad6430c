#pragma once
// The search panel `searchpanel`: quick searches for sale and for rent among the agency's own
// listings, "更多..." among shared ones, and the result browsed one listing at a time.

#include <QWidget>

namespace data {
class TDataModule2;
}
namespace ui {
class DataSource;
}

namespace listings {

class SearchPanel : public QWidget {
    Q_OBJECT
public:
    SearchPanel(data::TDataModule2 *module, ui::DataSource *housesource1, QWidget *parent = nullptr);

    // The ordinary user's limits: the location, contact and DataNature boxes are disabled,
    // greyed and unbound, so they show nothing whatever row is current.
    void applyOrdinaryUserLimits();

private:
    data::TDataModule2 *m_module;
    ui::DataSource *m_source;
};

} // namespace listings
