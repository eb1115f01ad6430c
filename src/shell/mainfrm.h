#pragma once
// Tmainform: the application's frame "中介管理系统": the main menu, the status bar with the current
// operator and the clock, and the one child window, the listing workspace.

#include "workspace/housefrm.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QStatusBar;
class QTimer;

namespace data {
class DataSet;
class TDataModule2;
}

namespace shell {

class Tmainform : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char *connectionName = "house2";

    // Opens its connection and the table `user`, and sets the menus by this program's operator
    // (ui/operatorrole.h). DataError when the store fails.
    explicit Tmainform(QWidget *parent = nullptr);
    ~Tmainform() override;

    // The data module the workspace and the operator dialogs use; the program makes it after the
    // window and hands it over here.
    // The window tells the operator when the module found the database replaced and opened it again.
    void setDataModule(data::TDataModule2 *dataModule);

    // Shows the workspace (made on first use, reused later) with the panel of that menu item.
    void createchildhouseform(workspace::Panel panel);

    // Shows the window as this operator left it: its remembered size and place (maximised the
    // first time), and the workspace with the last panel shown if it was open at the end and the
    // operator may open that panel.
    void showAsRemembered();

    // The workspace, or null when it is not open.
    workspace::Thouseform *houseform() const { return m_houseform.data(); }

    // Asks where to write a backup; empty when cancelled. Replaceable, so the backup runs without
    // a dialog where no one is there to answer it.
    std::function<QString(QWidget *parent)> askBackupFile;
    // Asks which backup to restore; empty when cancelled. Replaceable as askBackupFile.
    std::function<QString(QWidget *parent)> askRestoreFile;

    QMdiArea *mdiArea;
    data::DataSet *userTable; // `user` on the window's own connection; rights never come from it

    // Menu bar headings (their menuAction() carries the name) and items, by their names.
    QMenu *N1, *N8, *N16, *N19;
    QAction *N17, *N18;
    QAction *N29, *N2, *N3, *N4, *N31, *N5, *N32, *N6, *N7; // N31 数据恢复, N32 恢复默认布局
    QAction *N9, *N10, *N11, *N12, *N13, *N28, *N14, *N15, *N30; // N30 客户需求
    // The listing commands used all day, by their shortcuts: N34 新建房源 Ctrl+N, N35 修改房源
    // Ctrl+M, N36 删除房源 Ctrl+D (on the entry panel), N37 打印预览 Ctrl+P; N33 the separator.
    // N39 关闭房源管理窗口 Ctrl+F4 closes the workspace, after the separator N38.
    QAction *N33, *N34, *N35, *N36, *N37, *N38, *N39;
    QAction *N23, *N24, *N25, *N26, *N27;
    QAction *N20, *N21, *N22;

    // Status bar: panel 0 the current operator, panel 1 the clock. The panels are labels named
    // "StatusBar1Panel0" and "StatusBar1Panel1".
    QStatusBar *StatusBar1;
    QLabel *StatusBar1Panel0;
    QLabel *StatusBar1Panel1;
    QLabel *waitNote; // beside panel 0 while a store waits for another program
    QTimer *Timer1;

public Q_SLOTS:
    void N29Click(); // operator switch
    void N2Click();  // password change
    void N4Click();  // data backup
    void N31Click(); // data restore
    void N32Click(); // the first-run layout again, after asking
    void N7Click();  // exit
    void N9Click();
    void N10Click();
    void N11Click();
    void N12Click();
    void N13Click();
    void N14Click();
    void N15Click();
    void Timer1Timer();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showDatabaseWait(int waitedMs);
    bool m_waiting = false;
    void FormCreate();
    void FormClose();
    void buildMenus();
    void applyRole(); // the operator logged in
    void menuHandler(workspace::Panel panel);
    void subWindowActivated(QMdiSubWindow *window);
    void backUp(const QString &fileName);
    void saveLayout();
    // The window's first-run size and place: maximised over a centred restored size.
    void showFirstRunLayout();
    // The entry panel's command that the menu item N35 or N36 stands for, while the entry panel is
    // shown; null otherwise.
    QAction *entryCommand(const QAction *item) const;
    void listingCommand(QAction *item);
    // While the menu is shown, greys N35 and N36 when their command would do nothing now. Closed,
    // they follow the operator's role alone, so Ctrl+M and Ctrl+D stay the window's keys; an item
    // runs its command only while the command is enabled.
    void updateListingCommands();

    QList<QAction *> m_roleItems;
    data::TDataModule2 *module = nullptr;
    QPointer<workspace::Thouseform> m_houseform;
    QPointer<QMdiSubWindow> m_houseWindow;
};

} // namespace shell
