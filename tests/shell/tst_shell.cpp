// The login dialog, driven through its controls: attempts, messages, the hash upgrade and the
// current operator record.

#include "common/passwordhash.h"
#include "shell/pass.h"
#include "support/testdb.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using shell::Tpasswordform;

namespace {

// Fills the controls directly, without key events. The text set in the combo box need not be one
// of its items, so a test can also enter a role the list does not offer.
void type(Tpasswordform &f, const QString &role, const QString &password)
{
    f.ComboBox1->setEditText(role);
    f.Edit1->setText(password);
}

} // namespace

// Each test builds its TestDb before the form, because the form's constructor already needs the
// database (see unopenableDatabase). Declared in that order, the form is also destroyed first.
class ShellTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data() { testing::engineRows(); } // every test once per engine
    void acceptedLoginRecordsTheOperator_data();
    void acceptedLoginRecordsTheOperator();
    void threeFailuresKeepItOpenTheFourthEnds();
    void invalidRoleKeepsThePassword();
    void wrongPasswordClearsIt();
    void roleWithoutAccount();
    void plainPasswordIsHashedAfterLogin();
    void laterLoginRewritesTheOperator();
    void keyboardAlone();
    void abortAndAccessibleNames();
    void unopenableDatabase();
};

// These two rows multiply with the global engine rows: with two engines the test would run four
// times.
void ShellTest::acceptedLoginRecordsTheOperator_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("password");
    QTest::newRow("administrator") << "系统管理员" << testing::kAdminPassword;
    QTest::newRow("ordinary user") << "普通用户" << testing::kUserPassword;
}

void ShellTest::acceptedLoginRecordsTheOperator()
{
    QFETCH(QString, role);
    QFETCH(QString, password);
    testing::TestDb db;
    testing::Messages messages;
    // The empty table at the start proves that the single row found later was written by this
    // login.
    QCOMPARE(db.scalar("select count(*) from \"user\""), QString("0"));
    Tpasswordform f;
    f.show();
    type(f, role, password);
    // Sends a real mouse press and release to the button, where the other tests call click().
    QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
    QCOMPARE(f.result(), int(QDialog::Accepted));
    QVERIFY(messages.entries.isEmpty());
    QCOMPARE(db.scalar("select count(*) from \"user\""), QString("1"));
    QCOMPARE(db.scalar("select username from \"user\""), role);
}

// The number of presses ends the dialog here, not what was typed: presses one to three each add a
// message and leave it open, and the fourth rejects it.
void ShellTest::threeFailuresKeepItOpenTheFourthEnds()
{
    testing::TestDb db;
    testing::Messages messages;
    Tpasswordform f;
    f.show();
    for (int i = 0; i < 3; ++i) {
        type(f, "系统管理员", "wrong");
        f.BitBtn1->click();
        QVERIFY(f.isVisible());
    }
    QCOMPARE(messages.entries.size(), 3);
    // The right password is entered on purpose. If the fourth press still compared passwords, the
    // form would be accepted and an operator row written.
    type(f, "系统管理员", testing::kAdminPassword);
    f.BitBtn1->click();
    QVERIFY(!f.isVisible());
    QCOMPARE(f.result(), int(QDialog::Rejected));
    QCOMPARE(messages.entries.size(), 3); // the fourth press is not examined
    QCOMPARE(db.scalar("select count(*) from \"user\""), QString("0"));
}

void ShellTest::invalidRoleKeepsThePassword()
{
    testing::TestDb db;
    testing::Messages messages;
    Tpasswordform f;
    f.show();
    type(f, "系统管理员 ", testing::kAdminPassword); // a trailing blank is another role
    f.BitBtn1->click();
    QCOMPARE(messages.texts(), QStringList{"你输入了无效的操作员账号"});
    // The role is at fault here, so the typed password stays and only the role has to be
    // corrected. Compare wrongPasswordClearsIt, where the field is emptied.
    QCOMPARE(f.Edit1->text(), testing::kAdminPassword);
    QVERIFY(f.isVisible());
    // A press with an invalid role counts as an attempt too.
    QCOMPARE(f.attempts(), 1);
}

void ShellTest::wrongPasswordClearsIt()
{
    testing::TestDb db;
    testing::Messages messages;
    Tpasswordform f;
    f.show();
    // This password is valid, but for the other role, so the test also shows that a password is
    // compared with the chosen role's own entry.
    type(f, "普通用户", testing::kAdminPassword);
    f.BitBtn1->click();
    QCOMPARE(messages.texts(), QStringList{"您输入了错误的密码"});
    QCOMPARE(f.Edit1->text(), QString());
    QCOMPARE(f.ComboBox1->currentText(), QString("普通用户"));
    QVERIFY(f.isVisible());
}

void ShellTest::roleWithoutAccount()
{
    testing::TestDb db;
    // With its row gone the role still counts as a valid one: the login fails with the wrong
    // password message, not with the one for an invalid role.
    db.exec("delete from password where operator='普通用户'");
    testing::Messages messages;
    Tpasswordform f;
    f.show();
    type(f, "普通用户", testing::kUserPassword);
    f.BitBtn1->click();
    QCOMPARE(messages.texts(), QStringList{"您输入了错误的密码"});
    QVERIFY(f.isVisible());
}

