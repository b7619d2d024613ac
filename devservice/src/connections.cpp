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
  // What is unread is the next request, or its beginning: its clock starts.
  void next_request() {
    compact();
    since = Clock::now();
    continued = false;
    chunks = 0;
  }

  socket_t sock;
  std::string data;  // received; httplib has read it up to `pos`
  std::size_t pos = 0;
  bool eof = false;        // the client sent all it will
  bool continued = false;  // "100 Continue" sent for the request being received
  std::size_t chunks = 0;  // of its chunked body, the whole chunks already checked
  bool closing = false;    // refused: what still arrives is drained, then it closes
  std::size_t served = 0;
  std::size_t drained = 0;
  Clock::time_point since;  // idle since, or the request's first byte, or its refusal
};

namespace {

thread_local GuardedServer::Refusal current_refusal;

constexpr std::size_t kChunkFraming = 4096;  // chunk-size lines on top of a chunked body
constexpr int kWriteTimeoutMs = 5000;
constexpr auto kLinger = std::chrono::milliseconds(500);
constexpr std::size_t kLingerBytes = 1 << 20;
constexpr std::size_t kReceiveBuffer = 16 * 1024;
constexpr auto kNextRequestWait = std::chrono::milliseconds(2);
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr auto npos = std::string_view::npos;

// Waits until `sock` is ready for `events`; false on timeout or once the service stops.
bool wait_for(socket_t sock, short events, int stop_fd, int timeout_ms) {
  pollfd fds[2] = {{sock, events, 0}, {stop_fd, POLLIN, 0}};
  int n;
  do n = ::poll(fds, 2, timeout_ms);
  while (n < 0 && errno == EINTR);
  return n > 0 && !(fds[1].revents & POLLIN) && fds[0].revents != 0;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == y;
         });
}

// The value of header `line` if it is named `name` (lower case), without its blanks.
std::optional<std::string_view> value_of(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':' ||
      !iequals(line.substr(0, name.size()), name))
    return std::nullopt;
  auto value = line.substr(name.size() + 1);
  auto first = value.find_first_not_of(" \t");
  if (first == npos) return value.substr(0, 0);
  return value.substr(first, value.find_last_not_of(" \t") + 1 - first);
}

// The size of the chunked body at the start of `body` (its chunks, the last
// chunk and the trailer section): 0 while it has not all arrived, npos if its
// framing is not chunked framing. It resumes at `at`, the end of the whole
// chunks an earlier call checked, and moves it on: a body that arrives a
// chunk at a time is read once, not once per chunk.
std::size_t chunked_size(std::string_view body, std::size_t& at) {
  for (;;) {
    auto eol = body.find("\r\n", at);
    if (eol == npos) return 0;
    auto line = body.substr(at, eol - at);
    auto digits = std::min(line.find_first_not_of("0123456789abcdefABCDEF"), line.size());
    if (digits == 0 || digits > 15 ||
        (digits < line.size() && std::string_view(" \t;").find(line[digits]) == npos))
      return npos;
    auto size = std::stoull(std::string(line.substr(0, digits)), nullptr, 16);
    auto data = eol + 2;
    if (size == 0) {  // the last chunk; the trailer section ends at a blank line
      if (body.substr(data, 2) == "\r\n") return data + 2;
      auto end = body.find("\r\n\r\n", data);
      return end == npos ? 0 : end + 4;
    }
    if (body.size() < data + size + 2) return 0;
    if (body.substr(data + size, 2) != "\r\n") return npos;
    at = data + size + 2;
  }
}

// What has arrived of the request at the start of a connection's unread data:
// it is whole, to be refused, or still arriving.
struct Arrival {
  std::size_t head = 0;  // the head's size, once its blank line has arrived
  std::size_t size = 0;  // the request's, head and body, once it is whole
  int refusal = 0;       // 400 (a body length that cannot be read), 413 or 431
  bool expects = false;  // "Expect: 100-continue"
};

