#pragma once
// Taboutform "关于中介管理系统": the program's name and version, the database in use (the alias as
// resolved, never a password), its engine and the version of its tables, and the libraries the program is built on with their
// licences.

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace help {

// The version of this build.
QString programVersion();
// The engine and its version as the database in use reports it, e.g. "SQLite 3.40.1", through an
// open connection of the program; the engine's name alone when none is open.
QString engineDescription();
// The version of the tables recorded in the database in use, through an open connection.
QString schemaVersion();

class Taboutform : public QDialog {
    Q_OBJECT
public:
    explicit Taboutform(QWidget *parent = nullptr);

    QLabel *programLabel;   // name and version
    QLabel *databaseLabel;  // the database the alias names
    QLabel *engineLabel;    // its engine
    QLabel *schemaLabel;    // the version of its tables
    QLabel *librariesLabel; // the libraries and their licences
    QPushButton *okButton;
};

} // namespace help
