// The listing workspace as one window: its views follow rows stored through any data set of the
// program, so what the operator sees and what Locate and Delete act on are the same listing.

#include "data/datamodule.h"
#include "data/dataset.h"
#include "data/setup.h"
#include "listings/housefrm.h"
#include "listings/inputfrm.h"
#include "support/testdb.h"
#include "ui/datagrid.h"
#include "ui/datasource.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <memory>

namespace {

template <typename T>
T *control(QWidget *parent, const char *name)
{
    T *c = parent->findChild<T *>(QString::fromLatin1(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

} // namespace

class WorkspaceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entryGridFollowsAnImport();
};

void WorkspaceTest::entryGridFollowsAnImport()
{
    testing::TestDb db;
    testing::Messages messages;
    data::setup::addDemoData(3);
    const int before = db.scalar("select count(*) from house").toInt();
    data::TDataModule2 module;
    listings::Thouseform form(&module);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.showPanel(listings::Panel::Entry);
    form.resize(1000, 700);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QWidget *panel = form.panel(listings::Panel::Entry);
    auto *grid = control<ui::DataGrid>(panel, "DBGrid1");
    QCOMPARE(grid->model()->rowCount(), before);

    // "导  入" with "全部数据", then the dialog closed with Escape.
    bool imported = false;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<listings::Tinputform *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->chooseFile = [] { return QStringLiteral(AGENCY_FIXTURES "/listing-lines.txt"); };
        dialog->findChildren<QRadioButton *>().at(0)->click();
        QTest::mouseClick(control<QPushButton>(dialog, "Button1"), Qt::LeftButton);
        imported = true;
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QTest::mouseClick(control<QPushButton>(panel, "Button3"), Qt::LeftButton);
    QVERIFY(imported);
    QVERIFY2(messages.entries.isEmpty(), qPrintable(messages.texts().join('\n')));
    const int total = db.scalar("select count(*) from house").toInt();
    QCOMPARE(total, before + 2);
    QTRY_COMPARE(grid->model()->rowCount(), total); // at the next turn of the event loop

    // Locate the first imported listing: it is the current row of the data set and of the grid.
    const QString first = db.scalar("select min(中介编号) from house where 地点 = '和平里'");
    auto *locate = control<QLineEdit>(panel, "Edit3");
    locate->setFocus();
    QTest::keyClicks(locate, first);
    QTest::keyClick(locate, Qt::Key_Return);
    QCOMPARE(module.inputtable->text("中介编号"), first);
    QCOMPARE(grid->currentIndex().row(), module.inputtable->position());
    QCOMPARE(grid->model()->index(grid->currentIndex().row(), 0).data().toString(), first);

    // "删  除" then Yes deletes exactly that listing.
    messages.answers << true;
    QTest::mouseClick(control<QPushButton>(panel, "Button4"), Qt::LeftButton);
    QCOMPARE(db.scalar("select count(*) from house where 中介编号 = " + first), QString("0"));
    QCOMPARE(db.scalar("select count(*) from house").toInt(), total - 1);
    QCOMPARE(grid->model()->rowCount(), total - 1);

    // "添  加" counts every stored listing.
    QTest::mouseClick(control<QPushButton>(panel, "Button1"), Qt::LeftButton);
    QCOMPARE(db.scalar("select count(*) from house").toInt(), total);
    QCOMPARE(control<QLabel>(panel, "countlabel")->text(), QStringLiteral("当前记录总数为：%1").arg(total));
    QCOMPARE(grid->model()->rowCount(), total);
}

QTEST_MAIN(WorkspaceTest)
#include "tst_workspace.moc"
