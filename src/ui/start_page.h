#pragma once
// StartPage (page "开始"): the introduction text (编辑框7), the vendor's news
// page (超文本浏览框1) and the button "使用说明" (按钮2) that opens the online
// help in the desktop's browser.
// Errors: a news page that cannot be fetched leaves the local help in its
// view. Threads: window thread only.

#include <QFrame>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include <functional>

#include "session/session.h"
#include "ui/help_page.h"
#include "ui/session_bridge.h"

namespace zantiro::ui {

class StartPage : public QWidget {
  Q_OBJECT

 public:
  StartPage(session::Session& session, SessionBridge& bridge, QWidget* parent = nullptr);

  // The three paragraphs of 编辑框7.
  static QString introduction();

  PageView& news_view() { return news_; }
  QPushButton& help_button() { return help_button_; }
  // What opens a web address; the desktop's handler by default. Tests put a
  // recorder here.
  void set_url_opener(std::function<void(const QUrl&)> open) { open_url_ = std::move(open); }

 private:
  session::Session& session_;
  QGridLayout layout_;
  QPlainTextEdit introduction_;
  PageView news_;
  QPushButton help_button_;
  QFrame line_;
  std::function<void(const QUrl&)> open_url_;
};

}  // namespace zantiro::ui
