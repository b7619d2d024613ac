// The local development service: the Kova backend's requests and replies,
// plus the small web pages a person uses instead of a mailbox, Telegram, a
// wallet or Google. One process, one SQLite file, loopback only by default.
#pragma once

#include <httplib.h>
#include <kova/build_config.h>

#include <filesystem>
#include <memory>
#include <string>

#include "connections.h"
#include "store.h"

namespace devservice {

struct Options {
  // The development address the dev-profile client talks to, by default.
  std::string host{kova::build::dev_service_host};
  int port = kova::build::dev_service_port;  // 0: any free port
  std::filesystem::path db;
  std::filesystem::path release_file;
  bool log = true;  // one line per request on stderr: method, path, status (never tokens)
  Clock clock = system_clock_seconds;
  ConnectionLimits limits;
};

// What the request handlers share.
struct Context {
  Store& store;
  std::filesystem::path release_file;
  std::string base_url;    // "http://HOST:PORT": where the service's own pages live
  std::string app_origin;  // the one origin that cross-origin requests may come from
};

void add_api_routes(httplib::Server& server, Context& context);
void add_pages(httplib::Server& server, Context& context);
// CORS, size limit, JSON failure bodies, the exception edge and the request log.
void add_edges(httplib::Server& server, const Context& context, bool log);

class DevService {
 public:
  explicit DevService(Options options);
  // Binds the listening socket; answers the port (useful with port 0).
  // Throws std::runtime_error when the address is taken.
  int bind();
  void run();  // serves until stop(); bind() first
  void stop();
  const std::string& base_url() const { return context_.base_url; }

 private:
  Options options_;
  Store store_;
  Context context_;
  GuardedServer server_;
};

}  // namespace devservice
