#include "connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace devservice {

using Clock = std::chrono::steady_clock;

struct GuardedServer::Connection {
  explicit Connection(socket_t s) : sock(s), since(Clock::now()) {}
  ~Connection() { ::close(sock); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  std::size_t available() const { return data.size() - pos; }
  std::string_view unread() const { return std::string_view(data).substr(pos); }
  void compact() {
    data.erase(0, pos);
    pos = 0;
  }

  socket_t sock;
  std::string data;  // received; httplib has read it up to `pos`
  std::size_t pos = 0;
  bool eof = false;  // the client sent all it will
  std::size_t served = 0;
  Clock::time_point since;  // idle since, or the first byte of the request being received
};

namespace {

thread_local int current_refusal = 0;

constexpr std::size_t kChunkFraming = 4096;  // chunk-size lines on top of a chunked body
constexpr int kWriteTimeoutMs = 5000;
constexpr auto kLinger = std::chrono::milliseconds(500);
constexpr std::size_t kLingerBytes = 1 << 20;
constexpr std::size_t kReceiveBuffer = 16 * 1024;
constexpr auto kNextRequestWait = std::chrono::milliseconds(2);

int ms_until(Clock::time_point deadline) {
  // Rounded up: a wait that ends early would find the deadline not yet passed.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Waits until `sock` is ready for `events`; false on timeout or once the service stops.
bool wait_for(socket_t sock, short events, int stop_fd, int timeout_ms) {
  pollfd fds[2] = {{sock, events, 0}, {stop_fd, POLLIN, 0}};
  int n;
  do n = ::poll(fds, 2, timeout_ms);
  while (n < 0 && errno == EINTR);
  return n > 0 && !(fds[1].revents & POLLIN) && fds[0].revents != 0;
}

bool has_name(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  return true;
}

struct Head {
  std::size_t size = 0;     // with the blank line that ends it
  std::size_t headers = 0;  // header lines
  std::optional<std::uint64_t> length;
  bool streams = false;  // chunked, "Expect: 100-continue" or an unreadable length
};

// The request head at the start of `data`, once its blank line has arrived.
std::optional<Head> head_of(std::string_view data) {
  auto end = data.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  Head head;
  head.size = end + 4;
  auto rest = data.substr(0, end + 2);
  rest.remove_prefix(rest.find("\r\n") + 2);  // the request line
  while (!rest.empty()) {
    auto eol = rest.find("\r\n");
    auto line = rest.substr(0, eol);
    rest.remove_prefix(eol + 2);
    ++head.headers;
    if (has_name(line, "content-length")) {
      auto value = line.substr(15);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
      if (value.empty() || value.size() > 18 ||
          value.find_first_not_of("0123456789") != std::string_view::npos || head.length)
        head.streams = true;
      else
        head.length = std::stoull(std::string(value));
    } else if (has_name(line, "transfer-encoding") || has_name(line, "expect")) {
      head.streams = true;
    }
  }
  return head;
}

void address_of(socket_t sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t size = sizeof addr;
  auto* any = reinterpret_cast<sockaddr*>(&addr);
  if ((peer ? ::getpeername(sock, any, &size) : ::getsockname(sock, any, &size)) != 0) return;
  char text[INET6_ADDRSTRLEN] = "";
  if (addr.ss_family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  }
  ip = text;
}

// Reads what has arrived without waiting, up to `cap` unread bytes. False on
// a socket error; an orderly end sets `eof`.
bool receive(GuardedServer::Connection& c, std::size_t cap) {
  char buffer[kReceiveBuffer];
  while (c.available() <= cap && !c.eof) {
    auto n = ::recv(c.sock, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      if (c.available() == 0) {
        c.compact();
        c.since = Clock::now();  // a request begins
      }
      c.data.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      c.eof = true;
    } else if (errno != EINTR) {
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
  }
  return true;
}

// What httplib reads one request through: the head from what the poller
// received, then the body from the socket within its budget and deadline.
class RequestStream final : public httplib::Stream {
 public:
  RequestStream(GuardedServer::Connection& c, const ConnectionLimits& limits, int stop_fd)
      : c_(c), limits_(limits), stop_fd_(stop_fd) {}

  void start() {
    refusal_ = current_refusal = 0;
    deadline_ = c_.since + limits_.request;
    body_left_ = limits_.body_bytes + kChunkFraming;
    auto data = c_.unread();
    auto head = head_of(data);
    if (head && head->size <= limits_.head_bytes && head->headers <= limits_.header_count) {
      head_left_ = head->size;
      if (head->length && *head->length > limits_.body_bytes) body_left_ = 0;
      return;
    }
    // httplib reads the request line, fails on the headers, and the error
    // handler answers with the refusal.
    refuse(431);
    auto line = data.find("\r\n");
    head_left_ =
        line == std::string_view::npos ? std::min(data.size(), limits_.head_bytes) : line + 2;
  }
  int refusal() const { return refusal_; }

  bool is_readable() const override {
    return c_.available() > 0 || wait_for(c_.sock, POLLIN, stop_fd_, ms_until(deadline_));
  }
  bool is_writable() const override {
    return wait_for(c_.sock, POLLOUT, stop_fd_, kWriteTimeoutMs);
  }

  ssize_t read(char* ptr, size_t size) override {
    if (head_left_ > 0) {
      auto n = std::min({size, head_left_, c_.available()});
      if (n == 0) return -1;
      take(ptr, n);
      head_left_ -= n;
      return static_cast<ssize_t>(n);
    }
    if (refusal_) return -1;
    if (body_left_ == 0) {
      refuse(413);
      return -1;
    }
    if (c_.available() == 0 && !fill()) return -1;
    auto n = std::min({size, body_left_, c_.available()});
    take(ptr, n);
    body_left_ -= n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    auto n = ::send(c_.sock, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address_of(c_.sock, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address_of(c_.sock, false, ip, port);
  }
  socket_t socket() const override { return c_.sock; }

 private:
  void refuse(int status) { refusal_ = current_refusal = status; }
  void take(char* ptr, std::size_t n) {
    std::memcpy(ptr, c_.data.data() + c_.pos, n);
    c_.pos += n;
  }
  // Waits for more of the body, until the request's deadline.
  bool fill() {
    c_.compact();
    while (!c_.eof && wait_for(c_.sock, POLLIN, stop_fd_, ms_until(deadline_))) {
      if (!receive(c_, kReceiveBuffer)) return false;
      if (c_.available() > 0) return true;
    }
    if (!c_.eof && Clock::now() >= deadline_) refuse(408);
    return false;
  }

  GuardedServer::Connection& c_;
  const ConnectionLimits& limits_;
  int stop_fd_;
  int refusal_ = 0;
  std::size_t head_left_ = 0;
  std::size_t body_left_ = 0;
  Clock::time_point deadline_;
};

// httplib hands each accepted socket to its task queue; this one passes it
// straight to the poller, on the accepting thread.
class HandOver final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

GuardedServer::GuardedServer(ConnectionLimits limits)
    : limits_(limits),
      wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      stop_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      workers_(std::make_unique<httplib::ThreadPool>(limits.workers)) {
  new_task_queue = [] { return new HandOver; };
  poller_ = std::thread([this] { poll_loop(); });
}

GuardedServer::~GuardedServer() {
  stop();
  poller_.join();
  workers_->shutdown();  // queued connections see the stop and end at once
  ::close(wake_fd_);
  ::close(stop_fd_);
}

bool GuardedServer::bind_to_port(const std::string& host, int port, int socket_flags) {
  if (!httplib::Server::bind_to_port(host, port, socket_flags)) return false;
  ::listen(svr_sock_, SOMAXCONN);  // listening already: this only deepens the queue
  return true;
}

int GuardedServer::bind_to_any_port(const std::string& host, int socket_flags) {
  int port = httplib::Server::bind_to_any_port(host, socket_flags);
  if (port > 0) ::listen(svr_sock_, SOMAXCONN);
  return port;
}

void GuardedServer::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    incoming_.clear();
  }
  std::uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);
  (void)!::write(wake_fd_, &one, sizeof one);
  httplib::Server::stop();
}

int GuardedServer::refusal() { return current_refusal; }

bool GuardedServer::process_and_close_socket(socket_t sock) {
  int yes = 1;  // else small replies wait ~40 ms for a delayed ACK
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  park(std::make_unique<Connection>(sock));
  return true;
}

void GuardedServer::park(std::unique_ptr<Connection> connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return;  // closes it
  connection->compact();
  incoming_.push_back(std::move(connection));
  std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
}

bool GuardedServer::arrived(const Connection& c) const {
  auto data = c.unread();
  auto head = head_of(data);
  if (!head) return data.size() > limits_.head_bytes || (c.eof && !data.empty());
  if (head->size > limits_.head_bytes || head->headers > limits_.header_count || head->streams ||
      !head->length || *head->length > limits_.body_bytes)
    return true;
  return data.size() >= head->size + *head->length || c.eof;
}

void GuardedServer::poll_loop() {
  int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.fd = wake_fd_;
  ::epoll_ctl(epoll, EPOLL_CTL_ADD, wake_fd_, &wake);
  std::unordered_map<int, std::unique_ptr<Connection>> held;
  auto release = [&](int fd) {
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
    auto connection = std::move(held[fd]);
    held.erase(fd);
    return connection;
  };
  const std::size_t cap = limits_.head_bytes + limits_.body_bytes + kReceiveBuffer;
  auto last_sweep = Clock::now();
  epoll_event events[64];

  while (!stopping_) {
    int n = ::epoll_wait(epoll, events, 64, 100);
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == wake_fd_) {
        std::uint64_t count;
        (void)!::read(wake_fd_, &count, sizeof count);
        std::vector<std::unique_ptr<Connection>> arrivals;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          arrivals.swap(incoming_);
        }
        for (auto& connection : arrivals) {
          if (held.size() >= limits_.connections) {
            // Room for the newcomer: the connection idle the longest goes.
            auto oldest = held.end();
            for (auto it = held.begin(); it != held.end(); ++it)
              if (it->second->available() == 0 &&
                  (oldest == held.end() || it->second->since < oldest->second->since))
                oldest = it;
            if (oldest == held.end()) continue;  // all busy sending: refuse the newcomer
            release(oldest->first);
          }
          int sock = connection->sock;
          epoll_event event{};
          event.events = EPOLLIN | EPOLLRDHUP;
          event.data.fd = sock;
          if (::epoll_ctl(epoll, EPOLL_CTL_ADD, sock, &event) == 0)
            held.emplace(sock, std::move(connection));
        }
        continue;
      }
      auto it = held.find(fd);
      if (it == held.end()) continue;
      auto& connection = *it->second;
      if (!receive(connection, cap) || (connection.eof && connection.available() == 0)) {
        release(fd);
      } else if (arrived(connection)) {
        auto ready = std::make_shared<std::unique_ptr<Connection>>(release(fd));
        workers_->enqueue([this, ready] { serve(std::move(*ready)); });
      } else if (connection.eof) {
        release(fd);
      }
    }
    auto now = Clock::now();
    if (now - last_sweep >= std::chrono::milliseconds(100)) {
      last_sweep = now;
      for (auto it = held.begin(); it != held.end();) {
        auto limit = it->second->available() > 0 ? limits_.request : limits_.idle;
        if (now - it->second->since > limit) {
          ::epoll_ctl(epoll, EPOLL_CTL_DEL, it->first, nullptr);
          it = held.erase(it);
        } else {
          ++it;
        }
      }
    }
  }
  held.clear();
  ::close(epoll);
}

