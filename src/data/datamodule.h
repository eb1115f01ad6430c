#pragma once
// TDataModule2: the one shared holder of the data sets the windows use, on connection "house".
// The program makes one and hands it to the windows that use it; once its windows show them, its
// views follow what other programs commit to the database (followOtherDesks). The admin command
// builds one for its run and follows nobody.

#include "data/changewatcher.h"
#include "data/dataset.h"

#include <QObject>

namespace data {

class TDataModule2 : public QObject {
    Q_OBJECT
public:
    // Opens the connection and every data set that is open from start-up; DataError on failure.
    explicit TDataModule2(QObject *parent = nullptr);
    ~TDataModule2() override;

    static constexpr const char *connectionName = "house";

    DataSet *userTable;
    DataSet *inputtable;
    DataSet *inputtable2;
    DataSet *changeusertable;
    DataSet *housequery1;
    DataSet *outQuery;
    DataSet *bargaintable;
    DataSet *bargainquery;
    DataSet *buyTable;
    DataSet *CountQuery;
    DataSet *printquery;
    DataSet *printdetail;
    DataSet *PrintBuyQuery;
    DataSet *PrintHireQuery;
    DataSet *countTable;
    DataSet *moneyTable;
    DataSet *areaTable;
    DataSet *modelTable;
    DataSet *floorTable;
    DataSet *placeTable;

    // From now on the open data sets re-read by themselves what the other desks commit (on the
    // server through a listening connection of the watcher's own); the watcher, made at the first
    // call. Null until then.
    ChangeWatcher *followOtherDesks();
    ChangeWatcher *changeWatcher = nullptr;

private:
    DataSet *makeTable(const char *name, const QString &table);
    DataSet *makeQuery(const char *name, const QString &sql);
};

} // namespace data