Arrival arrival_of(GuardedServer::Connection& c, const ConnectionLimits& limits) {
  auto data = c.unread();
  Arrival a;
  auto end = data.find("\r\n\r\n");
  if (end == npos || end + 4 > limits.head_bytes) {
    if (data.size() > limits.head_bytes) a.refusal = 431;
    return a;
  }
  a.head = end + 4;
  std::size_t headers = 0;
  std::optional<std::string_view> length, encoding;
  bool unreadable = false;
  auto rest = data.substr(0, end + 2);
  rest.remove_prefix(rest.find("\r\n") + 2);  // the request line
  while (!rest.empty()) {
    auto eol = rest.find("\r\n");
    auto line = rest.substr(0, eol);
    rest.remove_prefix(eol + 2);
    ++headers;
    if (auto value = value_of(line, "content-length")) {
      unreadable |= length && *length != *value;
      length = value;
    } else if (auto value = value_of(line, "transfer-encoding")) {
      unreadable |= encoding.has_value();
      encoding = value;
    } else if (auto value = value_of(line, "expect")) {
      a.expects = iequals(*value, "100-continue");
    }
  }
  if (headers > limits.header_count) {
    a.refusal = 431;
    return a;
  }
  // One decimal length, or chunked and no length: anything else could be
  // read more than one way.
  if (length) unreadable |= length->empty() || length->find_first_not_of("0123456789") != npos;
  if (encoding) unreadable |= length || !iequals(*encoding, "chunked");
  if (unreadable) {
    a.refusal = 400;
    return a;
  }
  auto body = data.substr(a.head);
  if (encoding) {
    auto size = chunked_size(body, c.chunks);
    if (size == npos)
      a.refusal = 400;
    else if ((size ? size : body.size()) > limits.body_bytes + kChunkFraming)
      a.refusal = 413;
    else if (size)
      a.size = a.head + size;
  } else {
    std::uint64_t size = !length               ? 0
                         : length->size() > 18 ? UINT64_MAX
                                               : std::stoull(std::string(*length));
    if (size > limits.body_bytes)
      a.refusal = 413;
    else if (body.size() >= size)
      a.size = a.head + size;
  }
  return a;
}

std::string amount(std::size_t bytes) { return std::to_string(bytes / 1024) + " KiB"; }
std::string amount(std::chrono::milliseconds time) {
  return time.count() % 1000 ? std::to_string(time.count()) + " ms"
                             : std::to_string(time.count() / 1000) + " s";
}

// Why a request is refused, said with the limits it broke.
GuardedServer::Refusal refusal_of(int status, const ConnectionLimits& limits) {
  switch (status) {
    case 400:
      return {400,
              "Request body length unreadable: send one decimal Content-Length, or "
              "Transfer-Encoding: chunked (and well-formed chunks)"};
    case 408:
      return {408, "Request sent too slowly (it must arrive whole within " +
                       amount(limits.request) + " of its first byte)"};
    case 413:
      return {413, "Request body too large (at most " + amount(limits.body_bytes) + ")"};
    case 431:
      return {431, "Request headers too large (at most " + std::to_string(limits.header_count) +
                       " headers, " + amount(limits.head_bytes) + " in all)"};
    default:
      return {};
  }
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
      if (c.available() == 0) c.next_request();
      c.data.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      c.eof = true;
    } else if (errno != EINTR) {
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
  }
  return true;
}

// Discards what a refused connection still sends. False once it is done: the
// client closed, sent too much, or the socket failed.
bool drain(GuardedServer::Connection& c) {
  char sink[kReceiveBuffer];
  for (;;) {
    auto n = ::recv(c.sock, sink, sizeof sink, MSG_DONTWAIT);
    if (n > 0 && (c.drained += static_cast<std::size_t>(n)) <= kLingerBytes) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  }
}

// What httplib reads one request through: exactly that request, from what the
// poller received, so a worker never waits for a client to send. A refused
// request is given only in part: its head, for the edges to answer the
// refusal, or its request line when the head itself is refused (httplib then
// fails on the headers, and the error handler answers).
class RequestStream final : public httplib::Stream {
 public:
  RequestStream(GuardedServer::Connection& c, const ConnectionLimits& limits, int stop_fd)
      : c_(c), limits_(limits), stop_fd_(stop_fd) {}

  // Starts on the next request; false if it is refused.
  bool start() {
    auto data = c_.unread();
    auto arrival = arrival_of(c_, limits_);
    if (arrival.refusal)
      current_refusal = refusal_of(arrival.refusal, limits_);
    else if (!arrival.size)  // handed over unfinished: it ended early, or its deadline passed
      current_refusal = c_.eof ? GuardedServer::Refusal{400, "Request ended unfinished"}
                               : refusal_of(408, limits_);
    if (arrival.size) {
      end_ = c_.pos + arrival.size;
    } else if (arrival.head && arrival.refusal != 431) {
      end_ = c_.pos + arrival.head;
    } else {
      auto line = data.find("\r\n");
      end_ = c_.pos + (line == npos ? std::min(data.size(), limits_.head_bytes) : line + 2);
    }
    return arrival.size > 0;
  }
  // Past whatever httplib left unread of the request (the body of a GET).
  void finish() { c_.pos = std::max(c_.pos, std::min(end_, c_.data.size())); }