void GuardedServer::serve(std::unique_ptr<Connection> c) {
  RequestStream stream(*c, limits_, stop_fd_);
  // Ranges are for files; an API reply is whole, never thousands of parts.
  const std::function<void(httplib::Request&)> setup = [](httplib::Request& req) {
    req.ranges.clear();
  };
  for (;;) {
    stream.start();
    bool closed = false;
    bool last = ++c->served >= limits_.requests_per_connection || stopping_;
    bool answered = process_request(stream, last, closed, setup);
    int refused = stream.refusal();
    current_refusal = 0;
    if (!answered || closed || last || refused || stopping_) {
      if (refused) {
        // The rest of the request is unread: closing now would reset the
        // connection and could destroy the reply before the client reads it.
        ::shutdown(c->sock, SHUT_WR);
        auto until = Clock::now() + kLinger;
        std::size_t drained = 0;
        char sink[kReceiveBuffer];
        while (drained < kLingerBytes && wait_for(c->sock, POLLIN, stop_fd_, ms_until(until))) {
          auto n = ::recv(c->sock, sink, sizeof sink, MSG_DONTWAIT);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
          if (n > 0) drained += static_cast<std::size_t>(n);
        }
      }
      return;
    }
    c->compact();
    c->since = Clock::now();
    // A busy client's next request usually follows at once: a moment's wait
    // here saves handing the connection to the poller and back.
    if (!arrived(*c) && !c->eof &&
        wait_for(c->sock, POLLIN, stop_fd_, static_cast<int>(kNextRequestWait.count())) &&
        !receive(*c, kReceiveBuffer))
      return;
    if (!arrived(*c)) {
      if (!c->eof) park(std::move(c));
      return;
    }
  }
}

}  // namespace devservice
