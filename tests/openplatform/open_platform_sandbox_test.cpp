// The credential load and the request signature against the sandbox
// marketplace, whose gateway checks signatures with its own implementation.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/sandbox_process.h"
#include "net/http_requester.h"
#include "openplatform/api_request_builder.h"
#include "openplatform/credential_pool.h"
#include "text/xml_document.h"

namespace zantiro::openplatform {
namespace {

bool all_of(const std::string& text, const char* allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

std::string answer_message(const std::string& address) {
  net::HttpRequester request;
  request.address = address;
  request.timeout_seconds = 20;
  text::XmlDocument answer;
  answer.Load(request.perform());
  return answer.GetText("@1/msg");
}

class OpenPlatformSandbox : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sandbox_ =
        std::make_unique<testing::SandboxProcess>(std::vector<std::string>{"--credentials", "3"});
  }
  static void TearDownTestSuite() { sandbox_.reset(); }
  static inline std::unique_ptr<testing::SandboxProcess> sandbox_;
};

TEST_F(OpenPlatformSandbox, LoadsEveryDirectChildOfThePresetDocument) {
  ASSERT_NE(sandbox_->port(), 0);
  const PresetInfoResult result = LoadPresetInfo(sandbox_->base_url() + "/zntr_api/");
  EXPECT_TRUE(result.transport_available);
  EXPECT_TRUE(result.ok()) << result.error;
  ASSERT_EQ(result.pool->size(), 3);
  for (const AppCredential& credential : result.pool->entries()) {
    EXPECT_TRUE(all_of(credential.key, "0123456789")) << credential.key;
    EXPECT_NE(credential.key, "00000000") << "a nested element was taken";
    EXPECT_EQ(credential.secret.size(), 32u);
    EXPECT_TRUE(all_of(credential.secret, "0123456789abcdef")) << credential.secret;
  }
}

TEST_F(OpenPlatformSandbox, GatewayAcceptsTheSignatureAndRefusesAWrongSecret) {
  ASSERT_NE(sandbox_->port(), 0);
  const PresetInfoResult result = LoadPresetInfo(sandbox_->base_url() + "/zntr_api/");
  ASSERT_GE(result.pool->size(), 1);
  const AppCredential& credential = result.pool->at(1);
  const ApiRequestBuilder builder(sandbox_->host());

  // The item does not exist: an answer about the item means the signature
  // (over the raw field list with its trailing space and the time stamp) passed.
  EXPECT_EQ(answer_message(builder("1", credential.key, credential.secret)),
            "Remote service error");
  EXPECT_EQ(answer_message(builder("1", credential.key, credential.secret + "x")),
            "Invalid signature");
}

}  // namespace
}  // namespace zantiro::openplatform
