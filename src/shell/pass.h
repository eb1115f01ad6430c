#pragma once
// Tpasswordform: the login dialog "授权检查" that asks for the operator's role and password.
// The operator switch dialog is the same dialog over the data module's tables.

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace data {
class DataSet;
}

namespace shell {

class Tpasswordform : public QDialog {
    Q_OBJECT
public:
    static constexpr const char *connectionName = "house1";

    // Opens its connection and the tables `password` and `user`; DataError when it cannot.
    explicit Tpasswordform(QWidget *parent = nullptr);
    ~Tpasswordform() override;

    int attempts() const { return m_attempts; }

    QLabel *Label1;
    QComboBox *ComboBox1;
    QLabel *Label2;
    QLineEdit *Edit1;
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;

    data::DataSet *passwordTable = nullptr;
    data::DataSet *userTable = nullptr;

public Q_SLOTS:
    void BitBtn1Click();

protected:
    // Builds the controls only; the caller sets the two tables (`password`, `user`).
    Tpasswordform(const QString &caption, QWidget *parent);

private:
    int m_attempts = 0;
};

} // namespace shell
