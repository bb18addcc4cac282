#pragma once
// SessionBridge: the window's session::SessionListener. The session calls it
// on its job threads; it re-emits each event as a Qt signal on the thread the
// bridge lives on (the window thread), through queued calls that never block
// the caller. A burst of log lines becomes one posted call that carries the
// newest id; readers fetch the lines with session.log().lines_after().
//
// Errors: none. Threads: the listener members may be called from any thread;
// the signals are emitted on the bridge's own thread. Create the bridge
// before the Session and destroy it after (the session's destructor joins
// its jobs); calls still queued when the bridge goes are dropped.

#include <QMetaType>
#include <QObject>
#include <QtGlobal>

#include <atomic>
#include <cstdint>

#include "session/session.h"

Q_DECLARE_METATYPE(zantiro::session::JobResult)

namespace zantiro::ui {

class SessionBridge : public QObject, public session::SessionListener {
  Q_OBJECT

 public:
  explicit SessionBridge(QObject* parent = nullptr);

  void log_appended(std::uint64_t last_id) override;
  void item_finished(int index, bool succeeded, int done, int total) override;
  void job_finished(const session::JobResult& result) override;

 signals:
  // New log lines up to lastId (ids only grow; one signal may cover many lines).
  void logAppended(quint64 lastId);
  // One item of the run is done; index is 1-based.
  void itemFinished(int index, bool succeeded, int done, int total);
  void jobFinished(zantiro::session::JobResult result);

 private:
  void emit_log();

  std::atomic<std::uint64_t> last_log_id_{0};
  std::atomic<bool> log_posted_{false};
};

}  // namespace zantiro::ui
