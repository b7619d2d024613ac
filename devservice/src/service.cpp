#include "service.h"

#include <stdexcept>

namespace devservice {

DevService::DevService(Options options)
    : options_(std::move(options)),
      store_(options_.db, options_.clock),
      context_{store_, options_.release_file, {}, std::string(kova::build::app_origin)},
      server_(options_.limits) {
  add_edges(server_, context_, options_.log);
  add_api_routes(server_, context_);
  add_pages(server_, context_);
}

int DevService::bind() {
  int port = options_.port;
  if (port == 0)
    port = server_.bind_to_any_port(options_.host);
  else if (!server_.bind_to_port(options_.host, port))
    port = -1;
  if (port <= 0)
    throw std::runtime_error("cannot listen on " + options_.host + ":" +
                             std::to_string(options_.port));
  // The pages' addresses: the address bound, or loopback when bound to every interface.
  std::string host =
      options_.host == "0.0.0.0" || options_.host == "::" ? "127.0.0.1" : options_.host;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  context_.base_url = "http://" + host + ":" + std::to_string(port);
  return port;
}

void DevService::run() { server_.listen_after_bind(); }

void DevService::stop() { server_.stop(); }

}  // namespace devservice
