/*
 * Builds and drives a throwaway PostgreSQL cluster. The constructor finds an initdb under
 * /usr/lib/postgresql, hands the temporary folder to nobody when run as root, runs initdb and then
 * start(). Every server tool goes through run(), which wraps it in runuser when needed, forces a C
 * locale and waits for it to end. start() and stop() keep running_ in step with pg_ctl's result,
 * and the destructor stops a running server at once before the folder is removed. The SQL helpers
 * open a short libpq connection per call and throw std::runtime_error with the server's message on
 * any failure.
 */
#include "PgTestServer.h"

#include <QDir>
#include <QProcess>

#include <libpq-fe.h>

#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace fatura::testing {

namespace {

void execOrThrow(const std::string& conninfo, const std::string& sql)
{
    // client_min_messages=warning keeps notices, such as those of DROP DATABASE IF EXISTS, out of
    // the output.
    PGconn* conn = PQconnectdb((conninfo + " options='-c client_min_messages=warning'").c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        const std::string why = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("test server: " + why);
    }
    PGresult* r = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(r);
    // The message is copied before PQclear frees the result it belongs to.
    const std::string why = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(conn);
    // With several statements in one string, PQexec reports on the last one; a failing statement
    // stops the rest, and its error is what gets reported.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error("test server: " + why);
}

} // namespace

PgTestServer::PgTestServer(bool durable) : durable_(durable)
{
    const QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // The names are sorted, so the last folder holding an initdb wins: with 15 and 16 present, 16
    // is used.
    for (const QString& v : versions)
        if (QFileInfo::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(v)))
            binDir_ = QStringLiteral("/usr/lib/postgresql/%1/bin/").arg(v);
    if (binDir_.isEmpty()) {
        error_ = QStringLiteral("initdb not found under /usr/lib/postgresql (Debian package postgresql)");
        return;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    // PostgreSQL will not run as root, so the folder goes to nobody and run() starts every tool
    // through runuser.
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody || chown(QFile::encodeName(dir_.path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
            error_ = QStringLiteral("cannot hand the server's folder to user nobody");
            return;
        }
        asNobody_ = true;
    }
    QString output;
    // The superuser is named fatura with trust authentication, matching the user in conninfo(), so
    // no password is needed. --no-sync skips flushing the new cluster to disk.
    if (!run(bin("initdb"),
             {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-U"),
              QStringLiteral("fatura"), QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
              QStringLiteral("UTF8"), QStringLiteral("--no-locale"), QStringLiteral("--no-sync")},
             &output)) {
        error_ = QStringLiteral("initdb failed: ") + output;
        return;
    }
    start();
}

PgTestServer::~PgTestServer()
{
    // Immediate mode skips the shutdown checkpoint; the data goes away with the folder anyway.
    if (running_)
        run(bin("pg_ctl"), {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                            QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
}

QString PgTestServer::bin(const char* name) const { return binDir_ + QLatin1String(name); }

bool PgTestServer::run(const QString& program, const QStringList& arguments, QString* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The server's own messages stay in English and its files in the C locale.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir_.path());
    if (asNobody_)
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"), program} + arguments);
    else
        p.start(program, arguments);
    // A tool still running after 60 seconds counts as a failure.
    const bool finished = p.waitForFinished(60000);
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool PgTestServer::start()
{
    QString output;
    // The socket goes into the temporary folder and listen_addresses is empty, so there is no TCP;
    // -p 5432 only names the socket file. A non-durable server gets "-F " inserted, which turns
    // off fsync.
    const QString options = QStringLiteral("-k %1 -c listen_addresses= -p 5432 %2-c max_connections=20 "
                                           "-c shared_buffers=16MB")
                                .arg(dir_.path(), durable_ ? QString() : QStringLiteral("-F "));
    running_ = run(bin("pg_ctl"),
                   {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-l"),
                    dir_.filePath(QStringLiteral("server.log")), QStringLiteral("-w"), QStringLiteral("-t"),
                    QStringLiteral("60"), QStringLiteral("-o"), options, QStringLiteral("start")},
                   &output);
    if (!running_) {
        QFile log(dir_.filePath(QStringLiteral("server.log")));
        log.open(QIODevice::ReadOnly);
        // The server log is appended to pg_ctl's output because the server writes its own startup
        // errors there, through -l.
        error_ = QStringLiteral("pg_ctl start failed: ") + output + QString::fromLocal8Bit(log.readAll());
    }
    return running_;
}

bool PgTestServer::stop()
{
    // running_ stays true when pg_ctl fails, so a later call or the destructor still treats the
    // server as up.
    running_ = !run(bin("pg_ctl"), {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                                    QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    return !running_;
}

std::string PgTestServer::conninfo(const std::string& dbname) const
{
    return "host=" + dir_.path().toStdString() + " port=5432 user=fatura dbname=" + dbname;
}

void PgTestServer::freshDatabase(const std::string& name)
{
    // Issued from the postgres database, since a database cannot be dropped over a connection to
    // itself; FORCE ends any other sessions still connected to it.
    execOrThrow(conninfo(), "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    // FILE_COPY copies the template database's files directly instead of writing them through the
    // log.
    execOrThrow(conninfo(), "CREATE DATABASE " + name + " STRATEGY FILE_COPY");
}

void PgTestServer::sql(const std::string& dbname, const std::string& statements)
{
    // Runs as fatura, the superuser that initdb made.
    execOrThrow(conninfo(dbname), statements);
}

} // namespace fatura::testing
