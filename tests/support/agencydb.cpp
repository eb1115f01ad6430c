/*
 * Starts the built command or its helper as a child process and gathers exit code and both output
 * streams into a Run. The two public runners only choose the program. runProgram prepares
 * environment, directory, standard error and resource limit before the start, then feeds the
 * input, waits within the time limit and reads the results.
 */
#include "support/agencydb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

namespace testing {

QString agencydbPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/agencydb");
}

namespace {
Run runProgram(const QString &program, const QStringList &args, const RunOptions &options);
}

Run runAgencydb(const QStringList &args, const RunOptions &options)
{
    return runProgram(agencydbPath(), args, options);
}

Run runOtherDesk(const QStringList &args)
{
    return runProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/otherdesk"), args, {});
}

namespace {

Run runProgram(const QString &program, const QStringList &args, const RunOptions &options)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment(); // AGENCYDB names the test database
    for (const QString &name : options.unset)
        env.remove(name);
    // Inserted after the removals, so a variable both unset and given in the options ends up set.
    env.insert(options.environment);
    QProcess p;
    p.setProcessEnvironment(env);
    if (!options.directory.isEmpty())
        p.setWorkingDirectory(options.directory);

    int master = -1, slave = -1;
    if (options.terminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        qFatal("no pseudo-terminal");
    const int resource = options.resource;
    const rlim_t limit = options.limit;
    // Runs in the child just before the program is executed, so the limit and the redirected
    // standard error leave the test process alone.
    p.setChildProcessModifier([master, slave, resource, limit] {
        if (slave >= 0) {
            ::dup2(slave, STDERR_FILENO);
            ::close(slave);
            ::close(master);
        }
        if (resource >= 0) {
            std::signal(SIGXFSZ, SIG_IGN); // a write beyond the file size limit fails instead
            const rlimit r{limit, limit};
            ::setrlimit(resource, &r);
        }
    });
    p.start(program, args);
    if (p.waitForStarted()) {
        if (!options.input.isEmpty())
            p.write(options.input);
        // Closed even without input: a child that reads standard input then meets its end instead
        // of waiting until the timeout.
        p.closeWriteChannel();
    }

    QByteArray terminal;
    if (slave >= 0) {
        ::close(slave);
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        // The master is non-blocking, so this returns once nothing is waiting. It must run while
        // the child does, since a full terminal buffer would block the child's writes.
        auto drain = [&] {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(master, buffer, sizeof buffer)) > 0)
                terminal.append(buffer, n);
        };
        QElapsedTimer waited;
        waited.start();
        while (p.state() != QProcess::NotRunning && waited.elapsed() < options.timeoutMs) {
            p.waitForFinished(50);
            drain();
        }
        drain();
        ::close(master);
    } else {
        p.waitForFinished(options.timeoutMs);
    }

    Run run;
    const bool finished = p.state() == QProcess::NotRunning;
    if (!finished) {
        p.kill();
        // Collects the killed child before its output is read; code stays -1.
        p.waitForFinished();
    } else if (p.exitStatus() == QProcess::NormalExit) {
        run.code = p.exitCode();
    }
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = options.terminal ? QString::fromUtf8(terminal) : QString::fromUtf8(p.readAllStandardError());
    if (!finished)
        run.err += QStringLiteral("\nagencydb did not finish");
    return run;
}

} // namespace

} // namespace testing
