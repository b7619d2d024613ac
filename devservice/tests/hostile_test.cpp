// What a hostile local program or web page can send the service: foreign
// Host names, cross-site forms, oversized and slow requests, look-alike
// addresses. Raw sockets on loopback where httplib's client would not send it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string_view>
#include <vector>

#include "harness.h"

namespace devservice::test {
namespace {

// One raw loopback connection; every wait on it is bounded.
class Raw {
 public:
  explicit Raw(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    timeval two_seconds{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &two_seconds, sizeof two_seconds);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Raw() { ::close(fd_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  // False once the service no longer takes what is sent.
  bool send(std::string_view data) {
    while (!data.empty()) {
      auto n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Whether a reply or the end of the connection is there within `ms`.
  bool readable(int ms) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }
  // What the service sends until it closes the connection or `ms` pass quietly.
  std::string read_all(int ms = 3000) {
    std::string reply;
    char buffer[16384];
    while (readable(ms)) {
      auto n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(n));
    }
    return reply;
  }
  static int status(const std::string& reply) {
    return reply.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(reply.substr(9, 3)) : 0;
  }
  // The status of every reply in `replies`, in order (their JSON bodies never hold "HTTP/1.1 ").
  static std::vector<int> statuses(const std::string& replies) {
    std::vector<int> found;
    for (auto at = replies.find("HTTP/1.1 "); at != std::string::npos;
         at = replies.find("HTTP/1.1 ", at + 1))
      found.push_back(std::stoi(replies.substr(at + 9, 3)));
    return found;
  }
  static std::string message(const std::string& reply) {
    auto end = reply.find("\r\n\r\n");
    if (end == std::string::npos) return "";
    auto body = json::parse(reply.substr(end + 4), nullptr, false);
    return body.is_object() ? body.value("message", "") : "";
  }

 private:
  int fd_;
  bool connected_ = false;
};

class HostileTest : public ServiceTest {
 protected:
  std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }
  // A request head as a raw client sends it, ending the connection after the reply.
  std::string head(const std::string& request_line, const std::string& host,
                   const std::string& extra = "") const {
    return request_line + "\r\n" + (host.empty() ? "" : "Host: " + host + "\r\n") + extra +
           "Connection: close\r\n\r\n";
  }
  // The head of a request with a body, kept alive: the service decides when it ends.
  std::string post_head(const std::string& extra) const {
    return "POST /api/auth/telegram/exchange HTTP/1.1\r\nHost: " + authority() +
           "\r\nContent-Type: application/json\r\n" + extra + "\r\n";
  }
  std::string exchange_raw(const std::string& request) {
    Raw raw(port_);
    EXPECT_TRUE(raw.connected());
    raw.send(request);
    return raw.read_all();
  }
};

constexpr const char* kRelease = "GET /v1/client/releases/latest?currentVersion=0.9.1 HTTP/1.1";
constexpr const char* kExchangeBody = R"({"challenge":"chl_x","verifier":"vfy_x"})";  // 40 bytes
using Clock = std::chrono::steady_clock;

// --- who may talk to it ---------------------------------------------------------

TEST_F(HostileTest, AnswersOnlyToItsOwnHostName) {
  const auto port = std::to_string(port_);
  struct Row {
    std::string host;
    int status;
  } rows[] = {{"127.0.0.1:" + port, 200},
              {"localhost:" + port, 200},
              {"LocalHost:" + port, 200},
              {"rebind.evil.example:" + port, 403},
              {"evil.example", 403},
              {"127.0.0.1", 403},
              {"127.0.0.1:1" + port, 403},
              {"localhost:" + port + ".evil.example", 403},
              {"", 403}};
  for (const auto& row : rows) {
    auto reply = exchange_raw(head(kRelease, row.host));
    EXPECT_EQ(Raw::status(reply), row.status) << row.host;
    if (row.status == 403) {
      EXPECT_NE(Raw::message(reply).find("Unknown Host"), std::string::npos);
    }
    // The mailbox holds sign-in codes: a rebinding page must not read it either.
    auto mailbox = exchange_raw(head("GET /dev/mailbox.json HTTP/1.1", row.host));
    EXPECT_EQ(Raw::status(mailbox), row.status) << row.host;
  }
}

TEST_F(HostileTest, DevFormsAreTakenOnlyFromTheDevPages) {
  const auto port = std::to_string(port_);
  struct Row {
    std::string origin, referer;  // "-": not sent
    int status;
  } rows[] = {
      {"http://127.0.0.1:" + port, "-", 303},
      {"http://localhost:" + port, "-", 303},
      {"-", "http://127.0.0.1:" + port + "/api/auth/desktop-google-start", 303},
      {"-", "http://localhost:" + port, 303},
      {"http://evil.example", "-", 403},
      {"http://evil.example", "http://127.0.0.1:" + port + "/dev", 403},
      {"null", "-", 403},
      {"https://127.0.0.1:" + port, "-", 403},
      {"http://127.0.0.1:" + port + ".evil.example", "-", 403},
      {"-", "http://evil.example/?http://127.0.0.1:" + port + "/", 403},
      {"-", "http://127.0.0.1:" + port + ".evil.example/", 403},
      {"-", "-", 403},
  };
  int n = 0;
  for (const auto& row : rows) {
    httplib::Headers h;
    if (row.origin != "-") h.emplace("Origin", row.origin);
    if (row.referer != "-") h.emplace("Referer", row.referer);
    auto email = "gina" + std::to_string(n++) + "@example.com";
    auto res = client_->Post("/dev/google/approve", h, httplib::Params{{"email", email}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.status) << row.origin << " " << row.referer;
    if (row.status == 403) {
      EXPECT_EQ(res->get_header_value("Location"), "") << row.origin << " " << row.referer;
      EXPECT_NE(message(res).find("Cross-site form refused"), std::string::npos) << res->body;
    } else {
      EXPECT_NE(token_in(res->get_header_value("Location")), "") << row.origin;
    }
  }
  EXPECT_EQ(count("SELECT count(*) FROM users"), 4) << "only the accepted forms made accounts";
  // Every state-changing form is guarded, not just Google's.
  for (auto path : {"/dev/google/cancel", "/dev/telegram/approve", "/dev/wallet/approve",
                    "/dev/accounts/revoke", "/dev/accounts/access"}) {
    auto res = client_->Post(path, {{"Origin", "http://evil.example"}}, httplib::Params{});
    EXPECT_EQ(res->status, 403) << path;
  }
  // The API keeps serving the application's cross-origin requests.
  auto api = post("/api/auth/telegram/challenge", "{}", "", kAppOrigin);
  EXPECT_EQ(api->status, 200);
  EXPECT_EQ(api->get_header_value("Access-Control-Allow-Origin"), kAppOrigin);
}

// --- limits -----------------------------------------------------------------------

TEST_F(HostileTest, ChunkedBodyOverTheLimitIsRefusedWithoutReadingItAll) {
  Raw raw(port_);
  ASSERT_TRUE(raw.connected());
  raw.send(head("POST /api/auth/telegram/exchange HTTP/1.1", authority(),
                "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n"));
  const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
  const std::size_t total = 64u << 20;
  std::size_t sent = 0;
  while (sent < total && !raw.readable(0) && raw.send(chunk)) sent += 0x10000;
  if (sent == total) raw.send("0\r\n\r\n");
  auto reply = raw.read_all();
  EXPECT_EQ(Raw::status(reply), 413) << reply.substr(0, 200);
  EXPECT_NE(Raw::message(reply).find("too large"), std::string::npos);
  EXPECT_LT(sent, total / 2) << "the service read the whole body";
  // A chunked body within the limit is still read.
  Raw small(port_);
  auto body = R"({"challenge":"chl_x","verifier":"vfy_x"})";
  small.send(head("POST /api/auth/telegram/exchange HTTP/1.1", authority(),
                  "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n") +
             "10\r\n" + std::string(body, 16) + "\r\n" + "18\r\n" + std::string(body + 16) +
             "\r\n0\r\n\r\n");
  EXPECT_EQ(Raw::status(small.read_all()), 404) << "an unknown challenge, read whole";
}

TEST_F(HostileTest, AnUnreadableBodyLengthIsRefusedAtOnce) {
  for (const char* framing : {
           "Content-Length: 12abc\r\n",
           "Content-Length: abc\r\n",
           "Content-Length: -1\r\n",
           "Content-Length: 1e3\r\n",
           "Content-Length: \r\n",
           "Content-Length: 40\r\nContent-Length: 41\r\n",
           "Transfer-Encoding: gzip\r\n",
           "Transfer-Encoding: gzip, chunked\r\n",
           "Transfer-Encoding: chunked\r\nContent-Length: 40\r\n",
       }) {
    Raw raw(port_);
    auto started = Clock::now();
    raw.send(post_head(framing));
    auto reply = raw.read_all();
    EXPECT_EQ(Raw::status(reply), 400) << framing << reply;
    EXPECT_NE(Raw::message(reply).find("body length"), std::string::npos) << framing << reply;
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2))
        << framing << ": answered and closed at once";
  }
  // A number is read, with the blanks around it.
  Raw raw(port_);
  raw.send(post_head("Content-Length:  40 \r\nContent-Length: 40\r\nConnection: close\r\n") +
           kExchangeBody);
  EXPECT_EQ(Raw::status(raw.read_all()), 404) << "an unknown challenge, read whole";
}

TEST_F(HostileTest, ExpectContinueIsAnsweredAtOnce) {
  // Within the limit: "100 Continue" at once (once), then the reply once the body is in.
  Raw raw(port_);
  raw.send(post_head("Content-Length: 40\r\nExpect: 100-continue\r\nConnection: close\r\n"));
  ASSERT_TRUE(raw.readable(1000)) << "no 100 Continue";
  char interim[64] = {};
  auto n = ::recv(raw.fd(), interim, sizeof interim - 1, 0);
  EXPECT_EQ(std::string(interim, n > 0 ? n : 0), "HTTP/1.1 100 Continue\r\n\r\n");
  raw.send(kExchangeBody);
  auto reply = raw.read_all();
  EXPECT_EQ(Raw::statuses(reply), std::vector<int>{404}) << reply;
  // Over the limit: 413 at once, with no 100 that would invite the body.
  Raw large(port_);
  large.send(post_head("Content-Length: 1000000\r\nExpect: 100-continue\r\n"));
  reply = large.read_all();
  EXPECT_EQ(Raw::statuses(reply), std::vector<int>{413}) << reply;
  // A client that sends its body without waiting gets no 100 either.
  Raw eager(port_);
  eager.send(post_head("Content-Length: 40\r\nExpect: 100-continue\r\nConnection: close\r\n") +
             kExchangeBody);
  reply = eager.read_all();
  EXPECT_EQ(Raw::statuses(reply), std::vector<int>{404}) << reply;
}

TEST_F(HostileTest, PipelinedRequestsAreAnsweredInOrder) {
  const std::string body = kExchangeBody;
  const std::string release = std::string(kRelease) + "\r\nHost: " + authority() + "\r\n";
  const std::string mailbox = "GET /dev/mailbox.json HTTP/1.1\r\nHost: " + authority() + "\r\n\r\n";
  struct Row {
    std::string request;
    int status;
  } rows[] = {
      {release + "\r\n", 200},
      // A GET's body is not read, but it is the GET's: never a request of its own.
      {release + "Content-Length: " + std::to_string(mailbox.size()) + "\r\n\r\n" + mailbox, 200},
      {post_head("Content-Length: 40\r\n") + body, 404},
      {post_head("Transfer-Encoding: chunked\r\n") + "10\r\n" + body.substr(0, 16) +
           "\r\n18;ext=1\r\n" + body.substr(16) + "\r\n0\r\n\r\n",
       404},
      // Neither length nor chunked: no body, and not the requests that follow.
      {post_head(""), 400},
      {"OPTIONS /v1/hello HTTP/1.1\r\nHost: " + authority() + "\r\nOrigin: " + kAppOrigin +
           "\r\n\r\n",
       204},
      {release + "Connection: close\r\n\r\n", 200},
  };
  std::string requests;
  std::vector<int> statuses;
  for (const auto& row : rows) {
    requests += row.request;
    statuses.push_back(row.status);
  }
  Raw raw(port_);
  raw.send(requests);  // in one write, on one connection
  auto reply = raw.read_all();
  EXPECT_EQ(Raw::statuses(reply), statuses) << reply;
}

TEST_F(HostileTest, HeadersAreCappedInCountAndSize) {
  auto many = [](int count, std::size_t size) {
    std::string headers;
    for (int i = 0; i < count; ++i)
      headers += "X-Filler-" + std::to_string(i) + ": " + std::string(size, 'v') + "\r\n";
    return headers;
  };
  struct Row {
    std::string headers;
    int status;
  } rows[] = {{many(90, 100), 200},      // a large but plausible request
              {many(150, 10), 431},      // too many
              {many(6, 8000), 431},      // too large in all, each line within httplib's own cap
              {many(3000, 8000), 431}};  // the flood: refused before it is read
  for (const auto& row : rows) {
    auto reply = exchange_raw(head(kRelease, authority(), row.headers));
    EXPECT_EQ(Raw::status(reply), row.status) << row.headers.size() << " bytes of headers";
    if (row.status == 431) {
      EXPECT_NE(Raw::message(reply).find("headers too large"), std::string::npos) << reply;
    }
  }
  EXPECT_EQ(get("/v1/client/releases/latest?currentVersion=0.9.1")->status, 200);
}

TEST_F(HostileTest, RangeIsIgnoredOnReplies) {
  std::string parts = "bytes=0-0";
  for (int i = 0; i < 2000; ++i) parts += ",0-";
  auto whole = get("/v1/client/releases/latest?currentVersion=0.9.1");
  for (const auto& range : {std::string("bytes=0-3"), parts}) {
    auto res = client_->Get("/v1/client/releases/latest?currentVersion=0.9.1", {{"Range", range}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << range.substr(0, 20);
    EXPECT_EQ(res->body, whole->body) << range.substr(0, 20);
    EXPECT_EQ(res->get_header_value("Content-Type").rfind("application/json", 0), 0u);
  }
}

// --- slow and idle clients ------------------------------------------------------------

TEST_F(HostileTest, IdleAndSlowConnectionsDoNotStarveIt) {
  std::vector<std::unique_ptr<Raw>> hogs;
  for (int i = 0; i < 100; ++i) hogs.push_back(std::make_unique<Raw>(port_));  // idle
  for (int i = 0; i < 40; ++i) {  // a request begun and never finished
    hogs.push_back(std::make_unique<Raw>(port_));
    hogs.back()->send("GET /v1/hello HTTP/1.1\r\nHost: " + authority() + "\r\nX-Slow: ");
  }
  for (const auto& hog : hogs) ASSERT_TRUE(hog->connected());
  client_->set_read_timeout(2, 0);
  client_->set_connection_timeout(2, 0);
  for (int i = 0; i < 5; ++i) {
    auto res = get("/v1/client/releases/latest?currentVersion=0.9.1");
    ASSERT_TRUE(res) << "no answer with 140 idle or slow connections open";
    EXPECT_EQ(res->status, 200);
  }
}

TEST_F(HostileTest, BodiesThatNeverFinishDoNotTakeTheWorkers) {
  struct Kind {
    const char* name;
    std::string head, trickle;
  } kinds[] = {
      {"chunked, a chunk at a time", post_head("Transfer-Encoding: chunked\r\n"), "1\r\n \r\n"},
      {"Expect: 100-continue, no body", post_head("Content-Length: 40\r\nExpect: 100-continue\r\n"),
       ""},
      {"Content-Length not a number", post_head("Content-Length: 12abc\r\n"), ""},
  };
  client_->set_read_timeout(5, 0);
  client_->set_connection_timeout(5, 0);
  for (const auto& kind : kinds) {
    std::vector<std::unique_ptr<Raw>> hogs;  // more than the service has workers
    for (int i = 0; i < 40; ++i) {
      hogs.push_back(std::make_unique<Raw>(port_));
      ASSERT_TRUE(hogs.back()->connected());
      hogs.back()->send(kind.head);
    }
    for (int round = 0; round < 5; ++round) {
      for (const auto& hog : hogs) hog->send(kind.trickle);  // the slow ones keep sending
      auto started = Clock::now();
      auto res = get("/v1/client/releases/latest?currentVersion=0.9.1");
      if (!res) {
        ADD_FAILURE() << kind.name << ": no answer within 5 s while 40 such bodies hang";
        break;
      }
      EXPECT_EQ(res->status, 200);
      EXPECT_LT(Clock::now() - started, std::chrono::seconds(5)) << kind.name;
    }
  }
}

// The same limits, short enough to watch them act.
class TimeoutTest : public HostileTest {
 protected:
  void configure(Options& options) override {
    options.limits.idle = std::chrono::milliseconds(200);
    options.limits.request = std::chrono::milliseconds(400);
  }
};

TEST_F(TimeoutTest, IdleAndSlowConnectionsAreClosed) {
  auto started = Clock::now();
  Raw idle(port_);
  EXPECT_TRUE(idle.readable(3000));
  EXPECT_EQ(idle.read_all(), "") << "closed without a reply";
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));

  // A head sent a byte at a time is cut off at the request's deadline.
  Raw slow(port_);
  const std::string request = head(kRelease, authority());
  std::size_t sent = 0;
  while (sent < request.size() && !slow.readable(50) && slow.send(request.substr(sent, 1))) ++sent;
  EXPECT_LT(sent, request.size()) << "the slow head was served";

  // A chunked body that trickles is refused with 408 at the same deadline.
  Raw trickle(port_);
  trickle.send(head("POST /api/auth/telegram/exchange HTTP/1.1", authority(),
                    "Transfer-Encoding: chunked\r\n") +
               "40\r\n");
  for (int i = 0; i < 60 && !trickle.readable(50); ++i) trickle.send(" ");
  auto reply = trickle.read_all();
  EXPECT_EQ(Raw::status(reply), 408) << reply;
  EXPECT_FALSE(Raw::message(reply).empty());
}

TEST_F(TimeoutTest, ABodyPastTheDeadlineIsAnswered408AndClosed) {
  struct Row {
    const char* name;
    std::string head, part;
  } rows[] = {
      {"declared length", post_head("Content-Length: 40\r\n"), std::string(kExchangeBody, 10)},
      {"chunked", post_head("Transfer-Encoding: chunked\r\n"),
       "a\r\n" + std::string(kExchangeBody, 10)},
      {"Expect: 100-continue", post_head("Content-Length: 40\r\nExpect: 100-continue\r\n"), ""},
  };
  for (const auto& row : rows) {
    Raw raw(port_);
    auto started = Clock::now();
    raw.send(row.head + row.part);
    auto reply = raw.read_all();
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    if (reply.rfind(interim, 0) == 0) reply.erase(0, interim.size());
    EXPECT_EQ(Raw::status(reply), 408) << row.name << ": " << reply;
    EXPECT_NE(Raw::message(reply).find("too slowly"), std::string::npos)
        << row.name << ": " << reply;
    EXPECT_NE(reply.find("Connection: close"), std::string::npos) << row.name;
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2))
        << row.name << ": closed after the reply";
  }
}

// --- look-alike addresses -----------------------------------------------------------

TEST_F(HostileTest, AddressesWithInvisibleCharactersAreRefused) {
  for (const char* email : {
           "ann\u00a0@example.com",      // no-break space
           "ann\u200b@example.com",      // zero-width space
           "an\u200dn@example.com",      // zero-width joiner
           "ann@exa\u200cmple.com",      // zero-width non-joiner
           "\u202eann@example.com",      // right-to-left override
           "ann\u2066@example.com",      // left-to-right isolate
           "ann\ufeff@example.com",      // zero-width no-break space
           "an\u00adn@example.com",      // soft hyphen
           "ann\u3000@example.com",      // ideographic space
           "ann\u0085@example.com",      // next line (C1 control)
           "ann\u2028@example.com",      // line separator
           "ann\u3164@example.com",      // Hangul filler
           "ann\ufe0f@example.com",      // variation selector
           "ann\U000e0041@example.com",  // tag letter
       }) {
    auto res = post("/api/auth/email-otp/send-verification-otp",
                    json{{"email", email}, {"type", "sign-in"}}.dump());
    EXPECT_EQ(res->status, 400) << email;
    EXPECT_EQ(message(res), "Invalid email address") << email;
  }
  // Invalid UTF-8 from a form, where no JSON parser stands guard.
  auto form_reply = form("/dev/google/approve", {{"email", "ann\xc2@example.com"}});
  EXPECT_EQ(form_reply->status, 400);
  EXPECT_EQ(count("SELECT count(*) FROM users"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM email_codes"), 0);
  // Letters of any script are still addresses.
  for (const char* email : {"josé@example.com", "用户@例子.中国", "ann@example.com"}) {
    auto res = post("/api/auth/email-otp/send-verification-otp",
                    json{{"email", email}, {"type", "sign-in"}}.dump());
    EXPECT_EQ(res->status, 200) << email << ": " << res->body;
  }
}

}  // namespace
}  // namespace devservice::test
