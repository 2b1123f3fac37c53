#pragma once
// A PostgreSQL server of the test's own: initdb into a temporary folder, started by pg_ctl on a
// Unix socket in that folder only, stopped and removed at the end. As root (CI) the server runs
// as the unprivileged user nobody, which PostgreSQL insists on.
//
// Tests call requireServer(): without a server they skip, except under CI=true, where that
// is a failure.

#include <QString>
#include <QTemporaryDir>

#include <string>

namespace fatura::testing {

class PgTestServer {
public:
    // durable: the server syncs its log at every commit, as a shop's server does; the tests'
    // server does not (-F), which changes nothing they check and saves them time.
    explicit PgTestServer(bool durable = false);
    ~PgTestServer();
    PgTestServer(const PgTestServer&) = delete;
    PgTestServer& operator=(const PgTestServer&) = delete;

    bool running() const { return running_; }
    // Why the server is not running.
    const QString& error() const { return error_; }

    // The folder holding the server's Unix socket.
    QString socketFolder() const { return dir_.path(); }
    // A libpq connection string for database dbname of this server.
    std::string conninfo(const std::string& dbname = "postgres") const;
    // Makes an empty database (dropped first when it exists).
    void freshDatabase(const std::string& name);
    // Runs SQL as the server's superuser, as another writer of the database would.
    void sql(const std::string& dbname, const std::string& statements);

    // Stops the server at once, as a crash or an unplugged cable would, and starts it again.
    bool stop();
    bool start();

private:
    bool run(const QString& program, const QStringList& arguments, QString* output = nullptr);
    QString bin(const char* name) const;

    QTemporaryDir dir_;
    QString binDir_;
    bool asNobody_ = false;
    bool durable_ = false;
    bool running_ = false;
    QString error_;
};

} // namespace fatura::testing

// Inside a test function: the server must run; a skip counts as a failure under CI=true.
#define REQUIRE_PG_SERVER(server)                                                                 \
    do {                                                                                          \
        if (!(server).running()) {                                                                \
            if (qgetenv("CI") == "true")                                                          \
                QFAIL(qPrintable(QStringLiteral("PostgreSQL test server: ") + (server).error())); \
            QSKIP(qPrintable(QStringLiteral("PostgreSQL test server: ") + (server).error()));     \
        }                                                                                         \
    } while (false)
