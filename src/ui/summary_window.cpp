/*
 * Shows a run's totals in a small non-modal dialog that does not take focus. show_summary stores
 * the summary, and the folder, view and retry buttons read that stored copy later, so they always
 * act on the summary shown last. Which of the problem line, the failure-list line and the buttons
 * are visible depends on the summary's fields. The window is then fixed at its designed size, or
 * its size hint where that is larger, shown, and moved to the lower right of its screen. The seams
 * default to desktop services and a modal warning box.
 */
#include "ui/summary_window.h"

#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QString>

#include <algorithm>
#include <filesystem>

#include "ui/message_texts.h"

namespace zantiro::ui {

namespace {

// The window's size at the font it was drawn for; larger fonts make it grow.
constexpr QSize kDesignedSize(212, 148);
// Keeps the window off the screen's edge.
constexpr int kCornerMargin = 10;

// A prefix and 12 give the prefix followed by "12".
QString total_text(const char* prefix, int value) {
  return QString::fromUtf8(prefix) + QString::number(value);
}

}  // namespace

SummaryWindow::SummaryWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8(kSummaryCaption));
  setWindowModality(Qt::NonModal);
  // The window is shown without being activated, so a run that ends does not take the keyboard
  // from whatever the user is typing into.
  setAttribute(Qt::WA_ShowWithoutActivating);

  heading_.setObjectName(QStringLiteral("透明标签1"));
  total_.setObjectName(QStringLiteral("透明标签4"));
  succeeded_.setObjectName(QStringLiteral("透明标签2"));
  failed_.setObjectName(QStringLiteral("透明标签3"));
  package_problem_.setObjectName(QStringLiteral("数据包状态"));
  heading_.setText(QString::fromUtf8(kSummaryHeading));
  package_problem_.setWordWrap(true);
  package_problem_.setTextInteractionFlags(Qt::TextSelectableByMouse);
  package_problem_.hide();

  failed_list_.setObjectName(QStringLiteral("失败列表路径"));
  failed_list_.setWordWrap(true);
  failed_list_.setTextInteractionFlags(Qt::TextSelectableByMouse);
  failed_list_.hide();
  view_button_.setObjectName(QString::fromUtf8(kViewFailuresCaption));
  view_button_.setText(QString::fromUtf8(kViewFailuresCaption));
  retry_button_.setObjectName(QString::fromUtf8(kRetryFailuresCaption));
  retry_button_.setText(QString::fromUtf8(kRetryFailuresCaption));
  view_button_.hide();
  retry_button_.hide();
  folder_button_.setObjectName(QString::fromUtf8(kOpenFolderCaption));
  folder_button_.setText(QString::fromUtf8(kOpenFolderCaption));
  folder_button_.hide();
  // Default seams, replaceable through seams().
  seams_.open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  seams_.show_message = [this](const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, this);
    box.exec();
  };
  connect(&folder_button_, &QPushButton::clicked, this, &SummaryWindow::open_folder);
  connect(&view_button_, &QPushButton::clicked, this, &SummaryWindow::show_failures);
  // summary_ is read at click time, so the path is that of the package of the summary shown last.
  connect(&retry_button_, &QPushButton::clicked, this,
          [this] { emit retryRequested(QString::fromStdString(summary_.package_path)); });

  layout_.addWidget(&heading_);
  layout_.addWidget(&total_);
  layout_.addWidget(&succeeded_);
  layout_.addWidget(&failed_);
  layout_.addWidget(&package_problem_);
  layout_.addWidget(&failed_list_);
  layout_.addStretch();
  failure_buttons_.addWidget(&view_button_);
  failure_buttons_.addWidget(&retry_button_);
  failure_buttons_.addWidget(&folder_button_);
  layout_.addLayout(&failure_buttons_);
  setLayout(&layout_);
}

