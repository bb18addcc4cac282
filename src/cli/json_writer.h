#pragma once
// Just enough JSON for zantiro-cli's --json summaries: quoted strings with
// every character JSON requires escaped (and bytes that are not UTF-8 replaced
// by U+FFFD, so the output always parses), and objects built member by member
// in the order given. No state beyond the object being built; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace zantiro::cli {

// `text` as a JSON string literal, quotes included.
std::string json_string(std::string_view text);

class JsonObject {
 public:
  JsonObject& add(std::string_view key, std::string_view value);
  JsonObject& add(std::string_view key, const char* value) {
    return add(key, std::string_view(value));
  }
  JsonObject& add(std::string_view key, long long value);
  JsonObject& add(std::string_view key, int value) {
    return add(key, static_cast<long long>(value));
  }
  JsonObject& add(std::string_view key, double value);
  JsonObject& add(std::string_view key, bool value);
  // The value null.
  JsonObject& add_null(std::string_view key);
  JsonObject& add(std::string_view key, const std::vector<JsonObject>& values);

  // "{...}" on one line.
  std::string text() const;

 private:
  JsonObject& add_raw(std::string_view key, std::string_view json);

  std::string members_;
};

}  // namespace zantiro::cli
