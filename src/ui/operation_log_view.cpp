#include "ui/operation_log_view.h"

#include <QScrollBar>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "ui/session_bridge.h"

namespace zantiro::ui {

OperationLogView::OperationLogView(session::OperationLog& log, SessionBridge& bridge,
                                   QWidget* parent, std::size_t max_lines)
    : QPlainTextEdit(parent), log_(log) {
  setObjectName(QStringLiteral("编辑框2"));
  setAccessibleName(QStringLiteral("操作记录"));
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setMaximumBlockCount(
      static_cast<int>(std::min<std::size_t>(max_lines, std::numeric_limits<int>::max())));
  drain_timer_.setSingleShot(true);
  drain_timer_.setInterval(kDrainIntervalMs);
  connect(&drain_timer_, &QTimer::timeout, this, &OperationLogView::show_new_lines);
  connect(&bridge, &SessionBridge::logAppended, this, &OperationLogView::lines_logged);
  // Lines logged before the window existed (start-up) are shown at once.
  show_new_lines();
}

void OperationLogView::lines_logged() {
  // A running timer already covers these lines.
  if (!drain_timer_.isActive()) drain_timer_.start(kDrainIntervalMs);
}

void OperationLogView::show_new_lines() {
  const std::vector<session::LogLine> lines = log_.lines_after(last_id_, kLinesPerPass);
  if (lines.empty()) return;
  std::string text;
  for (const session::LogLine& line : lines) {
    std::string_view body = line.text;
    // Each line carries its own "\r\n"; the box starts a new block per line.
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
    if (!text.empty()) text += '\n';
    text.append(body);
  }
  last_id_ = lines.back().id;
  QScrollBar* bar = verticalScrollBar();
  // A user reading older lines keeps his place.
  const bool at_end = bar->value() >= bar->maximum();
  const int kept = bar->value();
  appendPlainText(
      QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  bar->setValue(at_end ? bar->maximum() : std::min(kept, bar->maximum()));
  // The rest of a backlog follows after the window has looked at its input.
  if (lines.size() == kLinesPerPass) drain_timer_.start(0);
}

}  // namespace zantiro::ui
