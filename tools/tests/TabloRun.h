#pragma once
// The built tablo run as a separate process, the way a user runs it: its exit code and output.
// Beside it, text as the archive stores it, encoded by Qt rather than by the program's own table.

#include <QByteArray>
#include <QProcess>
#include <QStringEncoder>
#include <QStringList>

#include <string>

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

// `text` in code page 1254; a test's text outside it is a fault of the test.
inline std::string cp1254(const QString& text)
{
    QStringEncoder encoder("windows-1254");
    const QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        qFatal("not in code page 1254: %s", qPrintable(text));
    return bytes.toStdString();
}

} // namespace fatura::testing
