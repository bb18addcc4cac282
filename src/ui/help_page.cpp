/*
 * PageView shows the help bundled in the resources as soon as it is built, then asks its loader
 * for the online page. The loader's callback is posted to the view's thread, where show_load swaps
 * in the page only if the fetch succeeded, so a failure leaves the local help. Clicked links are
 * resolved against the document's base URL, and only http and https targets go to the desktop.
 * loadResource serves only qrc resources. HelpPage holds one PageView with no margins and starts
 * loading the session's help address.
 */
#include "ui/help_page.h"

#include <QDesktopServices>
#include <QFile>
#include <QMetaObject>
#include <QTextDocument>

namespace zantiro::ui {

PageView::PageView(QWidget* parent) : QTextBrowser(parent) {
  setReadOnly(true);
  // Links go to the desktop's browser, and only web links: an online page
  // must not open local files in here.
  setOpenLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
    // Resolving first turns a relative link of the online page into an absolute URL, so the scheme
    // test sees the page's own scheme rather than an empty one.
    const QUrl target = document()->baseUrl().resolved(link);
    if (target.scheme() == QLatin1String("http") || target.scheme() == QLatin1String("https")) {
      QDesktopServices::openUrl(target);
    }
  });
  setHtml(local_help());
}

QVariant PageView::loadResource(int type, const QUrl& name) {
  // Any other scheme yields an empty QVariant, so images or style sheets that a page names outside
  // the resources are not loaded.
  if (name.scheme() == QLatin1String("qrc")) return QTextBrowser::loadResource(type, name);
  return {};
}

QString PageView::local_help() {
  QFile file(QStringLiteral(":/help/local_help.html"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

void PageView::load(const std::string& address) {
  // The callback may run on the loader's thread. A queued invokeMethod with this view as context
  // runs show_load on the view's thread, and Qt drops the posted call if the view is gone.
  loader_.load(address, [this](PageLoad load) {
    QMetaObject::invokeMethod(
        this, [this, load = std::move(load)] { show_load(load); }, Qt::QueuedConnection);
  });
}

void PageView::show_load(const PageLoad& load) {
  if (load.ok()) {
    online_ = true;
    setHtml(QString::fromStdString(load.html));
    // Relative links of the page lead back to its site.
    document()->setBaseUrl(QUrl::fromUserInput(QString::fromStdString(load.address)));
  }
  // Set before emitting, so a slot connected to loadFinished already sees load_finished() as true.
  finished_ = true;
  emit loadFinished(load.ok());
}

HelpPage::HelpPage(session::Session& session, SessionBridge& bridge, QWidget* parent)
    : QWidget(parent), layout_(this) {
  (void)bridge;
  view_.setParent(this);
  view_.setObjectName(QStringLiteral("超文本浏览框2"));
  view_.setAccessibleName(QStringLiteral("使用帮助"));
  layout_.setContentsMargins(0, 0, 0, 0);
  layout_.addWidget(&view_);
  view_.load(session.endpoints().help_page);
}

}  // namespace zantiro::ui
