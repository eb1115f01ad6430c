#pragma once
// Thouseform: the listing workspace, the one child window of the main window. A tool bar and
// seven panels, of which exactly one is shown: search, entry, print, statistics, deals, and the
// two article libraries.

#include <QMainWindow>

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

namespace articles {
class ArticlePanel;
}

namespace listings {

class SearchPanel;
class EntryPanel;

enum class Panel { Search, Entry, Print, Statistics, Deals, Knowledge, Regulations };

class Thouseform : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char *connectionName = "csfg";

    // Creation: opens the workspace's own data sets on "csfg" and applies the current operator's
    // limits of this program's operator (ui/session.h). DataError when the store fails.
    explicit Thouseform(data::TDataModule2 *module, QWidget *parent = nullptr);
    ~Thouseform() override;

    // Shows exactly one panel, filling the area under the tool bar.
    void showPanel(Panel panel);
    Panel currentPanel() const;
    QWidget *panel(Panel panel) const;

    // Each time the workspace becomes the active child window: refreshes the entry count label.
    void FormActivate();
    // Rebuilds the statistics chart.
    void changedbchar();

    bool ordinaryUser() const { return m_ordinaryUser; }

    data::TDataModule2 *module;
    QToolBar *mdiToolBar;
    QToolButton *ToolButton1, *ToolButton2, *ToolButton3, *ToolButton4, *ToolButton5, *ToolButton7, *ToolButton8;
    QStackedWidget *panels;

    SearchPanel *searchpanel;
    EntryPanel *inputpanel;
    QWidget *printpanel;
    QWidget *planpanel;
    QWidget *successpanel;
    articles::ArticlePanel *cs;
    articles::ArticlePanel *fg;

    // The workspace's own data sets, on "csfg".
    data::DataSet *cstable;
    data::DataSet *fgtable;
    data::DataSet *planQuery;

    // Data sources over the shared data sets and the workspace's own.
    ui::DataSource *inputsource;
    ui::DataSource *housesource1;
    ui::DataSource *printsource;
    ui::DataSource *printdetailsource;
    ui::DataSource *bargainSource;
    ui::DataSource *bargain2source;
    ui::DataSource *csdatasource;
    ui::DataSource *fgdatasource;

Q_SIGNALS:
    // A tool button asks for the main window's menu handler of the same panel.
    void menuRequested(listings::Panel panel);

private:
    void FormCreate();
    QToolButton *addToolButton(const char *name, const QString &caption, const QIcon &icon, Panel panel);
    bool m_ordinaryUser = false;
};

} // namespace listings
