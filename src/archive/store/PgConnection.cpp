#include "PgConnection.h"

#include <QStringList>

#include <libpq-fe.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

namespace fatura::archive {

namespace {

QString firstLine(const char* message)
{
    QString text = QString::fromUtf8(message ? message : "").trimmed();
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    return end < 0 ? text : text.left(end).trimmed();
}

struct Cause {
    const char* turkish;
    std::vector<const char*> states;   // SQLSTATEs, or a class as its two characters
    std::vector<const char*> messages; // libpq's English (and the system's, in the C locale), a part of its line
    std::vector<int> errors = {};      // system errors, as their text reads in the user's language
};

// The usual failures. A connection that cannot be made comes with libpq's line alone (and the
// server's part in it may be in the server's language), so the states serve statements, the
// lines the connection.
const std::vector<Cause>& causes()
{
    static const std::vector<Cause> list{
        {"Sunucunun adı bulunamadı: sunucu adını ve ağ bağlantısını denetleyin.",
         {},
         {"could not translate host name"}},
        {"Sunucuya ağ üzerinden ulaşılamıyor.",
         {},
         {"Network is unreachable", "No route to host"},
         {ENETUNREACH, EHOSTUNREACH}},
        {"Sunucu bağlantıyı reddetti: orada çalışan bir sunucu yok ya da bu bağlantı noktasını dinlemiyor.",
         {},
         {"Connection refused"},
         {ECONNREFUSED}},
        {"Bu soket üzerinde çalışan bir sunucu yok.", {}, {"No such file or directory"}, {ENOENT}},
        {"Sunucu bu kullanıcının parolasını kabul etmedi.", {"28P01"}, {"password authentication failed"}},
        {"Sunucu parola istiyor: parolayı ~/.pgpass ya da pg_service.conf dosyasına yazın.",
         {},
         {"no password supplied"}},
        {"Sunucuda bu adda bir kullanıcı (rol) yok.", {}, {"role \""}},
        {"Sunucuda bu adda bir veritabanı yok.", {"3D000"}, {"\" does not exist"}},
        {"Sunucu bu bilgisayardan bu kullanıcıyla bağlanmaya izin vermiyor (pg_hba.conf).",
         {"28000"},
         {"no pg_hba.conf entry"}},
        {"Sunucu şu anda açılıyor ya da kapanıyor; biraz sonra yeniden deneyin.",
         {"57P03"},
         {"the database system is"}},
        {"Sunucu kapatıldı ya da bağlantıyı yönetici kesti.", {"57P01", "57P02"}, {"terminating connection"}},
        {"Sunucudaki bağlantı sayısı dolu; biraz sonra yeniden deneyin.",
         {"53300"},
         {"too many clients", "connection slots are reserved"}},
        {"Sunucu zamanında yanıt vermedi (zaman aşımı).",
         {"57014"},
         {"timeout expired", "Connection timed out"},
         {ETIMEDOUT}},
        {"Sunucu bağlantıyı beklenmedik biçimde kapattı.",
         {"08"},
         {"server closed the connection", "no connection to the server", "EOF detected",
          "could not receive data from server", "could not send data to server", "Connection reset by peer",
          "Broken pipe"},
         {ECONNRESET, EPIPE}},
        {"Sunucunun diski dolu.", {"53100"}, {}},
        {"Sunucu yalnızca okunabilir durumda (yedek sunucu olabilir).", {"25006"}, {}},
        {"Aynı anda başka bir kasanın işlemiyle çakıştı; yeniden deneyin.", {"40001", "40P01"}, {}},
    };
    return list;
}

} // namespace

QString turkishReason(std::string_view sqlState, const QString& libpqLine)
{
    const auto byState = [&] {
        for (const Cause& cause : causes())
            for (const char* state : cause.states)
                if (sqlState.substr(0, std::strlen(state)) == state)
                    return QString::fromUtf8(cause.turkish);
        return QString();
    };
    // The server's state where it sent one: its message may be in its own language, and a
    // statement's message says nothing about the connection. 28000 alone is told apart by the
    // line: an unknown role, or a host the server does not let in.
    if (!sqlState.empty() && sqlState != "28000")
        return byState();
    for (const Cause& cause : causes()) {
        for (const char* message : cause.messages)
            if (libpqLine.contains(QLatin1String(message)))
                return QString::fromUtf8(cause.turkish);
        for (const int error : cause.errors)
            if (libpqLine.contains(QString::fromLocal8Bit(std::strerror(error))))
                return QString::fromUtf8(cause.turkish);
    }
    return sqlState.empty() ? QString() : byState();
}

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
    copying_ = false;
    prepared_.clear();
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
        const QString reason = reasonLines(nullptr, firstLine(PQerrorMessage(conn_)));
        disconnect();
        throw StoreUnreachable(QStringLiteral("\r\nARŞİV SUNUCUSUNA BAĞLANILAMADI.\r\n\r\nSunucu: %1\r\n%2")
                                   .arg(serverName_, reason)
                                   .toStdString());
    }
    return true;
}

QString PgConnection::reasonLines(const char* sqlState, const QString& libpqLine)
{
    const QString turkish = turkishReason(sqlState ? sqlState : "", libpqLine);
    return turkish.isEmpty() ? libpqLine : turkish + QStringLiteral("\r\n") + libpqLine;
}

void PgConnection::fail(const char* what, const char* sqlState)
{
    const QString reason = reasonLines(sqlState, firstLine(what));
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
    ++roundTrips_;
    return checked(PQexecParams(conn_, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
}

PgResult PgConnection::execPrepared(const char* name, const std::string& sql, const std::vector<PgParam>& params)
{
    ensure();
    if (prepared_.count(name) == 0) {
        ++roundTrips_;
        checked(PQprepare(conn_, name, sql.c_str(), int(params.size()), nullptr));
        prepared_.insert(name);
    }
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const PgParam& p : params)
        values.push_back(p ? p->c_str() : nullptr);
    ++roundTrips_;
    return checked(PQexecPrepared(conn_, name, int(values.size()), values.data(), nullptr, nullptr, 0));
}

void PgConnection::run(const std::string& sql)
{
    ensure();
    ++roundTrips_;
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

void PgConnection::startCopy(const std::string& sql)
{
    ensure();
    ++roundTrips_;
    pg_result* r = PQexec(conn_, sql.c_str());
    if (r && PQresultStatus(r) == PGRES_COPY_IN) {
        PQclear(r);
        copying_ = true;
        return;
    }
    checked(r);
}

void PgConnection::copyData(std::string_view rows)
{
    if (rows.empty())
        return;
    if (PQputCopyData(conn_, rows.data(), int(rows.size())) != 1) {
        copying_ = false;
        fail(PQerrorMessage(conn_), nullptr);
    }
}

void PgConnection::endCopy()
{
    copying_ = false;
    ++roundTrips_;
    if (PQputCopyEnd(conn_, nullptr) != 1)
        fail(PQerrorMessage(conn_), nullptr);
    pg_result* r = PQgetResult(conn_);
    // The copy's result comes alone; nothing may stay queued for the next statement.
    while (pg_result* extra = PQgetResult(conn_))
        PQclear(extra);
    checked(r);
}

void PgConnection::abortCopy() noexcept
{
    if (!copying_ || !conn_)
        return;
    copying_ = false;
    PQputCopyEnd(conn_, "abandoned by the client");
    while (pg_result* r = PQgetResult(conn_))
        PQclear(r);
}

} // namespace fatura::archive