void ShellTest::plainPasswordIsHashedAfterLogin()
{
    testing::TestDb db;
    // Puts readable text where a hash is otherwise kept, so the login has to accept the old form
    // once and then replace it.
    db.exec("update password set password='Plain-1' where operator='系统管理员'");
    testing::Messages messages;
    {
        // The inner block destroys this form before the stored value is read and a second form is
        // opened.
        Tpasswordform f;
        f.show();
        type(f, "系统管理员", "plain-1"); // case counts
        f.BitBtn1->click();
        QVERIFY(f.isVisible());
        type(f, "系统管理员", "Plain-1");
        f.BitBtn1->click();
        QCOMPARE(f.result(), int(QDialog::Accepted));
    }
    const QString stored = db.scalar("select password from password where operator='系统管理员'");
    QVERIFY(common::password::isHashForm(stored));
    QVERIFY(common::password::matches(stored, "Plain-1"));
    // The next login compares with the hash; the stored text itself is no longer a password.
    Tpasswordform again;
    again.show();
    // Typing the stored hash must fail. It would succeed if the form still compared the typed text
    // directly with a column already in hash form.
    type(again, "系统管理员", stored);
    again.BitBtn1->click();
    QVERIFY(again.isVisible());
    type(again, "系统管理员", "Plain-1");
    again.BitBtn1->click();
    QCOMPARE(again.result(), int(QDialog::Accepted));
}

void ShellTest::laterLoginRewritesTheOperator()
{
    testing::TestDb db;
    // A row left by an earlier login. The count of 1 afterwards shows that the login replaces the
    // row instead of adding a second.
    db.exec("insert into \"user\" values ('普通用户')");
    testing::Messages messages;
    Tpasswordform f;
    f.show();
    type(f, "系统管理员", testing::kAdminPassword);
    f.BitBtn1->click();
    QCOMPARE(db.scalar("select count(*) from \"user\""), QString("1"));
    QCOMPARE(db.scalar("select username from \"user\""), QString("系统管理员"));
}

void ShellTest::keyboardAlone()
{
    testing::TestDb db;
    testing::Messages messages;
    Tpasswordform f;
    f.show();
    // Without an active window QApplication::focusWidget() returns null, and the focus checks
    // below would fail.
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QCOMPARE(QApplication::focusWidget(), f.ComboBox1);
    // Pick the role with the arrow keys (the combo box also takes typed text).
    QTest::keyClick(f.ComboBox1, Qt::Key_Down);
    // Nothing is selected when the form opens, so the first Down lands on item 0 and the second on
    // item 1, the ordinary user.
    QCOMPARE(f.ComboBox1->currentText(), QString("系统管理员"));
    QTest::keyClick(f.ComboBox1, Qt::Key_Down);
    // Tab goes to whichever widget holds the focus, as a real key press would, and must lead
    // straight to the password field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.Edit1);
    QTest::keyClicks(f.Edit1, testing::kUserPassword);
    QVERIFY(f.Edit1->displayText() != f.Edit1->text()); // masked
    // Return in the line edit reaches the dialog's default button, so this login depends on
    // BitBtn1 being the default.
    QTest::keyClick(f.Edit1, Qt::Key_Return);
    QCOMPARE(f.result(), int(QDialog::Accepted));
    QCOMPARE(db.scalar("select username from \"user\""), QString("普通用户"));
}

void ShellTest::abortAndAccessibleNames()
{
    testing::TestDb db;
    Tpasswordform f;
    QCOMPARE(f.windowTitle(), QString("授权检查"));
    QCOMPARE(f.Label1->text(), QString("操作员："));
    QCOMPARE(f.Label2->text(), QString("密码："));
    // Neither label has an access key in its text, so the buddy link is checked directly.
    QCOMPARE(f.Label1->buddy(), f.ComboBox1);
    QCOMPARE(f.Label2->buddy(), f.Edit1);
    QCOMPARE(f.ComboBox1->accessibleName(), QString("操作员"));
    QCOMPARE(f.Edit1->accessibleName(), QString("密码"));
    QCOMPARE(f.ComboBox1->count(), 2);
    QCOMPARE(f.ComboBox1->itemText(0), QString("系统管理员"));
    QCOMPARE(f.ComboBox1->itemText(1), QString("普通用户"));
    // No role is preselected, although the list has two items.
    QCOMPARE(f.ComboBox1->currentText(), QString());
    QCOMPARE(f.BitBtn1->text(), QString("&OK"));
    QVERIFY(f.BitBtn1->isDefault());
    QCOMPARE(f.BitBtn2->text(), QString("&Abort"));
    QCOMPARE(f.Edit1->echoMode(), QLineEdit::Password);
    f.show();
    f.BitBtn2->click();
    QCOMPARE(f.result(), int(QDialog::Rejected));
    QCOMPARE(db.scalar("select count(*) from \"user\""), QString("0"));
}

void ShellTest::unopenableDatabase()
{
    testing::TestDb db(false); // no database made
    // The failure has to leave the constructor as an exception, so no half-working form ever
    // exists.
    QVERIFY_THROWS_EXCEPTION(common::DataError, Tpasswordform());
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ShellTest)
#include "tst_shell.moc"
