#pragma once
// A stand-in for the network between the program and a PostgreSQL test server: it passes every
// byte both ways, on a Unix socket of its own, until told to cut. A cut lets a statement reach
// the server and run there to its end (the server's ReadyForQuery, sent after the commit of a
// statement outside a transaction), then swallows the reply and closes both ends, as a cable
// pulled right after the server committed.

#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fatura::testing {

class PgTestServer;

class PgCutProxy {
public:
    explicit PgCutProxy(const PgTestServer& server);
    ~PgCutProxy();
    PgCutProxy(const PgCutProxy&) = delete;
    PgCutProxy& operator=(const PgCutProxy&) = delete;

    bool listening() const { return listener_ >= 0; }
    // A connection string for database dbname through the proxy.
    std::string conninfo(const std::string& dbname) const;
    // The next times statements run with values holding marker (bytes of a bound parameter, in
    // the client's encoding) are cut, each on its own connection.
    void cutReplies(const std::string& marker, int times);
    // How many replies were swallowed so far.
    int cuts() const { return cuts_; }

private:
    void accepting();
    void relay(int client, int server);
    bool takeCut(std::string_view values);

    QTemporaryDir dir_;
    std::string serverSocket_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::atomic<int> cuts_{0};
    std::mutex mutex_;
    std::string marker_;
    int pending_ = 0;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

} // namespace fatura::testing
