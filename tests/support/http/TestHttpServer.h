// Starts tests/support/http/test_http_server.py for one test and stops it afterwards.
//
//   TestHttpServer server(rootDir);            // serves rootDir on 127.0.0.1:server.port()
//   server.setRules(R"({"/v.html": {"behaviour": "status", "status": 500}})");
//   ... run the code under test against server.url("/v.html") ...
//   auto log = server.requestLog();            // one entry per answered request
//
// The rules and the log are files in a private temporary directory; see the script's header
// for the rule fields. Header-only so any test can use it without linking anything.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef GAME_SOURCE_DIR
#error "TestHttpServer.h needs GAME_SOURCE_DIR (set by game_test)"
#endif

extern char** environ;

namespace testsupport {

class TestHttpServer {
 public:
  struct Request {
    std::string method;
    std::string path;
    int status = 0;
    std::string behaviour;
    long sent = 0;  // body bytes the server wrote
    long requestBody = 0;
  };

  explicit TestHttpServer(const std::string& root) {
    char pattern[] = "/tmp/test-http-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (!dir) return;
    workDir_ = dir;
    rulesPath_ = workDir_ + "/rules.json";
    logPath_ = workDir_ + "/requests.log";
    setRules("{}");
    int out[2];
    if (::pipe(out) != 0) return;
    const std::string script =
        std::string(GAME_SOURCE_DIR) + "/tests/support/http/test_http_server.py";
    std::vector<std::string> args = {"python3", script,     "--root", root,
                                     "--rules", rulesPath_, "--log",  logPath_};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The first line is "PORT <n>" once the server listens.
    FILE* stream = ::fdopen(out[0], "r");
    char line[64] = {0};
    if (stream && std::fgets(line, sizeof line, stream)) std::sscanf(line, "PORT %d", &port_);
    if (stream) std::fclose(stream);
  }

  ~TestHttpServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (!workDir_.empty()) {
      ::unlink(rulesPath_.c_str());
      ::unlink(logPath_.c_str());
      ::unlink((logPath_ + ".arrivals").c_str());
      ::rmdir(workDir_.c_str());
    }
  }

  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  bool running() const { return pid_ > 0 && port_ > 0; }
  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Replaces the rules (JSON text); takes effect for the next request. Written through a
  // rename so the server never reads half a file.
  void setRules(const std::string& json) {
    const std::string temporary = rulesPath_ + ".tmp";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << json;
    }
    // The server notices changes by modification time and size. Two versions of one size
    // written within a clock tick of the file system would look the same, so each version is
    // stamped with a time of its own: its number of seconds after the epoch.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(++rulesVersion_), 0}};
    ::utimensat(AT_FDCWD, temporary.c_str(), times, 0);
    ::rename(temporary.c_str(), rulesPath_.c_str());
  }

  // Requests answered so far, oldest first.
  std::vector<Request> requestLog() const {
    std::vector<Request> requests;
    std::ifstream in(logPath_);
    std::string line;
    while (std::getline(in, line)) {
      Request request;
      request.method = field(line, "method");
      request.path = field(line, "path");
      request.status = std::atoi(field(line, "status").c_str());
      request.behaviour = field(line, "behaviour");
      request.sent = std::atol(field(line, "sent").c_str());
      request.requestBody = std::atol(field(line, "request_body").c_str());
      requests.push_back(request);
    }
    return requests;
  }

  // The log once it holds at least `count` entries, or as it is after `seconds`. The server
  // writes an entry after its answer is out, so a client may finish just before it is logged.
  std::vector<Request> waitForLog(size_t count, double seconds = 10) const {
    const auto limit = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    std::vector<Request> requests = requestLog();
    while (requests.size() < count && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      requests = requestLog();
    }
    return requests;
  }

  // How many requests for `path` arrived so far (counted before they are answered, so a request
  // whose answer the client has is always included).
  size_t countRequests(const std::string& path) const {
    std::ifstream in(logPath_ + ".arrivals");
    std::string line;
    size_t count = 0;
    while (std::getline(in, line)) {
      const size_t space = line.find(' ');
      count += space != std::string::npos && line.compare(space + 1, std::string::npos, path) == 0;
    }
    return count;
  }

 private:
  // Reads one value of the flat JSON objects the server writes (strings without escapes).
  static std::string field(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\": ";
    size_t at = line.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    if (line[at] == '"') {
      size_t end = line.find('"', at + 1);
      return line.substr(at + 1, end - at - 1);
    }
    size_t end = line.find_first_of(",}", at);
    return line.substr(at, end - at);
  }

  pid_t pid_ = -1;
  int port_ = 0;
  long rulesVersion_ = 0;
  std::string workDir_, rulesPath_, logPath_;
};

}  // namespace testsupport
