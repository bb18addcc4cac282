#include "ui/session_bridge.h"

#include <QMetaObject>

namespace zantiro::ui {

SessionBridge::SessionBridge(QObject* parent) : QObject(parent) {
  qRegisterMetaType<session::JobResult>();
}

void SessionBridge::log_appended(std::uint64_t last_id) {
  // Two threads may report out of order; the newest id wins.
  std::uint64_t seen = last_log_id_.load();
  while (seen < last_id && !last_log_id_.compare_exchange_weak(seen, last_id)) {
  }
  if (!log_posted_.exchange(true)) {
    QMetaObject::invokeMethod(this, &SessionBridge::emit_log, Qt::QueuedConnection);
  }
}

void SessionBridge::emit_log() {
  // Cleared before the id is read: a line reported after this point either
  // shows in this read or posts a call of its own.
  log_posted_.store(false);
  emit logAppended(static_cast<quint64>(last_log_id_.load()));
}

void SessionBridge::item_finished(int index, bool succeeded, int done, int total) {
  QMetaObject::invokeMethod(
      this,
      [this, index, succeeded, done, total] { emit itemFinished(index, succeeded, done, total); },
      Qt::QueuedConnection);
}

void SessionBridge::job_finished(const session::JobResult& result) {
  QMetaObject::invokeMethod(
      this, [this, result] { emit jobFinished(result); }, Qt::QueuedConnection);
}

}  // namespace zantiro::ui
