// libFuzzer target for the text routines that read pages and answers: the
// codec both ways, marker cuts, search and replacement. Any input must come
// back as valid UTF-8 where UTF-8 is promised, and no cut may run past its text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/text_codec.h"
#include "text/text_search.h"

namespace {

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  using namespace zantiro::text;

  const std::string page = body_to_text(input);
  if (!valid_utf8(page)) std::abort();
  const std::string back = utf8_to_gbk(page);
  if (!valid_utf8(gbk_to_utf8(back))) std::abort();

  // Split the input into text and two markers so cuts see arbitrary markers too.
  const std::size_t a = size / 3;
  const std::size_t b = 2 * size / 3;
  const std::string text = gbk_to_utf8(input.substr(0, a));
  const std::string start = gbk_to_utf8(input.substr(a, b - a).substr(0, 8));
  const std::string end = gbk_to_utf8(input.substr(b).substr(0, 8));

  const std::string cut = text_between(text, start, end);
  if (cut.size() > text.size()) std::abort();
  if (text_after_last(text, end).size() > text.size()) std::abort();
  const std::size_t found = find_text(text, start, 0, false);
  if (found != std::string_view::npos && found > text.size()) std::abort();
  if (!start.empty()) {
    const std::string replaced = replace_all(text, start, end);
    if (!valid_utf8(replaced) && valid_utf8(text)) std::abort();
  }
  return 0;
}
