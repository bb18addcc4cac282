/*
 * Builds the start page in a grid: a read-only introduction, a news view loaded from the session's
 * news address, a help button and a rule line. The button opens the session's help address through
 * the seams, whose defaults are set before anything uses them. An address that no handler accepts
 * is reported in a warning box that names it.
 */
#include "ui/start_page.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QMessageBox>

#include "ui/message_texts.h"

namespace zantiro::ui {

QString StartPage::introduction() {
  return QStringLiteral(
      "1、Zantiro能批量复制淘宝上任何宝贝，让广大店主快速开店，每秒钟复制1-5个宝贝，快速稳定，"
      "让您把更多的时间放在如何发展店铺上。\n\n"
      "2、Zantiro，完全傻瓜操作，使用极其简便：地址栏中输入被下载宝贝或店铺或分类的地址，"
      "点击“添加到列表”便可以看到效果，点击“开始采集”便可下载完整宝贝信息。\n\n"
      "3、可以复制任意淘宝店铺宝贝，数据准确。支持多种复制方式 1：单个采集 2：按列表采集 "
      "3：按店铺采集。");
}

StartPage::StartPage(session::Session& session, SessionBridge& bridge, QWidget* parent)
    : QWidget(parent),
      session_(session),
      layout_(this) {
  (void)bridge;
  // Default seams. Callers can replace them through seams(), for example to record the calls
  // instead of opening a browser or a modal box.
  seams_.open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  seams_.show_message = [this](const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, this);
    box.exec();
  };
  // Margins, spacings and the button's minimum width are all multiples of the font's line height,
  // so the page follows the font. With a 16-pixel line the button is at least 96 wide and the rows
  // are 32 apart.
  const int line = QFontMetrics(font()).height();

  introduction_.setParent(this);
  introduction_.setObjectName(QStringLiteral("编辑框7"));
  introduction_.setAccessibleName(QStringLiteral("软件介绍"));
  introduction_.setReadOnly(true);
  introduction_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  introduction_.setPlainText(introduction());

  news_.setParent(this);
  news_.setObjectName(QStringLiteral("超文本浏览框1"));
  news_.setAccessibleName(QStringLiteral("新闻"));

  help_button_.setParent(this);
  help_button_.setObjectName(QStringLiteral("按钮2"));
  help_button_.setText(QStringLiteral("使用说明"));
  help_button_.setMinimumWidth(line * 6);

  line_.setParent(this);
  line_.setObjectName(QStringLiteral("外形框1"));
  line_.setFrameShape(QFrame::HLine);
  line_.setFrameShadow(QFrame::Sunken);

  // The two views side by side in the proportions 288 : 384, the button
  // below the news at its right, the line under it.
  layout_.setContentsMargins(line, line, line, line);
  layout_.setHorizontalSpacing(line / 2);
  layout_.setVerticalSpacing(line * 2);
  layout_.addWidget(&introduction_, 0, 0);
  layout_.addWidget(&news_, 0, 1);
  // Spare width is shared 288 : 384, that is 3 : 4, between the introduction and the news.
  layout_.setColumnStretch(0, 288);
  layout_.setColumnStretch(1, 384);
  layout_.setRowStretch(0, 1);
  layout_.addWidget(&help_button_, 1, 1, Qt::AlignRight);
  layout_.addWidget(&line_, 2, 0, 1, 2);
  layout_.setRowStretch(3, 0);

  connect(&help_button_, &QPushButton::clicked, this, [this] {
    const QString address = QString::fromStdString(session_.endpoints().help_page);
    // The address is read when the button is clicked, not when the page is built. fromUserInput
    // also turns an address without a scheme into a web address.
    if (!seams_.open_url(QUrl::fromUserInput(address))) {
      seams_.show_message(QString::fromUtf8(kNoticeCaption),
                          QString::fromUtf8(kHelpNotOpenedMessage) + address);
    }
  });
  news_.load(session.endpoints().news_page);
}

}  // namespace zantiro::ui
