/*
 * Builds JSON text by appending. json_string escapes one string, and JsonObject keeps its members
 * as a comma-separated string that text() wraps in braces. Every add overload turns its value into
 * JSON text and passes it to add_raw, which writes the comma, the quoted key and the value.
 */
#include "cli/json_writer.h"

#include <cmath>
#include <cstdio>

#include "text/text_codec.h"

namespace zantiro::cli {

std::string json_string(std::string_view text) {
  std::string json = "\"";
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.front());
    const std::size_t length = text::utf8_sequence_length(text);
    if (length == 0) {
      json += "\\ufffd";
      text.remove_prefix(1);
      continue;
    }
    if (c == '"') {
      json += "\\\"";
    } else if (c == '\\') {
      json += "\\\\";
    } else if (c == '\n') {
      json += "\\n";
    } else if (c == '\r') {
      json += "\\r";
    } else if (c == '\t') {
      json += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      json += escaped;
    } else {
      json.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  json += '"';
  return json;
}

JsonObject& JsonObject::add_raw(std::string_view key, std::string_view json) {
  if (!members_.empty()) members_ += ',';
  members_ += json_string(key);
  members_ += ':';
  members_.append(json);
  return *this;
}

JsonObject& JsonObject::add(std::string_view key, std::string_view value) {
  return add_raw(key, json_string(value));
}

JsonObject& JsonObject::add(std::string_view key, long long value) {
  return add_raw(key, std::to_string(value));
}

JsonObject& JsonObject::add(std::string_view key, double value) {
  // JSON has no NaN or infinity.
  if (!std::isfinite(value)) return add_null(key);
  char text[32];
  // Always three decimals: 2.5 becomes 2.500.
  std::snprintf(text, sizeof text, "%.3f", value);
  return add_raw(key, text);
}

JsonObject& JsonObject::add(std::string_view key, bool value) {
  return add_raw(key, value ? "true" : "false");
}

JsonObject& JsonObject::add_null(std::string_view key) { return add_raw(key, "null"); }

JsonObject& JsonObject::add(std::string_view key, const std::vector<JsonObject>& values) {
  std::string array = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) array += ',';
    // Each element is written by its own text(), so its members keep the order they were added in.
    array += values[i].text();
  }
  array += ']';
  return add_raw(key, array);
}

std::string JsonObject::text() const { return "{" + members_ + "}"; }

}  // namespace zantiro::cli
