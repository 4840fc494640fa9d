// Starts Debian's nginx for one test, on loopback ports of its own, with a config of its own, and
// stops it afterwards.
//
//   testsupport::TestNginx nginx(workDir, {{"good", "root /srv/good;"},
//                                          {"broken", "location / { return 500; }"}});
//   nginx.port("good")   // the port the "good" server block listens on
//   nginx.stop(); nginx.start();   // the same ports again, or new ones if they were taken
//
// Each named site becomes one server block on 127.0.0.1 with the given directives inside it.
// nginx runs in the foreground as our child (daemon off), with its pid file, logs and temporary
// folders under workDir; as root it keeps root's user so that it can read the test's private
// folders. Header-only, like TestHttpServer.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {

class TestNginx {
 public:
  using Site = std::pair<std::string, std::string>;  // name, directives of its server block

  TestNginx(std::string workDir, std::vector<Site> sites)
      : workDir_(std::move(workDir)), sites_(std::move(sites)) {
    start();
  }
  ~TestNginx() { stop(); }
  TestNginx(const TestNginx&) = delete;
  TestNginx& operator=(const TestNginx&) = delete;

  static bool available() { return ::access("/usr/sbin/nginx", X_OK) == 0; }

  bool running() const { return pid_ > 0; }
  int port(const std::string& site) const {
    for (size_t i = 0; i < sites_.size(); ++i) {
      if (sites_[i].first == site) return ports_[i];
    }
    return 0;
  }
  std::string errorLog() const { return read(workDir_ + "/error.log"); }

  // Starts nginx on the ports it had (fresh ones the first time); true once every site accepts
  // connections. Ports are only free until nginx binds them, so another test's server running
  // alongside may take one first (or take a stopped nginx's): then it tries fresh ones.
  bool start() {
    for (int attempt = 0; attempt < 3 && !running(); ++attempt) {
      if (attempt > 0 || ports_.empty()) {
        ports_.clear();
        for (size_t i = 0; i < sites_.size(); ++i) ports_.push_back(freePort());
      }
      launch();
    }
    return running();
  }

  // Stops nginx at once (its fast shutdown: open connections are closed).
  void stop() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  // Writes the config and starts nginx on ports_; true once every site accepts connections.
  bool launch() {
    ::unlink((workDir_ + "/nginx.pid").c_str());
    writeConfig();
    std::vector<std::string> args = {"/usr/sbin/nginx",        "-p", workDir_ + "/",         "-c",
                                     workDir_ + "/nginx.conf", "-e", workDir_ + "/error.log"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (running() && std::chrono::steady_clock::now() < limit) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;  // it could not start (a port taken meanwhile, say)
        break;
      }
      // nginx writes its pid file only once every listening socket is bound: before that a
      // port that accepts may belong to someone else.
      bool all = read(workDir_ + "/nginx.pid") == std::to_string(pid_) + "\n";
      for (int port : ports_) all = all && accepts(port);
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return false;
  }

  static int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
  }

  static bool accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
  }

  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  void writeConfig() const {
    const std::string& w = workDir_;
    std::ofstream conf(w + "/nginx.conf", std::ios::trunc);
    conf << "daemon off;\nworker_processes 1;\npid " << w << "/nginx.pid;\n";
    if (::geteuid() == 0) conf << "user root;\n";
    conf << "events { worker_connections 64; }\nhttp {\n  access_log " << w << "/access.log;\n"
         << "  default_type application/octet-stream;\n";
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
      conf << "  " << kind << "_temp_path " << w << "/" << kind << ";\n";
    }
    for (size_t i = 0; i < sites_.size(); ++i) {
      conf << "  server {\n    listen 127.0.0.1:" << ports_[i] << ";\n    " << sites_[i].second
           << "\n  }\n";
    }
    conf << "}\n";
  }

  std::string workDir_;
  std::vector<Site> sites_;
  std::vector<int> ports_;
  pid_t pid_ = -1;
};

}  // namespace testsupport
