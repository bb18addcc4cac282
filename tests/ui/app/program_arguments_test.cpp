// The window's command line: what each form of the flags gives, and what is
// printed, where, and with which exit status.

#include "ui/window_program.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zantiro::ui {
namespace {

using Action = ProgramArguments::Action;

// One command line and the full ProgramArguments expected from it. An empty string means that flag
// was not given, and error is empty unless the action is usage_error.
struct ArgumentsCase {
  const char* name;
  std::vector<std::string> args;
  Action action;
  std::string options_file;
  std::string server_file;
  std::string shop_address;
  std::string error;
};

class ProgramArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

// All five fields are compared, so each case also pins that the others stay empty. For example,
// Help keeps the "o.ini" parsed before "--help".
TEST_P(ProgramArgumentsTest, ParsesAsAUserTypesThem) {
  const ArgumentsCase& c = GetParam();
  const ProgramArguments parsed = parse_program_arguments(c.args);
  EXPECT_EQ(parsed.action, c.action);
  EXPECT_EQ(parsed.options_file, c.options_file);
  EXPECT_EQ(parsed.server_file, c.server_file);
  EXPECT_EQ(parsed.shop_address, c.shop_address);
  EXPECT_EQ(parsed.error, c.error);
}

// "?", "&", "=" and "." in one value: the "=" form has to split only at the first "=" to keep it
// whole.
const char kShop[] = "https://shop123.taobao.com/?spm=a1z10.1-c&search=y";

// Parsing only reads strings. "/tmp/o.ini" is accepted here without a check that it exists, which
// is left to answer_without_window. A single-dash flag such as "-platform" is rejected like any
// other unknown one.
INSTANTIATE_TEST_SUITE_P(
    Forms, ProgramArgumentsTest,
    ::testing::Values(
        ArgumentsCase{"Nothing", {}, Action::run, "", "", "", ""},
        ArgumentsCase{"AllThreeSeparate",
                      {"--options", "/tmp/o.ini", "--server", "s.ini", "--shop", kShop},
                      Action::run,
                      "/tmp/o.ini",
                      "s.ini",
                      kShop,
                      ""},
        // Everything after the first "=" is the value, so an address with its
        // own "=" stays whole.
        ArgumentsCase{"WithEquals",
                      {"--options=o.ini", std::string("--shop=") + kShop},
                      Action::run,
                      "o.ini",
                      "",
                      kShop,
                      ""},
        ArgumentsCase{"PathWithSpaces",
                      {"--options", "/home/a b/选项.ini"},
                      Action::run,
                      "/home/a b/选项.ini",
                      "",
                      "",
                      ""},
        ArgumentsCase{"LaterFlagWins",
                      {"--server", "a.ini", "--server", "b.ini"},
                      Action::run,
                      "",
                      "b.ini",
                      "",
                      ""},
        ArgumentsCase{"Help", {"--options", "o.ini", "--help"}, Action::help, "o.ini", "", "", ""},
        ArgumentsCase{"ShortHelp", {"-h"}, Action::help, "", "", "", ""},
        ArgumentsCase{"HelpBeatsVersion", {"--help", "--version"}, Action::help, "", "", "", ""},
        ArgumentsCase{"Version", {"--version"}, Action::version, "", "", "", ""},
        ArgumentsCase{"UnknownFlag",
                      {"--verbose"},
                      Action::usage_error,
                      "",
                      "",
                      "",
                      "unknown option '--verbose'"},
        ArgumentsCase{"UnknownFlagWithValue",
                      {"--option=o.ini"},
                      Action::usage_error,
                      "",
                      "",
                      "",
                      "unknown option '--option=o.ini'"},
        ArgumentsCase{
            "StrayWord", {"o.ini"}, Action::usage_error, "", "", "", "unexpected argument 'o.ini'"},
        ArgumentsCase{
            "MissingValue", {"--shop"}, Action::usage_error, "", "", "", "--shop needs a value"},
        ArgumentsCase{
            "EmptyValue", {"--server="}, Action::usage_error, "", "", "", "--server needs a value"},
        ArgumentsCase{"SingleDashQtStyleFlag",
                      {"-platform", "offscreen"},
                      Action::usage_error,
                      "",
                      "",
                      "",
                      "unknown option '-platform'"}),
    [](const auto& info) { return std::string(info.param.name); });

// answered false means the program goes on to open the window. out_starts and err_starts are
// prefixes, because the usage text goes on past them.
struct AnswerCase {
  const char* name;
  std::vector<std::string> args;
  bool answered;
  int status;
  const char* out_starts;  // "" when nothing may be printed there
  const char* err_starts;
};

class AnswerWithoutWindow : public ::testing::TestWithParam<AnswerCase> {};

// status is only read when the arguments were answered, since a run has no status to return.
TEST_P(AnswerWithoutWindow, PrintsOnTheRightStreamWithItsStatus) {
  const AnswerCase& c = GetParam();
  std::ostringstream out;
  std::ostringstream err;
  const auto status = answer_without_window(parse_program_arguments(c.args), out, err);
  ASSERT_EQ(status.has_value(), c.answered);
  if (c.answered) {
    EXPECT_EQ(*status, c.status);
  }
  EXPECT_TRUE(out.str().starts_with(c.out_starts)) << out.str();
  EXPECT_TRUE(err.str().starts_with(c.err_starts)) << err.str();
  // starts_with("") is always true, so an empty prefix needs this separate check that nothing at
  // all was printed.
  if (*c.out_starts == '\0') {
    EXPECT_EQ(out.str(), "");
  }
  if (*c.err_starts == '\0') {
    EXPECT_EQ(err.str(), "");
  }
}

// Help and version print to out with status 0. A missing --options or --server file and a usage
// error print to err with status 2, and the usage line comes after the message. A run with --shop
// is not answered at all.
INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerWithoutWindow,
    ::testing::Values(
        AnswerCase{"RunIsNotAnswered", {"--shop", "http://a.example/"}, false, 0, "", ""},
        AnswerCase{"Help",
                   {"--help"},
                   true,
                   0,
                   "usage: zantiro [--options FILE] [--server FILE] [--shop URL] [--help] "
                   "[--version]\n",
                   ""},
        AnswerCase{"Version", {"--version"}, true, 0, "zantiro " ZANTIRO_VERSION "\n", ""},
        AnswerCase{"MissingServerFile",
                   {"--server", "/nonexistent/server.ini"},
                   true,
                   2,
                   "",
                   "zantiro: --server /nonexistent/server.ini: no such file\nusage: zantiro"},
        AnswerCase{"MissingOptionsFile",
                   {"--options=/nonexistent/options.ini"},
                   true,
                   2,
                   "",
                   "zantiro: --options /nonexistent/options.ini: no such file\nusage: zantiro"},
        AnswerCase{"WrongUsage",
                   {"--bogus"},
                   true,
                   2,
                   "",
                   "zantiro: unknown option '--bogus'\nusage: zantiro [--options FILE]"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::ui