void SummaryWindow::show_summary(const model::RunSummary& summary) {
  summary_ = summary;
  total_.setText(total_text(kSummaryTotalPrefix, summary.total));
  succeeded_.setText(total_text(kSummarySucceededPrefix, summary.succeeded));
  failed_.setText(total_text(kSummaryFailedPrefix, summary.failed));
  // A written package clears any problem text left from an earlier run.
  if (summary.package_written) {
    package_problem_.clear();
    package_problem_.hide();
  } else {
    // Nothing (new) to write is no failed write: the package stands as it was.
    QString problem = summary.nothing_to_write ? QString::fromStdString(summary.error)
                                               : QString::fromUtf8(kSummaryPackageFailedPrefix) +
                                                     QString::fromStdString(summary.error);
    // A rescue path, when the summary has one, goes on its own line under the problem.
    if (!summary.rescue_path.empty()) {
      problem += QLatin1Char('\n') + QString::fromUtf8(kSummaryRescuedPrefix) +
                 QString::fromStdString(summary.rescue_path);
    }
    package_problem_.setText(problem);
    package_problem_.show();
  }
  // Visibility follows the failures list, not the failed count. The path line and the view and
  // retry buttons all hang on whether the list is empty.
  const bool failures = !summary.failures.empty();
  failed_list_.setVisible(failures);
  // There are three cases. With no failures the text is empty. If the list file was not written, a
  // notice says so. Otherwise the prefix is followed by the list's path.
  failed_list_.setText(!failures ? QString()
                       : summary.failed_list_path.empty()
                           ? QString::fromUtf8(kFailureListNotWritten)
                           : QString::fromUtf8(kSummaryFailedListPrefix) +
                                 QString::fromStdString(summary.failed_list_path));
  view_button_.setVisible(failures);
  // The folder button depends only on the package path, whether or not the package was written.
  folder_button_.setVisible(!summary.package_path.empty());
  retry_button_.setVisible(failures);
  // A retry reads the failure list and appends to the package: both lie there
  // and belong together once the package was written or had nothing new
  // (a retry that recovered nothing); after a failed write they need not.
  retry_button_.setEnabled(summary.failed_list_exists &&
                           (summary.package_written || summary.nothing_to_write));
  // An open list of an earlier run would show failures that are no more.
  if (failure_window_.isVisible()) {
    // An open failure list is refilled from the new summary, or hidden when the new run had no
    // failures.
    if (failures) {
      show_failures();
    } else {
      failure_window_.hide();
    }
  }
  // expandedTo takes the larger of each dimension. With a hint of 240 x 130, for example, the
  // fixed size becomes 240 x 148.
  setFixedSize(kDesignedSize.expandedTo(sizeHint()));
  // The window is shown before it is placed, so place_at_corner can measure the real frame.
  show();
  place_at_corner();
  raise();
}

void SummaryWindow::open_folder() {
  // The folder is the parent of the package file. An empty package path gives an empty folder,
  // which is reported instead of opened.
  const std::filesystem::path folder =
      std::filesystem::path(summary_.package_path).parent_path();
  // Native separators are used only in the message; the URL is built from the path as stored.
  const QString shown = QDir::toNativeSeparators(QString::fromStdString(folder.string()));
  if (folder.empty() || !seams_.open_url(QUrl::fromLocalFile(QString::fromStdString(folder.string())))) {
    seams_.show_message(QString::fromUtf8(kNoticeCaption),
                        QString::fromUtf8(kFolderNotOpenedMessage) + shown);
  }
}

void SummaryWindow::show_failures() {
  failure_window_.show_failures(summary_.failures, summary_.failed_list_path);
}

void SummaryWindow::place_at_corner() {
  // The window falls back to the primary screen. With no screen at all it stays where it is.
  const QScreen* target = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!target) return;
  const QRect available = target->availableGeometry();
  // The frame is known only once the window is shown; before that it is the
  // window itself.
  const QSize outer = frameGeometry().size().expandedTo(size());
  // right() + 1 is the edge just past the last pixel. For an area 0 to 1919 and a 230-wide frame,
  // left = 1920 - 230 - 10 = 1680. The max keeps a window wider than the area at the area's left
  // edge.
  const int left =
      std::max(available.left(), available.right() + 1 - outer.width() - kCornerMargin);
  const int top =
      std::max(available.top(), available.bottom() + 1 - outer.height() - kCornerMargin);
  move(left, top);
}

}  // namespace zantiro::ui
