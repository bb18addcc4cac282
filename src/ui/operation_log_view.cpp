#include "ui/operation_log_view.h"

#include <QScrollBar>

#include <string>
#include <string_view>
#include <vector>

#include "ui/session_bridge.h"

namespace zantiro::ui {

OperationLogView::OperationLogView(session::OperationLog& log, SessionBridge& bridge,
                                   QWidget* parent)
    : QPlainTextEdit(parent), log_(log) {
  setObjectName(QStringLiteral("编辑框2"));
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setMaximumBlockCount(static_cast<int>(session::OperationLog::kDefaultCapacity));
  connect(&bridge, &SessionBridge::logAppended, this, &OperationLogView::show_new_lines);
  // Lines logged before the window existed (start-up) are shown at once.
  show_new_lines();
}

void OperationLogView::show_new_lines() {
  const std::vector<session::LogLine> lines = log_.lines_after(last_id_);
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
  appendPlainText(
      QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

}  // namespace zantiro::ui
