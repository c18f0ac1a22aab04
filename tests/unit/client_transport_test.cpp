// The libcurl transport: lazy loading, certificate checks and the certificate environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "api/client.h"
#include "api/curl_library.h"
#include "api/curl_transport.h"
#include "loopback_server.h"

namespace kest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string runCommand(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  std::array<char, 4096> buffer{};
  size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
  *status = pclose(pipe);
  return output;
}

TEST(CurlLibraryTest, LoadsAndResolvesEveryFunction) {
  auto lib = curlLibrary();
  ASSERT_TRUE(lib.ok()) << lib.error().message;
  const CurlLibrary& l = **lib;
  EXPECT_NE(l.easy_init, nullptr);
  EXPECT_NE(l.easy_setopt, nullptr);
  EXPECT_NE(l.slist_free_all, nullptr);
  ASSERT_NE(l.version_info, nullptr);
  const curl_version_info_data* info = l.version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  EXPECT_NE(info->version, nullptr);
  // The same library object every time.
  EXPECT_EQ(*curlLibrary(), *lib);
}

TEST(CurlLibraryTest, AMissingLibraryFailsTheRequestWithAClearError) {
  auto missing = loadCurlLibrary("libkest-no-such-curl.so.4");
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error().message, StartsWith("cannot load libcurl: "));
  EXPECT_THAT(missing.error().message, HasSubstr("libkest-no-such-curl.so.4"));

  auto transport = std::make_shared<CurlTransport>(
      []() -> Result<const CurlLibrary*> { return loadCurlLibrary("libkest-no-such-curl.so.4").error(); });
  auto result = Client("http://127.0.0.1:1", "t", 5s, transport).Get("/user");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "request failed: " + missing.error().message);
}

TEST(CurlLibraryTest, TheExecutableDoesNotLinkLibcurl) {
  if (!fs::exists(KEST_BINARY)) GTEST_SKIP() << "kest-container is not built";
  int status = 0;
  std::string dynamic = runCommand(std::string("readelf -d '") + KEST_BINARY + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << dynamic;
  EXPECT_THAT(dynamic, HasSubstr("(NEEDED)"));
  EXPECT_THAT(dynamic, Not(HasSubstr("libcurl")));
}

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A self-signed certificate for 127.0.0.1 in a temporary directory, with a hashed copy.
class TlsServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kest-tls-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "hashed");
    int status = 0;
    std::string out =
        runCommand("cd '" + dir_.string() +
                       "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                       " -keyout key.pem -out cert.pem -days 2 -subj /CN=127.0.0.1"
                       " -addext subjectAltName=IP:127.0.0.1 2>&1"
                       " && cp cert.pem hashed/ && openssl rehash hashed 2>&1",
                   &status);
    ASSERT_EQ(status, 0) << out;
    server_.emplace(testing::LoopbackServerOptions{"127.0.0.1", cert(), (dir_ / "key.pem").string()});
    ASSERT_TRUE(server_->started()) << server_->error();
    server_->on("GET", "/user", {200, R"({"data":{"email":"tls@kest.vn"}})"});
  }
  void TearDown() override {
    server_.reset();
    fs::remove_all(dir_);
  }

  std::string cert() const { return (dir_ / "cert.pem").string(); }
  std::string hashedDir() const { return (dir_ / "hashed").string(); }
  Result<APIResponse> get() { return Client(server_->url(), "t", 5s).Get("/user"); }

  fs::path dir_;
  std::optional<testing::LoopbackServer> server_;
};

TEST_F(TlsServerTest, AnUnknownCertificateIsRefused) {
  ScopedEnv file("SSL_CERT_FILE", std::nullopt);
  ScopedEnv dir("SSL_CERT_DIR", std::nullopt);
  auto result = get();
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error().message, StartsWith("request failed: "));
  EXPECT_THAT(result.error().message, HasSubstr("certificate"));
  EXPECT_EQ(server_->requestCount(), 0u);
}

TEST_F(TlsServerTest, SslCertFileNamesTheTrustedCertificates) {
  ScopedEnv file("SSL_CERT_FILE", cert());
  ScopedEnv dir("SSL_CERT_DIR", std::nullopt);
  auto result = get();
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->decodeData()["email"], "tls@kest.vn");
}

TEST_F(TlsServerTest, SslCertDirNamesAHashedDirectory) {
  ScopedEnv file("SSL_CERT_FILE", std::nullopt);
  ScopedEnv dir("SSL_CERT_DIR", hashedDir());
  auto result = get();
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(server_->requestCount(), 1u);
}

}  // namespace
}  // namespace kest
