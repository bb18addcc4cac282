// One window per user and settings file: a second start finds the first and
// asks for its window; a socket left by a crashed program is taken over; the
// name keeps users and settings files apart.

#include "ui/single_instance.h"

#include <QFileInfo>
#include <QLockFile>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/temp_dir.h"
#include "common/timing.h"
#include "self_process.h"
#include "ui/window_program.h"

namespace zantiro::ui {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCrashedVariable = "ZANTIRO_CRASHED_LOCK";

// The child of the takeover test: takes the lock and dies without a word,
// as a crashed program does.
TEST(CrashedProgram, TakesTheLockAndDies) {
  const char* path = std::getenv(kCrashedVariable);
  if (path == nullptr) GTEST_SKIP() << "runs only as the child of the takeover test";
  QLockFile lock(QString::fromLocal8Bit(path));
  std::_Exit(lock.tryLock(0) ? 0 : 1);
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  // An absolute path, so the socket lives in this test's own folder.
  QString socket_name() const { return QString::fromStdString((dir_ / "instance").string()); }

  testing::TempDir dir_{"zantiro-single"};
};

TEST_F(SingleInstanceTest, SecondStartAsksTheFirstForItsWindowAndDoesNotRun) {
  SingleInstance first(socket_name());
  ASSERT_TRUE(first.claim());
  QSignalSpy asked(&first, &SingleInstance::showRequested);

  SingleInstance second(socket_name());
  EXPECT_FALSE(second.claim());
  EXPECT_FALSE(second.listening());
  EXPECT_TRUE(QTest::qWaitFor([&] { return asked.count() == 1; },
                              static_cast<int>(testing::scaled(10s).count())));

  // And again: every later start is heard, the first keeps its socket.
  SingleInstance third(socket_name());
  EXPECT_FALSE(third.claim());
  EXPECT_TRUE(QTest::qWaitFor([&] { return asked.count() == 2; },
                              static_cast<int>(testing::scaled(10s).count())));
  EXPECT_TRUE(first.listening());
}

TEST_F(SingleInstanceTest, NextStartRunsOnceTheFirstHasEnded) {
  {
    SingleInstance first(socket_name());
    ASSERT_TRUE(first.claim());
  }
  SingleInstance next(socket_name());
  EXPECT_TRUE(next.claim());
  EXPECT_TRUE(next.listening());
}

TEST_F(SingleInstanceTest, SecondWindowProgramEndsWithZeroAndLeavesTheSettingsAlone) {
  const std::filesystem::path settings = dir_ / "config" / "options.ini";
  std::filesystem::create_directories(settings.parent_path());
  const std::string kept = "[DOWNLOAD]\r\ndescription_pictures=1\r\n";
  std::ofstream(settings, std::ios::binary) << kept;
  const auto written = std::filesystem::last_write_time(settings);

  SingleInstance first(SingleInstance::server_name(settings));
  ASSERT_TRUE(first.claim());
  QSignalSpy asked(&first, &SingleInstance::showRequested);
  const int status = run_window_program(parse_program_arguments(
      {"--options", settings.string(), "--server", (dir_ / "config" / "server.ini").string()}));
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return asked.count() == 1; },
                              static_cast<int>(testing::scaled(10s).count())));
  std::ifstream read(settings, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), kept);
  EXPECT_EQ(std::filesystem::last_write_time(settings), written);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "config" / "server.ini"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "config" / "window.ini"));
}

TEST_F(SingleInstanceTest, LockAndSocketOfACrashedProgramAreTakenOver) {
  // What a program that died leaves: its lock file, naming a process that is
  // gone, and a socket file nobody listens on.
  const pid_t crashed = testing::start_self(
      "CrashedProgram.TakesTheLockAndDies",
      {std::string(kCrashedVariable) + "=" + socket_name().toStdString() + ".lock"});
  ASSERT_GE(crashed, 0);
  int status = -1;
  ASSERT_EQ(::waitpid(crashed, &status, 0), crashed);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(std::filesystem::exists(socket_name().toStdString() + ".lock"));

  const std::string path = socket_name().toStdString();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof(address.sun_path));
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
  ASSERT_TRUE(std::filesystem::exists(path));

  SingleInstance revived(socket_name());
  EXPECT_TRUE(revived.claim());
  EXPECT_TRUE(revived.listening());
  QSignalSpy asked(&revived, &SingleInstance::showRequested);
  SingleInstance later(socket_name());
  EXPECT_FALSE(later.claim());
  EXPECT_TRUE(QTest::qWaitFor([&] { return asked.count() == 1; },
                              static_cast<int>(testing::scaled(10s).count())));
}

TEST_F(SingleInstanceTest, OnlyItsOwnUserMayConnect) {
  SingleInstance first(socket_name());
  ASSERT_TRUE(first.claim());
  const QFileInfo socket(socket_name());
  ASSERT_TRUE(socket.exists());
  const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                      QFile::WriteOther | QFile::ExeOther;
  EXPECT_EQ(socket.permissions() & others, QFile::Permissions());
}

TEST_F(SingleInstanceTest, NameFollowsTheSettingsFileWhateverItsSpelling) {
  std::filesystem::create_directories(dir_ / "a");
  const QString plain = SingleInstance::server_name(dir_ / "a" / "options.ini");
  EXPECT_EQ(SingleInstance::server_name(dir_ / "a" / ".." / "a" / "options.ini"), plain);
  EXPECT_NE(SingleInstance::server_name(dir_ / "b" / "options.ini"), plain);
  EXPECT_TRUE(plain.startsWith(QStringLiteral("zantiro-%1-").arg(::getuid())))
      << plain.toStdString();
  // Short enough for a socket address in any temporary folder.
  EXPECT_LE(plain.size(), 48);

  // A relative name means the same file as its absolute spelling.
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  const QString relative = SingleInstance::server_name("a/options.ini");
  std::filesystem::current_path(here);
  EXPECT_EQ(relative, plain);
}

TEST_F(SingleInstanceTest, ASocketThatCannotListenIsToldOnTheErrorStreamAndInTheLog) {
  session::Session session{session::SessionOptions{}};
  std::ostringstream err;
  SingleInstance listening(socket_name());
  ASSERT_TRUE(listening.claim());
  report_single_instance(listening, session, err);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(session.log().size(), 0u);

  // Longer than a local socket's address may be; the lock file beside it is fine.
  const std::filesystem::path folder = dir_ / std::string(120, 'a');
  std::filesystem::create_directories(folder);
  SingleInstance alone(QString::fromStdString((folder / "instance").string()));
  ASSERT_TRUE(alone.claim());
  ASSERT_FALSE(alone.listening());
  EXPECT_FALSE(alone.listen_error().isEmpty());
  report_single_instance(alone, session, err);
  EXPECT_TRUE(err.str().starts_with("zantiro: 单实例通道没有建立（")) << err.str();
  EXPECT_NE(err.str().find(alone.listen_error().toStdString()), std::string::npos) << err.str();
  const std::vector<session::LogLine> lines = session.log().lines_after(0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].text.find("单实例通道没有建立（"), std::string::npos) << lines[0].text;
  EXPECT_NE(lines[0].text.find("再次启动时不能唤出这个窗口"), std::string::npos) << lines[0].text;
}

}  // namespace
}  // namespace zantiro::ui
