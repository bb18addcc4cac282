/*
 * Checks parse_sandbox_options against a table of command lines. Each case gives the arguments,
 * the exact error text expected (empty for a good command line) and a predicate on the parsed
 * options. The predicate runs only when parsing reports no error, so error cases use a predicate
 * that always passes. The cases cover defaults, the separate-value and "=" spellings, value
 * ranges, and switches that are accepted only together with --tls-port.
 */
#include "sandbox_options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zantiro::sandbox {
namespace {

// One command line, the error it must produce, and a check that is applied to the resulting
// options.
struct OptionsCase {
  const char* name;
  std::vector<std::string> args;
  const char* error;  // "" when the command line is good
  // Plain function pointer, so captureless lambdas and any can both fill it.
  bool (*check)(const SandboxOptions&);
};

class SandboxCommandLine : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(SandboxCommandLine, ParsesOrNamesTheBadArgument) {
  const OptionsCase& c = GetParam();
  // The error text is compared exactly, so a change to a message's wording breaks the matching
  // case.
  const ParsedOptions parsed = parse_sandbox_options(c.args);
  EXPECT_EQ(parsed.error, c.error);
  if (parsed.error.empty()) {
    // Skipped when the parser reports an error: the options are not inspected then.
    EXPECT_TRUE(c.check(parsed.options));
  }
}

// Predicate for error cases; if such a case wrongly parses, the error comparison above already
// fails and this adds nothing.
bool any(const SandboxOptions&) { return true; }

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Negative counts, a negative quota and rates above 1 (2 and 1.5) are rejected, while 0, 0.25,
// 0.5, 0.75 and 1 pass. An absent value, an unknown switch, or a scheme-less-picture rate or
// certificate path without --tls-port each produce their own message.
INSTANTIATE_TEST_SUITE_P(
    Cases, SandboxCommandLine,
    ::testing::Values(
        OptionsCase{"CredentialsInOrder",
                    {"--credential", "k1:s1", "--credential=k2:s:2"},
                    "",
                    [](const SandboxOptions& o) {
                      // Credentials keep command-line order, and a value is split at its first
                      // colon only, so "k2:s:2" gives key "k2" and secret "s:2"; both the
                      // separate-value and the "=" spelling are read.
                      return o.fixed_credentials == Pairs{{"k1", "s1"}, {"k2", "s:2"}};
                    }},
        OptionsCase{"CredentialWithoutSecretOrKey",
                    {"--credential", "k1:", "--credential", ":s2", "--credential", ":"},
                    "",
                    [](const SandboxOptions& o) {
                      // Empty keys and empty secrets are accepted; only a value with no colon at
                      // all is an error.
                      return o.fixed_credentials == Pairs{{"k1", ""}, {"", "s2"}, {"", ""}};
                    }},
        OptionsCase{"CredentialWithoutColon",
                    {"--credential", "k1"},
                    "bad value for --credential: k1",
                    any},
        OptionsCase{"PrettyAnswers",
                    {"--pretty-answers"},
                    "",
                    [](const SandboxOptions& o) { return o.pretty_answers; }},
        OptionsCase{"SharedPictureSwitches",
                    {"--shared-pictures", "2", "--shared-empty-first", "--hang-picture-rate=0.25"},
                    "",
                    [](const SandboxOptions& o) {
                      // Setting --hang-picture-rate leaves the general hang_rate at 0: the two
                      // rates are separate fields.
                      return o.shared_pictures == 2 && o.shared_empty_first &&
                             o.hang_picture_rate == 0.25 && o.hang_rate == 0;
                    }},
        OptionsCase{"SharedPicturesOffByDefault",
                    {},
                    "",
                    [](const SandboxOptions& o) {
                      // Shared pictures are off when none of their switches is given.
                      return o.shared_pictures == 0 && !o.shared_empty_first &&
                             o.hang_picture_rate == 0;
                    }},
        OptionsCase{"SharedPicturesNegative",
                    {"--shared-pictures", "-1"},
                    "bad value for --shared-pictures: -1",
                    any},
        OptionsCase{"HangPictureRateOutOfRange",
                    {"--hang-picture-rate", "2"},
                    "bad value for --hang-picture-rate: 2",
                    any},
        OptionsCase{"HugePictures",
                    {"--huge-pictures", "200"},
                    "",
                    [](const SandboxOptions& o) { return o.huge_pictures_mb == 200; }},
        OptionsCase{"HugePicturesOffByDefault",
                    {},
                    "",
                    [](const SandboxOptions& o) { return o.huge_pictures_mb == 0; }},
        OptionsCase{"HugePicturesNegative",
                    {"--huge-pictures", "-1"},
                    "bad value for --huge-pictures: -1",
                    any},
        OptionsCase{
            "PlatformLimits",
            {"--ban-seconds", "5", "--daily-quota=0"},
            "",
            [](const SandboxOptions& o) { return o.ban_seconds == 5 && o.daily_quota == 0; }},
        OptionsCase{
            "PlatformLimitsOffByDefault",
            {},
            "",
            [](const SandboxOptions& o) { return o.ban_seconds == 0 && o.daily_quota < 0; }},
        OptionsCase{
            "DailyQuotaNegative", {"--daily-quota", "-1"}, "bad value for --daily-quota: -1", any},
        OptionsCase{
            "PictureAndTitleSwitches",
            {"--emoji-titles", "0.5", "--suffixed-pictures", "1", "--webp-rate", "0.25",
             "--protocol-relative-pictures", "0.75", "--tls-port", "0", "--tls-cert-out", "c.pem"},
            "",
            [](const SandboxOptions& o) {
              // A --tls-port of 0 parses to tls_port == 0, which differs from the default checked
              // in the next case.
              return o.emoji_titles == 0.5 && o.suffixed_pictures == 1 && o.webp_rate == 0.25 &&
                     o.protocol_relative_pictures == 0.75 && o.tls_port == 0 &&
                     o.tls_cert_out == "c.pem";
            }},
        OptionsCase{"NoHttpsByDefault",
                    {},
                    "",
                    [](const SandboxOptions& o) {
                      // The default tls_port is negative, a value the parser is never shown to
                      // accept. That is how "no HTTPS" is told apart from 0. The daily quota works
                      // the same way: the default is below 0 and -1 is rejected.
                      return o.tls_port < 0 && o.tls_cert_out.empty() && o.emoji_titles == 0 &&
                             o.suffixed_pictures == 0 && o.webp_rate == 0 &&
                             o.protocol_relative_pictures == 0;
                    }},
        OptionsCase{"SchemeLessPicturesNeedHttps",
                    {"--protocol-relative-pictures", "1"},
                    "--protocol-relative-pictures needs --tls-port",
                    any},
        OptionsCase{"CertificateFileNeedsHttps",
                    {"--tls-cert-out", "c.pem"},
                    "--tls-cert-out needs --tls-port",
                    any},
        OptionsCase{
            "RateOutOfRange", {"--hang-rate", "1.5"}, "bad value for --hang-rate: 1.5", any},
        OptionsCase{"MissingValue", {"--items"}, "missing value for --items", any},
        OptionsCase{"Unknown", {"--frobnicate"}, "unknown argument: --frobnicate", any}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::sandbox
