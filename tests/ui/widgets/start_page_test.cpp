// The start and help pages: the introduction, the help button, and the news
// and help views, which show the online pages from the endpoints or, when
// those cannot be fetched, the local help.

#include "ui/start_page.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTest>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/sandbox_process.h"
#include "common/timing.h"
#include "ui/help_page.h"
#include "ui/message_texts.h"
#include "widget_session.h"

namespace zantiro::ui {
namespace {

using namespace std::chrono_literals;

// Waits for the view's one fetch to end; true when it ended.
bool wait_for_load(const PageView& view) {
  return testing::wait_until(
      [&] {
        QCoreApplication::processEvents();
        return view.load_finished();
      },
      60s);
}

TEST(StartPage, IntroductionHasItsThreeParagraphsReadOnly) {
  testing::WidgetSession env;
  StartPage page(env.session(), env.bridge(), nullptr);
  auto* box = page.findChild<QPlainTextEdit*>(QStringLiteral("编辑框7"));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isReadOnly());
  const QStringList paragraphs = box->toPlainText().split(QStringLiteral("\n\n"));
  ASSERT_EQ(paragraphs.size(), 3);
  EXPECT_TRUE(paragraphs[0].startsWith(QStringLiteral("1、Zantiro能批量复制淘宝上任何宝贝")));
  EXPECT_TRUE(paragraphs[1].contains(QStringLiteral("点击“添加到列表”便可以看到效果")));
  EXPECT_EQ(paragraphs[2],
            QStringLiteral(
                "3、可以复制任意淘宝店铺宝贝，数据准确。支持多种复制方式 1：单个采集 2：按列表采集 "
                "3：按店铺采集。"));
}

TEST(StartPage, HelpButtonOpensTheHelpAddressOfTheEndpoints) {
  // An address as a user writes it in server.ini, without "http://".
  testing::WidgetSession env(
      [](model::Endpoints& e) { e.help_page = "127.0.0.1:9/使用帮助.htm?a=1&b=2"; });
  StartPage page(env.session(), env.bridge(), nullptr);
  std::vector<QUrl> opened;
  std::vector<QString> messages;
  page.seams().open_url = [&](const QUrl& url) {
    opened.push_back(url);
    return true;
  };
  page.seams().show_message = [&](const QString&, const QString& text) { messages.push_back(text); };
  EXPECT_EQ(page.help_button().objectName(), "按钮2");
  EXPECT_EQ(page.help_button().text(), "使用说明");
  QTest::mouseClick(&page.help_button(), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].scheme(), "http");
  EXPECT_EQ(opened[0].host(), "127.0.0.1");
  EXPECT_EQ(opened[0].port(), 9);
  EXPECT_EQ(opened[0].path(), "/使用帮助.htm");
  EXPECT_EQ(opened[0].query(), "a=1&b=2");
  EXPECT_TRUE(messages.empty());

  // No browser takes it: the seller is told, with the address to open by hand.
  page.seams().open_url = [](const QUrl&) { return false; };
  QTest::mouseClick(&page.help_button(), Qt::LeftButton);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], QString::fromUtf8(kHelpNotOpenedMessage) +
                             QStringLiteral("127.0.0.1:9/使用帮助.htm?a=1&b=2"));
}

TEST(PageViews, ShowTheLocalHelpWhenThePagesCannotBeFetched) {
  testing::WidgetSession env;  // news and help on a closed port
  StartPage start(env.session(), env.bridge(), nullptr);
  HelpPage help(env.session(), env.bridge(), nullptr);
  for (PageView* view : {&start.news_view(), &help.view()}) {
    ASSERT_TRUE(wait_for_load(*view));
    EXPECT_FALSE(view->showing_online_page());
    EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("在线帮助暂时无法打开")));
    EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("~/.config/zantiro/options.ini")));
  }
  EXPECT_EQ(start.news_view().objectName(), "超文本浏览框1");
  EXPECT_EQ(help.view().objectName(), "超文本浏览框2");
}

TEST(PageViews, ShowTheOnlinePagesOfTheEndpoints) {
  testing::SandboxProcess sandbox;
  testing::WidgetSession env([&](model::Endpoints& e) {
    e.news_page = sandbox.base_url() + "/news.htm";
    // Without "http://", as users write addresses.
    e.help_page = sandbox.host() + "/help.htm";
  });
  StartPage start(env.session(), env.bridge(), nullptr);
  HelpPage help(env.session(), env.bridge(), nullptr);
  const struct {
    PageView* view;
    const char* text;  // in the sandbox's GBK page
  } cases[] = {{&start.news_view(), "最新消息"},
               {&help.view(), "选择采集模式（单品、列表或店铺）。"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(wait_for_load(*c.view)) << c.text;
    EXPECT_TRUE(c.view->showing_online_page()) << c.text;
    EXPECT_TRUE(c.view->toPlainText().contains(QString::fromUtf8(c.text)))
        << c.view->toPlainText().toStdString();
    EXPECT_FALSE(c.view->toPlainText().contains(QStringLiteral("在线帮助暂时无法打开")));
  }
}

}  // namespace
}  // namespace zantiro::ui
