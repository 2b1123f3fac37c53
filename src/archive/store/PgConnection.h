#pragma once
// One connection to the archive's PostgreSQL server through libpq, opened again after it broke.
//
// Every value goes to the server as a bound parameter of PQexecParams, never inside the SQL
// text. Texts travel as UTF-8 (client_encoding is set on every connection).
//
// Failures are StoreError (the server refused a statement) or StoreUnreachable (no connection,
// or it broke; the connection is dropped and made again by the next call), with Turkish texts
// that name the server.

#include "InvoiceStore.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace fatura::archive {

class PgResult {
public:
    explicit PgResult(pg_result* result);
    int rows() const;
    bool isNull(int row, int column) const;
    // The value as the server sent it (text format); empty for null.
    std::string_view text(int row, int column) const;
    std::int64_t integer(int row, int column) const;
    double number(int row, int column) const; // null is 0

private:
    std::shared_ptr<pg_result> result_;
};

using PgParam = std::optional<std::string>; // nullopt is SQL null

// A short Turkish line for a failure of the server or of the connection to it, by the
// server's SQLSTATE where it sent one, else by libpq's own line; empty for one without a usual
// cause (the caller shows libpq's line alone then).
QString turkishReason(std::string_view sqlState, const QString& libpqLine);

class PgConnection {
public:
    // conninfo: a libpq connection string or URI, or "service=NAME".
    explicit PgConnection(std::string conninfo);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // The server as the user knows it: service, host, port and database, never a password.
    const QString& serverName() const { return serverName_; }
    // Empty when conninfo can be used; else why not (it cannot be read, or holds a password).
    QString refusal() const { return refusal_; }

    // Connects when there is no good connection; true when it had to (a new session).
    bool ensure();
    bool isConnected() const;
    void disconnect() noexcept;

    // Statements sent and answered (each one round trip to the server), for the benchmarks.
    std::uint64_t roundTrips() const { return roundTrips_; }

    PgResult exec(const std::string& sql, const std::vector<PgParam>& params = {});
    // As exec, for a statement sent again and again: the server parses it once per connection
    // (one round trip more the first time), under name.
    PgResult execPrepared(const char* name, const std::string& sql, const std::vector<PgParam>& params);
    // Several statements without parameters (schema), in one round trip.
    void run(const std::string& sql);

    // COPY ... FROM STDIN: startCopy sends the statement, copyData a part of the rows (text
    // format), endCopy ends it and returns the server's verdict as exec does. abortCopy ends a
    // copy that cannot go on, so that the transaction can be rolled back; harmless without one.
    void startCopy(const std::string& sql);
    void copyData(std::string_view rows);
    void endCopy();
    void abortCopy() noexcept;

private:
    // r as a result, or the error it carries thrown (a failed transaction rolled back first).
    PgResult checked(pg_result* r);
    [[noreturn]] void fail(const char* what, const char* sqlState);
    // The Turkish line and libpq's below it, as the box shows them after the server's name.
    static QString reasonLines(const char* sqlState, const QString& libpqLine);

    std::string conninfo_;
    QString serverName_;
    QString refusal_;
    pg_conn* conn_ = nullptr;
    bool copying_ = false;
    std::uint64_t roundTrips_ = 0;
    std::set<std::string> prepared_; // names prepared on this connection
};

} // namespace fatura::archive
