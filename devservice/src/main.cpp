// kova-devservice: the local stand-in for the Kova backend (see README.md).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "service.h"

namespace {

// The defaults are the development address of the build configuration.
std::string usage() {
  const std::string port = std::to_string(kova::build::dev_service_port);
  const std::string host(kova::build::dev_service_host);
  return R"(usage: kova-devservice [options]

  --port N            port to listen on (default )" +
         port + R"(; 0 picks a free one)
  --host ADDRESS      address to listen on (default )" +
         host + R"(: this machine only)
  --db PATH           SQLite file (default $XDG_STATE_HOME/kova-devservice/dev.sqlite3,
                      else ~/.local/state/kova-devservice/dev.sqlite3)
  --release-file PATH JSON file of the latest release (default: devservice/release.json)
  --print-data-dir    print the folder that holds the data, and exit
  --quiet             no request log on standard error
  --help              this text
)";
}

std::filesystem::path default_db() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::filesystem::path base;
  if (state && *state == '/')
    base = state;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::filesystem::path(home) / ".local/state";
  else
    throw std::runtime_error("neither XDG_STATE_HOME nor HOME is set; pass --db PATH");
  return base / "kova-devservice" / "dev.sqlite3";
}

bool is_loopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) try {
  devservice::Options options;
  options.release_file = KOVA_DEVSERVICE_RELEASE_FILE;
  bool print_data_dir = false;

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    } else if ((arg == "--port" || arg == "--host" || arg == "--db" || arg == "--release-file") &&
               i + 1 < argc) {
      value = argv[++i];
    }
    if (arg == "--port" && !value.empty() &&
        value.find_first_not_of("0123456789") == std::string::npos && value.size() <= 5 &&
        std::stoi(value) <= 65535)
      options.port = std::stoi(value);
    else if (arg == "--host" && !value.empty())
      options.host = value;
    else if (arg == "--db" && !value.empty())
      options.db = value;
    else if (arg == "--release-file" && !value.empty())
      options.release_file = value;
    else if (arg == "--print-data-dir")
      print_data_dir = true;
    else if (arg == "--quiet")
      options.log = false;
    else if (arg == "--help" || arg == "-h") {
      std::cout << usage();
      return 0;
    } else {
      std::cerr << "kova-devservice: bad argument '" << argv[i] << "'\n" << usage();
      return 2;
    }
  }
  if (options.db.empty()) options.db = default_db();
  options.db = std::filesystem::absolute(options.db);
  if (print_data_dir) {
    std::cout << options.db.parent_path().string() << "\n";
    return 0;
  }
  std::filesystem::create_directories(options.db.parent_path());

  // SIGINT and SIGTERM stop the server from a thread of their own.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  devservice::DevService service(options);
  service.bind();
  if (!is_loopback(options.host))
    std::cerr << "kova-devservice: warning: listening on " << options.host
              << ", which other machines may reach; this service has no real authentication\n";
  std::cout << "kova-devservice listening on " << service.base_url()
            << " (data: " << options.db.string() << ", pages: " << service.base_url() << "/dev)"
            << std::endl;

  std::thread([&] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    service.stop();
  }).detach();
  service.run();
  return 0;
} catch (const std::exception& e) {
  std::cerr << "kova-devservice: " << e.what() << "\n";
  return 1;
}
