// The service's connections. One poller thread holds every connection while
// it is idle or still sending its request; a worker runs only once a request
// has arrived whole (its head, and a body of declared length). Idle and slow
// clients so cost a descriptor, never a worker, and limits bound what each
// request may hold: its head, its header count, its body (chunked included)
// and the time it takes to send them.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace devservice {

struct ConnectionLimits {
  std::size_t head_bytes = 32 * 1024;  // request line and headers
  std::size_t header_count = 100;
  std::size_t body_bytes = 64 * 1024;        // a chunked body counts as sent, framing included
  std::chrono::milliseconds idle{5000};      // waiting for a connection's next request
  std::chrono::milliseconds request{10000};  // from a request's first byte to its last
  std::size_t connections = 512;             // held at once; the longest idle one makes room
  std::size_t workers = 32;
  std::size_t requests_per_connection = 1000;
};

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(ConnectionLimits limits = {});
  ~GuardedServer() override;
  GuardedServer(const GuardedServer&) = delete;
  GuardedServer& operator=(const GuardedServer&) = delete;

  // httplib's, with a listen backlog for bursts of connections (its own is 5:
  // a burst of a few dozen waits seconds for SYN retries).
  bool bind_to_port(const std::string& host, int port, int socket_flags = 0);
  int bind_to_any_port(const std::string& host, int socket_flags = 0);
  // Stops listening and ends every connection, held or being served.
  void stop();

  // Why the connection layer refuses the request the calling worker serves:
  // 400 (a body length that cannot be read, or a request that ended
  // unfinished), 408 (sent too slowly), 413 (body too large), 431 (head too
  // large), with a message that names the limit; status 0 if it is not refused.
  struct Refusal {
    int status = 0;
    std::string message;
  };
  static const Refusal& refusal();

  struct Connection;

 protected:
  bool process_and_close_socket(socket_t sock) override;

 private:
  void poll_loop();
  void park(std::unique_ptr<Connection> connection);
  void serve(std::unique_ptr<Connection> connection);
  bool arrived(Connection& connection) const;

  ConnectionLimits limits_;
  std::atomic<bool> stopping_{false};
  int wake_fd_ = -1;  // eventfd: the poller has new connections to hold
  int stop_fd_ = -1;  // eventfd, readable once stop() ran: every wait ends
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> incoming_;
  std::unique_ptr<httplib::ThreadPool> workers_;
  std::thread poller_;
};

}  // namespace devservice
