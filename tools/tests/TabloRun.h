#pragma once
// The built tablo run as a separate process, the way a user runs it: its exit code and output.

#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace fatura::testing {

struct TabloRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline TabloRun tablo(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(TABLO_PATH), arguments);
    TabloRun run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        run.err = "tablo did not finish normally: " + process.errorString().toUtf8();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace fatura::testing