  bool is_readable() const override { return c_.pos < end_; }
  bool is_writable() const override {
    return wait_for(c_.sock, POLLOUT, stop_fd_, kWriteTimeoutMs);
  }

  ssize_t read(char* ptr, size_t size) override {
    auto n = std::min(size, end_ - std::min(end_, c_.pos));
    std::memcpy(ptr, c_.data.data() + c_.pos, n);
    c_.pos += n;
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
  GuardedServer::Connection& c_;
  const ConnectionLimits& limits_;
  int stop_fd_;
  std::size_t end_ = 0;  // where the request (or the part httplib may read) ends in c_.data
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

const GuardedServer::Refusal& GuardedServer::refusal() { return current_refusal; }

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

bool GuardedServer::arrived(Connection& c) const {
  auto arrival = arrival_of(c, limits_);
  return arrival.size || arrival.refusal || (c.eof && c.available() > 0);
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
  auto hand_over = [&](std::unique_ptr<Connection> connection) {
    auto ready = std::make_shared<std::unique_ptr<Connection>>(std::move(connection));
    workers_->enqueue([this, ready] { serve(std::move(*ready)); });
  };
  // What a held connection's request calls for: a worker once it has arrived
  // whole (or is refused), a "100 Continue" once its head asks for one.
  auto examine = [&](int fd) {
    auto& connection = *held[fd];
    if (arrived(connection)) {
      hand_over(release(fd));
    } else if (!connection.continued && arrival_of(connection, limits_).expects) {
      connection.continued = true;
      if (::send(fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
          static_cast<ssize_t>(kContinue.size()))
        release(fd);
    }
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
          bool closing = connection->closing;
          epoll_event event{};
          event.events = EPOLLIN | EPOLLRDHUP;
          event.data.fd = sock;
          if (::epoll_ctl(epoll, EPOLL_CTL_ADD, sock, &event) != 0) continue;
          held.emplace(sock, std::move(connection));
          if (!closing) examine(sock);  // a request parked half-received may await its 100
        }
        continue;
      }
      auto it = held.find(fd);
      if (it == held.end()) continue;
      auto& connection = *it->second;
      if (connection.closing) {
        if (!drain(connection)) release(fd);
      } else if (!receive(connection, cap) || (connection.eof && connection.available() == 0)) {
        release(fd);
      } else {
        examine(fd);
      }
    }
    auto now = Clock::now();
    if (now - last_sweep >= std::chrono::milliseconds(100)) {
      last_sweep = now;
      for (auto it = held.begin(); it != held.end();) {
        auto& connection = *it->second;
        auto limit = connection.closing       ? kLinger
                     : connection.available() ? limits_.request
                                              : limits_.idle;
        if (now - connection.since <= limit) {
          ++it;
          continue;
        }
        // Past its deadline: a request whose head has arrived is answered 408
        // (by a worker, as every reply); a head still arriving is cut off.
        bool answer = !connection.closing && arrival_of(connection, limits_).head > 0;
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, it->first, nullptr);
        auto late = std::move(it->second);
        it = held.erase(it);
        if (answer) hand_over(std::move(late));
      }
    }
  }
  held.clear();
  ::close(epoll);
}

void GuardedServer::serve(std::unique_ptr<Connection> c) {
  RequestStream stream(*c, limits_, stop_fd_);
  const std::function<void(httplib::Request&)> setup = [](httplib::Request& req) {
    // Ranges are for files; an API reply is whole, never thousands of parts.
    req.ranges.clear();
    // The poller sent "100 Continue" when the body waited for it; the body is here now.
    req.headers.erase("Expect");
  };
  for (;;) {
    bool refused = !stream.start();
    bool closed = false;
    bool last = ++c->served >= limits_.requests_per_connection || refused || stopping_;
    bool answered = process_request(stream, last, closed, setup);
    stream.finish();
    current_refusal = {};
    if (refused && answered && !stopping_) {
      // The rest of the request may still be on its way: closing now would
      // reset the connection and could destroy the reply before the client
      // reads it. The poller drains it for a moment, then closes.
      ::shutdown(c->sock, SHUT_WR);
      c->data.clear();
      c->pos = 0;
      c->closing = true;
      c->since = Clock::now();
      park(std::move(c));
      return;
    }
    if (!answered || closed || last) return;
    c->next_request();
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
