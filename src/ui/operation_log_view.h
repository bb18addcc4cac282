#pragma once
// OperationLogView: the read-only operation log box (编辑框2). It shows the
// session's log: on every SessionBridge::logAppended it reads the lines after
// the last id it has shown, in one call, appends them and scrolls to the end,
// so a burst of worker lines costs one read and one repaint. It keeps at most
// as many lines as the log itself holds.
//
// Errors: none (lines the log dropped before they were read are missing).
// Threads: window thread only.

#include <QPlainTextEdit>

#include <cstdint>

#include "session/operation_log.h"

namespace zantiro::ui {

class SessionBridge;

class OperationLogView : public QPlainTextEdit {
  Q_OBJECT

 public:
  OperationLogView(session::OperationLog& log, SessionBridge& bridge, QWidget* parent = nullptr);

  // Reads and shows the lines not shown yet (also called on logAppended).
  void show_new_lines();
  std::uint64_t last_shown_id() const { return last_id_; }

 private:
  session::OperationLog& log_;
  std::uint64_t last_id_ = 0;
};

}  // namespace zantiro::ui
