#pragma once
// Tchangepasswordform: the dialog "更改密码" in which the logged-in role changes its own password.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace data {
class DataSet;
class TDataModule2;
} // namespace data

namespace shell {

class Tchangepasswordform : public QDialog {
    Q_OBJECT
public:
    // Works on the module's `changeusertable` (`password`).
    explicit Tchangepasswordform(data::TDataModule2 *module, QWidget *parent = nullptr);

    // The role whose password is changed; the main window hands over the current one.
    void setRole(const QString &role) { m_role = role; }
    const QString &role() const { return m_role; }
    int attempts() const { return m_attempts; }

    QLabel *Label3;
    QLineEdit *Edit2;
    QLabel *Label4;
    QLineEdit *Edit3;
    QLabel *Label5;
    QLineEdit *Edit4;
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;
    QStatusBar *StatusBar1;
    // The status bar's one panel (objectName "StatusBar1Panel0").
    QLabel *StatusBar1Panel0;

public Q_SLOTS:
    void BitBtn1Click();

private:
    data::DataSet *m_accounts;
    QString m_role;
    int m_attempts = 0;
};

} // namespace shell
