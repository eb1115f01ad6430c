#pragma once
// Runs the admin command `agencydb` as an office's script or administrator would, on the
// database AGENCYDB names (the test's own, see testdb.h).

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testing {

struct Run {
    int code = -1; // the exit code; -1 when it crashed or did not finish in time
    QString out;
    QString err; // standard error; on a terminal, what the terminal got
};

struct RunOptions {
    QString directory; // working directory; empty for the test's own
    // Environment variables set on top of the test's own environment (which names the database).
    QProcessEnvironment environment;
    QStringList unset; // variables taken out of the test's environment first
    QByteArray input;              // written to standard input, which is then closed
    int resource = -1;             // a resource limit (RLIMIT_FSIZE, RLIMIT_AS, ...), none when -1
    unsigned long long limit = 0;  // its value; a write past a file size limit fails, no signal
    bool terminal = false;         // standard error on a pseudo-terminal of its own
    int timeoutMs = 120000;
};

// Where the built command is, beside the test executables.
QString agencydbPath();

Run runAgencydb(const QStringList &args, const RunOptions &options = {});

// Another desk on the same database: the helper `otherdesk` (support/otherdesk.cpp), run as a
// program of its own, changes or deletes a row through the data layer.
//   runOtherDesk({"change", "house", "303", "详情", "新的详情"}), runOtherDesk({"delete", "house", "303"})
Run runOtherDesk(const QStringList &args);

} // namespace testing
