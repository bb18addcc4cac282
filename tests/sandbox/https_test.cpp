// The sandbox's HTTPS port: a plain TLS client that trusts the certificate
// the program wrote verifies the server; one that does not, fails.

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/file_bytes.h"
#include "common/sandbox_process.h"
#include "common/temp_dir.h"
#include "common/timing.h"
#include "sandbox.h"
#include "sandbox_options.h"
#include "tls_identity.h"

namespace zantiro::sandbox {
namespace {

using namespace std::chrono_literals;
using testing::file_bytes;

// Asks the plain port's diagnostic route for the HTTPS port. No answer or a status other than 200
// gives 0, which callers reject with ASSERT_GT. A 200 body that is not a number makes std::stoi
// throw.
int https_port(int http_port) {
  httplib::Client http("127.0.0.1", http_port);
  const auto res = http.Get("/_diag/tls-port");
  return res && res->status == 200 ? std::stoi(res->body) : 0;
}

// A process with HTTPS whose certificate is in `cert` once it is ready.
class HttpsProgram : public ::testing::Test {
 protected:
  // The switch value 0 is not the port used: the real HTTPS port is read back from the running
  // process through https_port. Both ports must be positive before any test body runs.
  void SetUp() override {
    process_ = std::make_unique<zantiro::testing::SandboxProcess>(std::vector<std::string>{
        "--items", "2", "--tls-port", "0", "--tls-cert-out", cert_.string()});
    ASSERT_GT(process_->port(), 0);
    tls_port_ = https_port(process_->port());
    ASSERT_GT(tls_port_, 0);
  }
  // dir_ is declared before cert_ because cert_'s initializer builds its path from dir_. process_
  // comes after both, so it is destroyed first, while the directory holding the certificate still
  // exists.
  zantiro::testing::TempDir dir_;
  std::filesystem::path cert_ = dir_ / "sandbox.pem";
  std::unique_ptr<zantiro::testing::SandboxProcess> process_;
  int tls_port_ = 0;
};

// One row of the trust table: the host name to connect with, which certificate file the client
// trusts (if any), and whether verification must pass.
struct TrustCase {
  const char* name;
  const char* host;    // the name the client asks for
  bool trust_written;  // the client trusts the written certificate
  bool trust_other;    // ... or one another sandbox made
  bool verified;
};

class HttpsTrust : public HttpsProgram, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(HttpsTrust, VerifiesOnlyWithTheWrittenCertificate) {
  const TrustCase& c = GetParam();
  const auto other = dir_ / "other.pem";
  // The other certificate comes from a fresh identity made here, so it is a valid PEM that did not
  // sign the server's key.
  if (c.trust_other) {
    TlsIdentity identity;
    std::string error;
    ASSERT_TRUE(make_tls_identity(identity, error)) << error;
    ASSERT_TRUE(Sandbox::write_file(other, identity.certificate_pem));
  }
  httplib::SSLClient client(c.host, tls_port_);
  // Without a file of its own the client trusts the system's usual authorities.
  if (c.trust_written || c.trust_other)
    client.set_ca_cert_path((c.trust_written ? cert_ : other).string().c_str());
  client.enable_server_certificate_verification(true);
  client.set_read_timeout(zantiro::testing::scaled(30s));
  const auto res = client.Get("/_diag/echo?over=tls");
  if (c.verified) {
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    // The echo body holds a TARGET line with the request target, showing the request reached the
    // handler over TLS.
    EXPECT_NE(res->body.find("TARGET /_diag/echo?over=tls\n"), std::string::npos);
  } else {
    ASSERT_FALSE(res);
    // The failure must come from server verification specifically, not from a connection error or
    // timeout.
    EXPECT_EQ(res.error(), httplib::Error::SSLServerVerification);
  }
}

// The third case relies on the system's authorities not trusting the sandbox certificate. The
// fourth trusts a real certificate file, just not the right one.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpsTrust,
    ::testing::Values(TrustCase{"ByAddress", "127.0.0.1", true, false, true},
                      TrustCase{"ByLocalhost", "localhost", true, false, true},
                      TrustCase{"WithoutTheCertificate", "127.0.0.1", false, false, false},
                      TrustCase{"WithAnotherSandboxsCertificate", "127.0.0.1", false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpsProgram, CertificateIsWrittenBeforeTheReadyLineAndServesTheMarket) {
  // The file is read right after SetUp with no wait, so it must be complete once the process
  // reports its port.
  const std::string pem = file_bytes(cert_);
  // rfind from position 0 only looks at the start, so the file must begin with a certificate
  // block.
  EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
  EXPECT_EQ(pem.find("PRIVATE KEY"), std::string::npos) << "the key stays in the process";
  httplib::SSLClient client("127.0.0.1", tls_port_);
  client.set_ca_cert_path(cert_.string().c_str());
  client.enable_server_certificate_verification(true);
  httplib::Client http("127.0.0.1", process_->port());
  // An API answer, a picture and a page must come back byte-identical over HTTPS and over plain
  // HTTP.
  for (const char* target : {"/zntr_api/app3.xml", "/img/main/1_1.jpg", "/news.htm"}) {
    const auto secure = client.Get(target);
    const auto plain = http.Get(target);
    ASSERT_TRUE(secure && plain) << target;
    EXPECT_EQ(secure->status, 200) << target;
    EXPECT_EQ(secure->body, plain->body) << target;
  }
}

TEST(HttpsPort, AbsentWithoutTheSwitch) {
  zantiro::testing::SandboxProcess process({"--items", "1"});
  ASSERT_GT(process.port(), 0);
  httplib::Client http("127.0.0.1", process.port());
  // Without --tls-port the route answers 404, which https_port would turn into 0.
  const auto res = http.Get("/_diag/tls-port");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
}

TEST(HttpsPort, StopEndsAnIdleHttpsConnectionPromptly) {
  SandboxOptions o;
  o.items = 1;
  o.tls_port = 0;
  Sandbox sandbox(o);
  ASSERT_TRUE(sandbox.start()) << sandbox.start_error();
  httplib::SSLClient client("127.0.0.1", sandbox.tls_port());
  // Verification is off because this client has no certificate file to trust; only shutdown is
  // under test.
  client.enable_server_certificate_verification(false);
  // Keep-alive leaves the connection open and idle after the first answer, which is the case stop
  // must not wait on.
  client.set_keep_alive(true);
  const auto res = client.Get("/_diag/status/200");
  ASSERT_TRUE(res);
  // The client keeps its connection open; stopping must not wait for it to go.
  const auto before = std::chrono::steady_clock::now();
  sandbox.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, zantiro::testing::scaled(15s));
}

}  // namespace
}  // namespace zantiro::sandbox
