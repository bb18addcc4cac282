#pragma once
// OperationLogView: the read-only operation log box (编辑框2). It shows the
// session's log line by line, in id order. A SessionBridge::logAppended only
// arms a short timer; when it fires the view reads the lines after the last
// id it has shown, in one call, and appends them, so a stream of worker
// lines costs the window one read and one repaint per tick, never a wait
// for a worker. A large backlog is shown a slice per pass of the event loop.
// The box keeps at most `max_lines` lines, and follows the end only while
// the user has not scrolled away from it.
//
// Errors: none (lines the log dropped before they were read are missing).
// Threads: window thread only.

#include <QPlainTextEdit>
#include <QTimer>

#include <cstddef>
#include <cstdint>

#include "session/operation_log.h"

namespace zantiro::ui {

class SessionBridge;

class OperationLogView : public QPlainTextEdit {
  Q_OBJECT

 public:
  // How long new lines may wait before they are shown.
  static constexpr int kDrainIntervalMs = 60;
  // Lines shown in one pass; the rest follow in the next pass.
  static constexpr std::size_t kLinesPerPass = 500;

  OperationLogView(session::OperationLog& log, SessionBridge& bridge, QWidget* parent = nullptr,
                   std::size_t max_lines = session::OperationLog::kDefaultCapacity);

  // Reads and shows the lines not shown yet, at most kLinesPerPass of them
  // (the timer calls it; a caller may too).
  void show_new_lines();
  std::uint64_t last_shown_id() const { return last_id_; }

 private:
  void lines_logged();

  session::OperationLog& log_;
  std::uint64_t last_id_ = 0;
  QTimer drain_timer_;
};

}  // namespace zantiro::ui
