#include "PgConnection.h"

#include <QStringList>

#include <libpq-fe.h>

#include <charconv>
#include <cstring>

namespace fatura::archive {

namespace {

QString firstLine(const char* message)
{
    QString text = QString::fromUtf8(message ? message : "").trimmed();
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    return end < 0 ? text : text.left(end).trimmed();
}

} // namespace

PgResult::PgResult(pg_result* result) : result_(result, PQclear) {}

int PgResult::rows() const { return PQntuples(result_.get()); }

bool PgResult::isNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }

std::string_view PgResult::text(int row, int column) const
{
    return {PQgetvalue(result_.get(), row, column), std::size_t(PQgetlength(result_.get(), row, column))};
}

std::int64_t PgResult::integer(int row, int column) const
{
    const std::string_view t = text(row, column);
    std::int64_t value = 0;
    std::from_chars(t.data(), t.data() + t.size(), value);
    return value;
}

double PgResult::number(int row, int column) const
{
    if (isNull(row, column))
        return 0.0;
    const std::string_view t = text(row, column);
    // The server writes the shortest text that reads back as the same double, and "NaN",
    // "Infinity" and "-Infinity", which from_chars reads too.
    double value = 0.0;
    std::from_chars(t.data(), t.data() + t.size(), value);
    return value;
}

PgConnection::PgConnection(std::string conninfo) : conninfo_(std::move(conninfo))
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo_.c_str(), &error);
    if (!options) {
        serverName_ = QString::fromStdString(conninfo_);
        refusal_ = QStringLiteral("\r\nARŞİV SUNUCUSUNUN BAĞLANTI BİLGİSİ OKUNAMADI.\r\n\r\n") + serverName_
                   + QStringLiteral("\r\n") + firstLine(error);
        PQfreemem(error);
        return;
    }
    QStringList parts;
    bool password = false;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val || !*o->val)
            continue;
        const char* k = o->keyword;
        if (!std::strcmp(k, "password"))
            password = true;
        else if (!std::strcmp(k, "service") || !std::strcmp(k, "host") || !std::strcmp(k, "hostaddr")
                 || !std::strcmp(k, "port") || !std::strcmp(k, "dbname") || !std::strcmp(k, "user"))
            parts << QString::fromUtf8(k) + QLatin1Char('=') + QString::fromUtf8(o->val);
    }
    PQconninfoFree(options);
    serverName_ = parts.isEmpty() ? QStringLiteral("(varsayılan sunucu)") : parts.join(QLatin1Char(' '));
    if (password)
        refusal_ = QStringLiteral("\r\nfatura_arsiv.ini DOSYASINDA PAROLA YAZILAMAZ.\r\n\r\n"
                                  "Parolayı ~/.pgpass ya da pg_service.conf dosyasına yazın.\r\nSunucu: ")
                   + serverName_;
}

PgConnection::~PgConnection() { disconnect(); }

bool PgConnection::isConnected() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

void PgConnection::disconnect() noexcept
{
    if (conn_)
        PQfinish(conn_);
    conn_ = nullptr;
}

bool PgConnection::ensure()
{
    if (isConnected())
        return false;
    disconnect();
    if (!refusal_.isEmpty())
        throw StoreUnreachable(refusal_.toStdString());
    // The user's own settings in the string win over the waiting time given here; the text
    // encoding is always the program's.
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", "client_encoding", nullptr};
    const char* values[] = {"10", "fatura", conninfo_.c_str(), "UTF8", nullptr};
    conn_ = PQconnectdbParams(keywords, values, 1);
    // The server's notices (a shutdown coming, say) reach the user as the error of the action
    // they break, not on a terminal nobody reads.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    if (PQstatus(conn_) != CONNECTION_OK) {
        QString reason = firstLine(PQerrorMessage(conn_));
        QString hint;
        if (PQconnectionNeedsPassword(conn_))
            hint = QStringLiteral(
                "\r\nSunucu parola istiyor: parolayı ~/.pgpass ya da pg_service.conf dosyasına yazın.");
        else if (reason.contains(QLatin1String("password")) || reason.contains(QLatin1String("authentication")))
            hint = QStringLiteral("\r\nSunucu kullanıcıyı ya da parolayı kabul etmedi.");
        disconnect();
        throw StoreUnreachable(QStringLiteral("\r\nARŞİV SUNUCUSUNA BAĞLANILAMADI.\r\n\r\nSunucu: %1\r\n%2%3")
                                   .arg(serverName_, reason, hint)
                                   .toStdString());
    }
    return true;
}

void PgConnection::fail(const char* what, const char* sqlState)
{
    const QString reason = firstLine(what);
    // No state of the server's: libpq lost the connection itself. Class 08 and the shutdown
    // states 57P01..57P03: the server is going or gone, even where libpq has not noticed yet.
    const std::string state = sqlState ? sqlState : "";
    const bool lost = state.empty() || state.rfind("08", 0) == 0 || state.rfind("57P0", 0) == 0;
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK || lost) {
        disconnect();
        throw StoreUnreachable(QStringLiteral("\r\nARŞİV SUNUCUSU İLE BAĞLANTI KOPTU.\r\n\r\nSunucu: %1\r\n%2\r\n"
                                              "Ekrandaki fatura duruyor; işlemi yeniden deneyin.")
                                   .arg(serverName_, reason)
                                   .toStdString());
    }
    throw StoreError(QStringLiteral("\r\nARŞİV SUNUCUSU İŞLEMİ YAPAMADI.\r\n\r\nSunucu: %1\r\n%2")
                         .arg(serverName_, reason)
                         .toStdString());
}

PgResult PgConnection::exec(const std::string& sql, const std::vector<PgParam>& params)
{
    ensure();
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const PgParam& p : params)
        values.push_back(p ? p->c_str() : nullptr);
    return checked(PQexecParams(conn_, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
}

void PgConnection::run(const std::string& sql)
{
    ensure();
    checked(PQexec(conn_, sql.c_str()));
}

PgResult PgConnection::checked(pg_result* r)
{
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const std::string message = r ? PQresultErrorMessage(r) : PQerrorMessage(conn_);
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        const std::string sqlState = state ? state : "";
        PQclear(r);
        // A statement cut short leaves the session inside a failed transaction.
        if (conn_ && PQtransactionStatus(conn_) == PQTRANS_INERROR)
            PQclear(PQexec(conn_, "ROLLBACK"));
        fail(message.c_str(), sqlState.empty() ? nullptr : sqlState.c_str());
    }
    return PgResult(r);
}

} // namespace fatura::archive
