// The server's usual failures told in Turkish: by the server's SQLSTATE where it sent one, else
// by libpq's own line (a connection that could not be made carries no state).
#include "PgConnection.h"

#include <QtTest>

#include <cerrno>
#include <cstring>

using fatura::archive::turkishReason;

// Each data row pairs a SQLSTATE (empty when the server sent none) and a libpq line with a
// fragment the Turkish reason must contain; an empty fragment demands no reason at all.
class TestServerMessages : public QObject {
    Q_OBJECT

private slots:
    // The rows cover libpq's own lines from connecting, the server's FATAL lines with and without
    // a state, and two cases that must give nothing.
    void UsualFailuresAreToldInTurkish_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("turkish"); // a part of the Turkish line; empty: none
        // The state goes in as raw bytes and both texts as UTF-8, so the rows can hold Turkish
        // letters and quotes as they are.
        const auto row = [](const char* name, const char* state, const char* line, const char* turkish) {
            QTest::newRow(name) << QByteArray(state) << QString::fromUtf8(line) << QString::fromUtf8(turkish);
        };
        row("host not found", "",
            "could not translate host name \"merkez.example\" to address: Name or service not known",
            "Sunucunun adı bulunamadı");
        row("connection refused", "", "connection to server at \"10.0.0.5\", port 5432 failed: Connection refused",
            "bağlantıyı reddetti");
        row("no server on the socket", "",
            "connection to server on socket \"/tmp/.s.PGSQL.5432\" failed: No such file or directory",
            "Bu soket üzerinde çalışan bir sunucu yok");
        row("network unreachable", "", "connection to server at \"10.9.9.9\", port 5432 failed: No route to host",
            "ağ üzerinden ulaşılamıyor");
        row("password refused", "",
            "connection to server at \"merkez\" (10.0.0.5), port 5432 failed: FATAL:  password authentication "
            "failed for user \"sube1\"",
            "parolasını kabul etmedi");
        // The server's line is in Turkish here, so only the state 28P01 can lead to the password
        // reason.
        row("password refused, by state", "28P01", "FATAL:  şifre doğrulaması başarısız", "parolasını kabul etmedi");
        row("no password given", "",
            "connection to server at \"merkez\" (10.0.0.5), port 5432 failed: fe_sendauth: no password supplied",
            "~/.pgpass");
        row("database missing", "",
            "connection to server on socket \"/tmp/.s.PGSQL.5432\" failed: FATAL:  database \"fatura\" does not "
            "exist",
            "bu adda bir veritabanı yok");
        row("role missing", "",
            "connection to server on socket \"/tmp/.s.PGSQL.5432\" failed: FATAL:  role \"sube1\" does not exist",
            "bu adda bir kullanıcı (rol) yok");
        // State 28000 alone does not name the cause: with a line about a missing role, the role
        // reason is expected.
        row("role missing, state 28000", "28000", "FATAL:  role \"sube1\" does not exist",
            "bu adda bir kullanıcı (rol) yok");
        row("host not let in", "",
            "connection to server at \"merkez\", port 5432 failed: FATAL:  no pg_hba.conf entry for host "
            "\"10.0.0.9\", user \"sube1\", database \"fatura\", no encryption",
            "pg_hba.conf");
        row("server starting", "",
            "connection to server on socket \"/tmp/.s.PGSQL.5432\" failed: FATAL:  the database system is "
            "starting up",
            "açılıyor ya da kapanıyor");
        row("server closed the connection", "", "server closed the connection unexpectedly",
            "beklenmedik biçimde kapattı");
        row("connection reset", "", "could not receive data from server: Connection reset by peer",
            "beklenmedik biçimde kapattı");
        // The system's part of libpq's line comes in the user's language.
        const QByteArray refused = "connection to server at \"10.0.0.5\", port 5432 failed: "
                                   + QByteArray(std::strerror(ECONNREFUSED));
        // An empty QByteArray is the same missing state as "" in the other rows; fromLocal8Bit
        // decodes strerror's text in the locale it was written in.
        QTest::newRow("connection refused, in the user's language")
            << QByteArray() << QString::fromLocal8Bit(refused) << QStringLiteral("bağlantıyı reddetti");
        row("server shut down meanwhile", "57P01", "FATAL:  terminating connection due to administrator command",
            "bağlantıyı yönetici kesti");
        row("connect timeout", "", "timeout expired", "zaman aşımı");
        // A connect timeout, known only by libpq's line, and a statement timeout, known by 57014,
        // share one reason.
        row("statement timeout", "57014", "ERROR:  canceling statement due to statement timeout", "zaman aşımı");
        row("too many clients", "53300", "FATAL:  sorry, too many clients already", "bağlantı sayısı dolu");
        // A real SQLSTATE outside the connection failures must still give no reason at all.
        row("a statement's own error is no connection matter", "42P01", "ERROR:  relation \"fatura\" does not exist",
            "");
        row("a line of no usual cause", "", "something else entirely", "");
    }
    void UsualFailuresAreToldInTurkish()
    {
        QFETCH(QByteArray, state);
        QFETCH(QString, line);
        QFETCH(QString, turkish);
        const QString told = turkishReason(state.toStdString(), line);
        // An empty expectation means the result itself must be empty; otherwise the whole result
        // is printed when the fragment is missing from it.
        if (turkish.isEmpty())
            QCOMPARE(told, QString());
        else
            QVERIFY2(told.contains(turkish), qPrintable(told));
    }
};

// Runs the tests with a QCoreApplication; no window is needed.
QTEST_GUILESS_MAIN(TestServerMessages)
#include "tst_server_messages.moc"
