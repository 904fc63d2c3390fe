#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for transport tests: one connection at a time, each
// read whole (head, and a body as long as its Content-Length), answered by a handler with raw
// response bytes and then closed.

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

class LoopbackHttpServer {
public:
    struct Request {
        std::string target;  // "/path?query"
        std::string head;    // the request line and header fields as received
        std::string body;
    };
    // The raw bytes to send back, or nullopt to keep the connection open without answering
    // until the server is destroyed.
    using Handler = std::function<std::optional<std::string>(const Request&)>;

    explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0) std::abort();
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (::pipe2(stopPipe_, O_CLOEXEC) != 0) std::abort();
        thread_ = std::thread([this] { serve(); });
    }

    ~LoopbackHttpServer() {
        const char byte = 0;
        static_cast<void>(::write(stopPipe_[1], &byte, 1));
        thread_.join();
        ::close(listener_);
        ::close(stopPipe_[0]);
        ::close(stopPipe_[1]);
    }

    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    [[nodiscard]] std::string url(std::string_view target) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(target);
    }

    // "http://127.0.0.1:<port>", for clients that add the path themselves.
    [[nodiscard]] std::string origin() const { return url(""); }

    [[nodiscard]] std::vector<Request> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

    // A complete response; `declareLength` false leaves the body delimited by the closing.
    static std::string response(int status, std::string_view contentType, std::string_view body,
                                bool declareLength = true, std::string_view extraFields = {}) {
        std::string text = "HTTP/1.1 " + std::to_string(status) + " Status\r\nConnection: close\r\n";
        if (!contentType.empty()) text += "Content-Type: " + std::string(contentType) + "\r\n";
        if (declareLength) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        text += extraFields;
        text += "\r\n";
        text += body;
        return text;
    }

    // A complete JSON response with a declared length.
    static std::string jsonResponse(int status, std::string_view body, std::string_view extraFields = {}) {
        return response(status, "application/json", body, true, extraFields);
    }

private:
    // Waits until `fd` is readable; false when the server is stopping.
    bool waitReadable(int fd) const {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0) {
        }
        return (fds[1].revents & POLLIN) == 0;
    }

    static std::size_t contentLength(const std::string& head) {
        std::string lower;
        for (char c : head) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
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
            if (!receive(connection, received, buffer, sizeof buffer)) return;
        }
        Request request;
        request.head = received.substr(0, headEnd);
        const std::size_t first = request.head.find(' ');
        request.target = request.head.substr(first + 1, request.head.find(' ', first + 1) - first - 1);
        const std::size_t length = contentLength(request.head);
        while (received.size() < headEnd + 4 + length) {
            if (!receive(connection, received, buffer, sizeof buffer)) return;
        }
        request.body = received.substr(headEnd + 4, length);
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        const std::optional<std::string> answer = handler_(request);
        if (!answer) {
            waitReadable(stopPipe_[0]);
            return;
        }
        std::size_t sent = 0;
        while (sent < answer->size()) {
            const ssize_t count = ::send(connection, answer->data() + sent, answer->size() - sent, MSG_NOSIGNAL);
            if (count <= 0) return;  // the client gave up, as it may
            sent += static_cast<std::size_t>(count);
        }
        ::shutdown(connection, SHUT_WR);
        // Let the client read to the end before the socket goes away.
        while (waitReadable(connection) && ::recv(connection, buffer, sizeof buffer, 0) > 0) {
        }
    }

    // Appends what arrives next; false when the peer closed or the server is stopping.
    bool receive(int connection, std::string& received, char* buffer, std::size_t size) const {
        if (!waitReadable(connection)) return false;
        const ssize_t count = ::recv(connection, buffer, size, 0);
        if (count <= 0) return false;
        received.append(buffer, static_cast<std::size_t>(count));
        return true;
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
