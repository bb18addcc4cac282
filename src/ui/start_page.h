#pragma once
// StartPage (page "开始"): the introduction text (编辑框7), the vendor's news
// page (超文本浏览框1) and the button "使用说明" (按钮2) that opens the online
// help in the desktop's browser.
// Errors: a news page that cannot be fetched leaves the local help in its
// view; a help page no program opens is told in a message box. Threads:
// window thread only.

#include <QFrame>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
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
  struct Seams {
    // The desktop's handler for a web address; false when none took it.
    std::function<bool(const QUrl& url)> open_url;
    // A warning box with an OK button.
    std::function<void(const QString& caption, const QString& text)> show_message;
  };
  Seams& seams() { return seams_; }

 private:
  session::Session& session_;
  QGridLayout layout_;
  QPlainTextEdit introduction_;
  PageView news_;
  QPushButton help_button_;
  QFrame line_;
  Seams seams_;
};

}  // namespace zantiro::ui
