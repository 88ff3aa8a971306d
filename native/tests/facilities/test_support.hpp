// Helpers of the facilities' tests: a temporary folder and the loopback HTTPS server with its
// throw-away CA, started and stopped by the tests themselves.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& data);

// Runs a command (argv, no shell) and answers its exit status; its output goes to `out` if given.
// `env` entries ("NAME=value") replace or add to this process's environment.
int run(const std::vector<std::string>& argv, std::string* out = nullptr, const std::string& input = {},
        const std::vector<std::string>& env = {});

class HttpsServer {
 public:
  // Serves /files/ from `root` when it is not empty.
  explicit HttpsServer(std::filesystem::path root = {});
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const { return port_; }
  const std::string& ca_pem() const { return ca_pem_; }
  // "https://<host>:<port><path>"
  std::string url(const std::string& host, const std::string& path) const;
  // Pins every host the tests use to the loopback address.
  std::vector<std::string> resolve() const;
  bool ok() const { return port_ > 0; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string ca_pem_;
};

inline constexpr const char* kTestHosts[] = {"a.example.test", "b.example.test", "example.test", "x.outside.test"};

}  // namespace testing_support
