/*
 * Runs a Unix-socket relay between libpq clients and the test server. The constructor binds a
 * listening socket in its own temporary folder and starts an accepting thread; for each client,
 * that thread opens a connection to the server's socket and hands the pair to a relay thread.
 * cutReplies() arms a marker and a count under the mutex. relay() frames both byte streams into
 * protocol messages. When a Bind carries the marker, claimed through takeCut, relay() withholds
 * everything the server sends until ReadyForQuery, then counts the cut and closes both sockets.
 * The destructor wakes every thread with one byte on a pipe and joins them all.
 */
#include "PgCutProxy.h"

#include "PgTestServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace fatura::testing {

namespace {

sockaddr_un unixAddress(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed struct, plus copying at most size-1 bytes, keeps sun_path NUL-terminated; a
    // longer path is cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL makes a closed peer return an error here instead of raising SIGPIPE in the
        // test process.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        // A zero return counts as failure too.
        if (sent <= 0)
            return false;
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

} // namespace

PgCutProxy::PgCutProxy(const PgTestServer& server)
    : serverSocket_((server.socketFolder() + QStringLiteral("/.s.PGSQL.5432")).toStdString())
{
    // On any setup failure listener_ stays -1, listening() reports false and no thread starts.
    if (!dir_.isValid() || pipe(wake_) != 0)
        return;
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unixAddress(dir_.path().toStdString() + "/.s.PGSQL.5432");
    // The socket file name matches the server's, so libpq, given this folder as host and port
    // 5432, finds the proxy.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener_, 16) != 0) {
        if (listener_ >= 0)
            ::close(listener_);
        listener_ = -1;
        return;
    }
    acceptor_ = std::thread([this] { accepting(); });
}

PgCutProxy::~PgCutProxy()
{
    // stopping_ is set before the wake byte is written, so every thread that wakes sees it.
    stopping_ = true;
    if (wake_[1] >= 0) {
        const char byte = 0;
        // The byte is never read, so the pipe stays readable and wakes the acceptor and every
        // relay at once.
        [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
    }
    // The acceptor is joined first, so threads_ no longer grows while the relays are joined.
    if (acceptor_.joinable())
        acceptor_.join();
    for (std::thread& t : threads_)
        t.join();
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0)
            ::close(fd);
}

std::string PgCutProxy::conninfo(const std::string& dbname) const
{
    return "host=" + dir_.path().toStdString() + " port=5432 user=fatura dbname=" + dbname;
}

void PgCutProxy::cutReplies(const std::string& marker, int times)
{
    const std::lock_guard lock(mutex_);
    marker_ = marker;
    pending_ = times;
}

bool PgCutProxy::takeCut(std::string_view values)
{
    const std::lock_guard lock(mutex_);
    // Claims one of the pending cuts; a Bind without the marker leaves the count untouched.
    if (pending_ == 0 || values.find(marker_) == std::string_view::npos)
        return false;
    --pending_;
    return true;
}

void PgCutProxy::accepting()
{
    while (!stopping_) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // A wake byte sends the loop back to recheck stopping_ without accepting.
        if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN))
            continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = unixAddress(serverSocket_);
        if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            if (server >= 0)
                ::close(server);
            continue;
        }
        // The relay thread owns both descriptors and closes them when it ends.
        threads_.emplace_back([this, client, server] { relay(client, server); });
    }
}

void PgCutProxy::relay(int client, int server)
{
    // Both ways are read in whole messages: the client's for the Bind that carries the marker
    // (a statement's values, whether prepared before or sent with it), the server's so that the
    // reply of a cut statement can be held back up to its ReadyForQuery ('Z').
    std::string fromClient, fromServer;
    bool started = false; // the client's first message (the startup) has no type byte
    bool cutting = false;
    char buffer[65536];
    // Reads a 4-byte big-endian length: bytes 00 00 01 2C give 300.
    const auto length = [](const std::string& bytes, std::size_t at) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        return (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | std::size_t(p[3]);
    };
    while (!stopping_) {
        pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) <= 0)
            continue;
        if (fds[2].revents & POLLIN)
            break;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            // Client bytes reach the server before they are parsed, so the marked statement always
            // gets to the server and runs.
            if (n <= 0 || !sendAll(server, buffer, std::size_t(n)))
                break;
            fromClient.append(buffer, std::size_t(n));
            std::size_t whole = 0;
            while (true) {
                const std::size_t head = started ? 1 : 0;
                if (fromClient.size() - whole < head + 4)
                    break;
                // The length counts itself but not the type byte, hence head is added: a Bind with
                // length 20 spans 21 bytes.
                const std::size_t size = head + length(fromClient, whole + head);
                if (fromClient.size() - whole < size)
                    break;
                // A Bind's body starts after its type byte and length, at whole + 5. Once cutting
                // is set, no further Bind is checked.
                if (started && fromClient[whole] == 'B' && !cutting
                    && takeCut(std::string_view(fromClient).substr(whole + 5, size - 5)))
                    cutting = true;
                started = true;
                whole += size;
            }
            // A partial message stays at the front of the buffer until the rest arrives.
            fromClient.erase(0, whole);
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            fromServer.append(buffer, std::size_t(n));
            std::size_t whole = 0;
            bool cut = false;
            while (fromServer.size() - whole >= 5) {
                const std::size_t size = 1 + length(fromServer, whole + 1);
                if (fromServer.size() - whole < size)
                    break;
                // While cutting, every server message before ReadyForQuery is skipped, and that
                // message ends the connection.
                if (cutting && fromServer[whole] == 'Z') {
                    cut = true;
                    break;
                }
                whole += size;
            }
            if (cut) {
                ++cuts_;
                break;
            }
            // While cutting, complete messages are dropped without being forwarded, though they
            // still leave the buffer.
            if (!cutting && !sendAll(client, fromServer.data(), whole))
                break;
            fromServer.erase(0, whole);
        }
    }
    ::close(client);
    ::close(server);
}

} // namespace fatura::testing
