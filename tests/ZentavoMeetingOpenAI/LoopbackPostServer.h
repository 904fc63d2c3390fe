/*
 * A background thread accepts a connection, reads one request, records it, asks the handler for an
 * answer and sends that back before it turns to the next connection. Waiting goes through
 * waitReadable, which watches a stop pipe next to the socket. The destructor writes one byte to
 * that pipe and nobody reads it, so the pipe stays readable and each later wait ends at once. The
 * recorded requests are shared with the test's thread and are guarded by the mutex.
 */
#pragma once

// A small HTTP/1.1 server on 127.0.0.1 that reads whole requests (head and Content-Length
// body) and answers each from a handler, one connection at a time.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zentavo::testing {

class LoopbackPostServer {
public:
    struct Request {
        std::string head;  // request line and header fields
        std::string body;
    };
    // Raw bytes to answer with, or nullopt to stay silent until the server is destroyed.
    using Handler = std::function<std::optional<std::string>(const Request&)>;

    explicit LoopbackPostServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port was left at zero, so the system picks a free one and servers can run side by
        // side. getsockname then tells which port it was.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0) std::abort();
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (::pipe2(stopPipe_, O_CLOEXEC) != 0) std::abort();
        // The thread starts last because serve uses the listener and the stop pipe straight away.
        thread_ = std::thread([this] { serve(); });
    }

    ~LoopbackPostServer() {
        const char byte = 0;
        static_cast<void>(::write(stopPipe_[1], &byte, 1));
        // The join comes before the closes so that the thread cannot poll a closed descriptor. A
        // handler that is still running must return before the destructor can finish.
        thread_.join();
        ::close(listener_);
        ::close(stopPipe_[0]);
        ::close(stopPipe_[1]);
    }

    LoopbackPostServer(const LoopbackPostServer&) = delete;
    LoopbackPostServer& operator=(const LoopbackPostServer&) = delete;

    [[nodiscard]] std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

    [[nodiscard]] std::vector<Request> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

    // The caller ends each extra field with its own CRLF, for example "Retry-After: 1\r\n",
    // because the blank line that closes the head is added right after them.
    static std::string response(int status, std::string_view body, std::string_view extraFields = {}) {
        std::string text = "HTTP/1.1 " + std::to_string(status) + " Status\r\nConnection: close\r\nContent-Type: application/json\r\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        text += extraFields;
        text += "\r\n";
        text += body;
        return text;
    }

private:
    // Blocks without a time limit until fd has something to report or the server stops, and
    // returns false on stop even if fd is ready too. A hang-up also counts as ready, and the recv
    // that follows then reports it.
    bool waitReadable(int fd) const {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0) {
        }
        return (fds[1].revents & POLLIN) == 0;
    }

    static std::size_t contentLength(const std::string& head) {
        std::string lower;
        for (char c : head) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        // Lowercasing keeps the offsets, so a position found in the copy is valid in head. The
        // leading CRLF ties the match to the start of a field, and 17 is the length of the
        // searched text. Without the field the body length is 0.
        const std::size_t at = lower.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 17, nullptr, 10);
    }

    void serve() {
        while (waitReadable(listener_)) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            handle(connection);
            ::close(connection);
        }
    }

    void handle(int connection) {
        std::string received;
        char buffer[65536];
        std::size_t headEnd = std::string::npos;
        while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
            if (!waitReadable(connection)) return;
            const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0) return;
            received.append(buffer, static_cast<std::size_t>(count));
        }
        Request request;
        request.head = received.substr(0, headEnd);
        const std::size_t length = contentLength(request.head);
        // The first reads may already hold part of the body. With a head of 100 bytes and a length
        // of 20, reading goes on until 124 bytes are there, the 4 being the blank line.
        while (received.size() < headEnd + 4 + length) {
            if (!waitReadable(connection)) return;
            const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0) return;
            received.append(buffer, static_cast<std::size_t>(count));
        }
        request.body = received.substr(headEnd + 4, length);
        {
            // Recording happens before the answer, so a client that has its response will find its
            // request in requests(). The lock is released before the handler runs, which lets the
            // handler call requests() itself.
            const std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        const std::optional<std::string> answer = handler_(request);
        if (!answer) {
            // Both poll slots now watch the stop pipe, so the connection stays open and silent
            // until destruction. Other connections are not served meanwhile.
            waitReadable(stopPipe_[0]);
            return;
        }
        std::size_t sent = 0;
        while (sent < answer->size()) {
            // send may take just a part of the data, hence the loop. MSG_NOSIGNAL turns a closed
            // peer into an error result instead of a SIGPIPE that would end the test process.
            const ssize_t count = ::send(connection, answer->data() + sent, answer->size() - sent, MSG_NOSIGNAL);
            if (count <= 0) return;
            sent += static_cast<std::size_t>(count);
        }
        ::shutdown(connection, SHUT_WR);
        // Reading on until the client closes avoids closing a socket with unread input, which can
        // reset the connection and cost the client the end of the answer.
        while (waitReadable(connection) && ::recv(connection, buffer, sizeof buffer, 0) > 0) {
        }
    }

    Handler handler_;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    unsigned short port_ = 0;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::thread thread_;
};

}  // namespace zentavo::testing
