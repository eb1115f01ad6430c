#pragma once
// Tpasswordform: the login dialog "授权检查" that asks for the operator's role and password.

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

    data::DataSet *passwordTable;
    data::DataSet *userTable;

public Q_SLOTS:
    void BitBtn1Click();

private:
    int m_attempts = 0;
};

} // namespace shell
