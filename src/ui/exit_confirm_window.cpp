/*
 * Builds the exit question: a picture, the question text and two buttons, all sized and spaced
 * from the font height. Confirming accepts the dialog and then passes status 0 to the replaceable
 * quit action. Cancelling only rejects.
 */
#include "ui/exit_confirm_window.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QIcon>

#include "ui/picture.h"

namespace zantiro::ui {

ExitConfirmWindow::ExitConfirmWindow(QWidget* parent)
    : QDialog(parent), layout_(this), quit_([](int status) { QCoreApplication::exit(status); }) {
  setWindowTitle(QStringLiteral("退出程序？"));
  setWindowModality(Qt::ApplicationModal);
  setObjectName(QStringLiteral("ExitConfirmWindow"));

  const QFontMetrics metrics(font());
  // With a 16-pixel line the picture is 40 pixels square.
  const int side = metrics.height() * 5 / 2;
  question_.setParent(this);
  question_.setText(QStringLiteral("你是否确定退出程序！"));

  icon_.setParent(this);
  icon_.setObjectName(QStringLiteral("退出图标"));
  icon_.setPixmap(picture_icon(QStringLiteral(":/icons/exit_question.svg")).pixmap(QSize(side, side)));
  icon_.setAccessibleName(QStringLiteral("退出提示图标"));

  confirm_.setParent(this);
  confirm_.setText(QStringLiteral("确 定"));
  confirm_.setObjectName(QStringLiteral("确定"));
  // The default button, so Enter in the window confirms.
  confirm_.setDefault(true);
  cancel_.setParent(this);
  cancel_.setText(QStringLiteral("取 消"));
  cancel_.setObjectName(QStringLiteral("取消"));

  layout_.setContentsMargins(metrics.height(), metrics.height(), metrics.height(),
                             metrics.height());
  layout_.setHorizontalSpacing(metrics.height());
  layout_.setVerticalSpacing(metrics.height());
  layout_.addWidget(&icon_, 0, 0, Qt::AlignTop);
  layout_.addWidget(&question_, 0, 1, Qt::AlignVCenter);
  buttons_.addStretch(1);
  buttons_.addWidget(&confirm_);
  buttons_.addWidget(&cancel_);
  buttons_.addStretch(1);
  layout_.addLayout(&buttons_, 1, 0, 1, 2);

  connect(&confirm_, &QPushButton::clicked, this, [this] {
    // accept() runs first, so the window closes before the quit action is called.
    accept();
    quit_(0);
  });
  connect(&cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void ExitConfirmWindow::ask() {
  // Not exec(): the call returns at once, and raise and activateWindow bring an already open
  // window to the front.
  show();
  raise();
  activateWindow();
}

}  // namespace zantiro::ui
