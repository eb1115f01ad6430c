#pragma once
// Thouseform: the listing workspace, the one child window of the main window. A tool bar and
// eight panels, of which exactly one is shown: search, entry, print, statistics, deals, the two
// article libraries and the customers. It composes the panels of the feature folders; they meet only through
// the data module's shared data sets.

#include <QMainWindow>
#include <array>

class QAction;
class QIcon;
class QStackedWidget;
class QToolBar;
class QToolButton;

namespace data {
class DataSet;
class TDataModule2;
} // namespace data

namespace ui {
class DataSource;
}

namespace listings {
class EntryPanel;
class SearchPanel;
} // namespace listings

namespace deals {
class StatisticsPanel;
}

namespace reports {
class PrintPanel;
}

namespace customers {
class CustomerPanel;
}

namespace workspace {

enum class Panel { Search, Entry, Print, Statistics, Deals, Knowledge, Regulations, Customers };

class Thouseform : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char *connectionName = "csfg";

    // Creation: opens the workspace's own data sets on "csfg" and applies the limits of this
    // program's operator (ui/operatorrole.h). DataError when the store fails.
    explicit Thouseform(data::TDataModule2 *module, QWidget *parent = nullptr);
    ~Thouseform() override;

    // Shows exactly one panel, filling the area under the tool bar, with the focus in its first box.
    void showPanel(Panel panel);
    Panel currentPanel() const;
    // The panel itself (`searchpanel`, `inputpanel`, `printpanel`, `planpanel`, `successpanel`,
    // `cs`, `fg`, `customerpanel`), for finding its controls by name.
    QWidget *panel(Panel panel) const;
    listings::EntryPanel *entryPanel() const { return m_entryPanel; }
    reports::PrintPanel *printPanel() const { return m_printPanel; }
    // The tool bar's command for a panel ("查询(&1)" … "客源(&8)"), which its button shows; disabled
    // for a panel this operator may not open.
    QAction *panelCommand(Panel panel) const;

    // Each time the workspace becomes the active child window: refreshes the entry count label.
    void FormActivate();
    // Rebuilds the statistics chart.
    void changedbchar();

    bool ordinaryUser() const { return m_ordinaryUser; }

Q_SIGNALS:
    // A tool bar command asks for the main window's menu handler of the same panel.
    void menuRequested(workspace::Panel panel);

private:
    ui::DataSource *addSource(const char *name, data::DataSet *dataSet);
    void addPanelCommand(const char *buttonName, const QString &caption, const QIcon &icon, Panel panel);
    void addPanel(QWidget *panel);
    void applyOperatorLimits();
    void printDealContract(qint64 dealNumber);
    // "匹配客户" for a listing: the customer chosen in the dialog becomes current on the customer panel.
    void matchCustomers(qint64 listing);

    data::TDataModule2 *m_module;
    QToolBar *m_toolBar;        // mdiToolBar, ToolButton1 to ToolButton9
    QStackedWidget *m_panels;   // one page per Panel, in its order
    listings::SearchPanel *m_searchPanel;
    std::array<QAction *, 8> m_panelCommands{}; // by Panel
    listings::EntryPanel *m_entryPanel;
    reports::PrintPanel *m_printPanel;
    deals::StatisticsPanel *m_statisticsPanel;
    customers::CustomerPanel *m_customerPanel;
    bool m_ordinaryUser = false;
};

} // namespace workspace
