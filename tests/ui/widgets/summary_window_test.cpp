#include "ui/summary_window.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QRect>
#include <QScreen>
#include <QString>

#include <gtest/gtest.h>

#include "model/run_summary.h"

namespace zantiro::ui {
namespace {

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

QString label(const SummaryWindow& window, const char* name) {
  const QLabel* found = window.findChild<QLabel*>(q(name));
  return found ? found->text() : QStringLiteral("<missing>");
}

model::RunSummary written(int total, int succeeded) {
  model::RunSummary summary;
  summary.total = total;
  summary.succeeded = succeeded;
  summary.failed = total - succeeded;
  summary.package_written = true;
  summary.package_path = "/tmp/csv1.csv";
  return summary;
}

TEST(SummaryWindow, ShowsTheTotals) {
  SummaryWindow window;
  window.show_summary(written(12, 9));
  EXPECT_EQ(window.windowTitle(), q("复制完成！"));
  EXPECT_EQ(label(window, "透明标签1"), q("复制已经完成："));
  EXPECT_EQ(label(window, "透明标签4"), q("下载总数： 12"));
  EXPECT_EQ(label(window, "透明标签2"), q("成功下载： 9"));
  EXPECT_EQ(label(window, "透明标签3"), q("下载失败： 3"));
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isModal());
  EXPECT_FALSE(window.findChild<QLabel*>(q("数据包状态"))->isVisible());
}

TEST(SummaryWindow, SaysWhenThePackageWasNotWritten) {
  SummaryWindow window;
  model::RunSummary summary = written(4, 4);
  summary.package_written = false;
  summary.error = "disk full";
  summary.rescue_path = "/home/u/.local/share/zantiro/csv1.rescue.csv";
  window.show_summary(summary);
  const QLabel* problem = window.findChild<QLabel*>(q("数据包状态"));
  ASSERT_NE(problem, nullptr);
  EXPECT_TRUE(problem->isVisible());
  EXPECT_TRUE(problem->text().contains(QStringLiteral("disk full")));
  EXPECT_TRUE(problem->text().contains(QString::fromStdString(summary.rescue_path)));

  // The next run wrote its package: the old problem goes.
  window.show_summary(written(2, 1));
  EXPECT_FALSE(problem->isVisible());
  EXPECT_EQ(label(window, "透明标签3"), q("下载失败： 1"));
}

TEST(SummaryWindow, SitsInTheLowerRightCornerOfTheAvailableScreen) {
  SummaryWindow window;
  window.show_summary(written(1, 1));
  const QScreen* screen = window.screen();
  ASSERT_NE(screen, nullptr);
  const QRect available = screen->availableGeometry();
  const QRect frame = window.frameGeometry();
  EXPECT_GE(window.width(), 212);
  EXPECT_GE(window.height(), 148);
  EXPECT_TRUE(available.contains(frame))
      << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  // Near the corner: closer to the right and bottom edges than to the left and top.
  EXPECT_LT(available.right() - frame.right(), frame.left() - available.left());
  EXPECT_LT(available.bottom() - frame.bottom(), frame.top() - available.top());
  EXPECT_LE(available.right() - frame.right(), 40);
  EXPECT_LE(available.bottom() - frame.bottom(), 40);
}

TEST(SummaryWindow, GrowsWithTheFontSoNoTextIsCut) {
  SummaryWindow window;
  QFont large = window.font();
  large.setPointSize(large.pointSize() * 3);
  window.setFont(large);
  window.show_summary(written(123456, 123455));
  for (const char* name : {"透明标签1", "透明标签4", "透明标签2", "透明标签3"}) {
    const QLabel* shown = window.findChild<QLabel*>(q(name));
    ASSERT_NE(shown, nullptr) << name;
    EXPECT_GE(shown->width(), shown->fontMetrics().horizontalAdvance(shown->text())) << name;
  }
  EXPECT_GT(window.width(), 212);
}

}  // namespace
}  // namespace zantiro::ui
