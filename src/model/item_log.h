#pragma once
// ItemLog: where the steps of an item (the worker, the description and the
// picture stage) write their operation-log lines. An implementation stamps
// each message once, when it appends it, so a line held back by a pause
// shows when it appeared; a stopped run drops it.
//
// StampingLog is the plain implementation over an EventSink: stamp, then one
// log_line. The run wraps it in its pause and stop rules; a stage used on its
// own (tests, fuzzing) takes it as it is.
//
// Errors: none; a dropped line is not reported (the caller's run control
// says whether it was stopped). Threads: as the implementation documents;
// StampingLog is as thread-safe as its sink.

#include <string_view>

#include "model/event_sink.h"

namespace zantiro::model {

class ItemLog {
 public:
  // Appends the stamp and `message` (which ends in "\r\n") as one line.
  virtual void log(std::string_view message) = 0;

 protected:
  ~ItemLog() = default;
};

class StampingLog final : public ItemLog {
 public:
  // The sink must outlive the log.
  explicit StampingLog(EventSink& sink) : sink_(sink) {}
  void log(std::string_view message) override;

 private:
  EventSink& sink_;
};

}  // namespace zantiro::model
