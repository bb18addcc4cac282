#pragma once
// HelpPage (page "帮助"): the vendor's online help page in 超文本浏览框2.
// PageView is the read-only browser both the help page and the start page's
// news view use: it shows the local help bundled with the program at once and
// puts the online page in its place when it arrives; a page that cannot be
// fetched leaves the local help. Links open in the desktop's browser.
// Errors: a failed fetch is shown as the local help, never as an error box.
// Threads: window thread only; the fetch runs on the PageView's loader.

#include <QString>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>

#include <string>

#include "session/session.h"
#include "ui/logic/page_loader.h"
#include "ui/session_bridge.h"

namespace zantiro::ui {

class PageView : public QTextBrowser {
  Q_OBJECT

 public:
  explicit PageView(QWidget* parent = nullptr);

  // Starts fetching `address`; until it arrives (and if it never does) the
  // local help stays.
  void load(const std::string& address);
  // The fetch has ended (whichever way).
  bool load_finished() const { return finished_; }
  bool showing_online_page() const { return online_; }
  // The local help page's HTML.
  static QString local_help();

 protected:
  // Only the program's own resources: an online page gets no local files.
  QVariant loadResource(int type, const QUrl& name) override;

 signals:
  // The fetch ended: the online page is shown, or (false) the local help stays.
  void loadFinished(bool online);

 private:
  void show_load(const PageLoad& load);

  bool finished_ = false;
  bool online_ = false;
  // Declared last: it is stopped and joined before the view goes.
  PageLoader loader_;
};

class HelpPage : public QWidget {
  Q_OBJECT

 public:
  HelpPage(session::Session& session, SessionBridge& bridge, QWidget* parent = nullptr);

  PageView& view() { return view_; }

 private:
  QVBoxLayout layout_;
  PageView view_;
};

}  // namespace zantiro::ui
