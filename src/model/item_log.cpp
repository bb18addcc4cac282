/*
 * Prefixes each message with the date-time text and writes both to the sink as one line.
 */
#include "model/item_log.h"

#include <string>

#include "text/text_helpers.h"

namespace zantiro::model {

void StampingLog::log(std::string_view message) {
  std::string line = text::date_time_text();
  line.append(message);
  sink_.log_line(line);
}

}  // namespace zantiro::model
