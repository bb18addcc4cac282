#include "text/text_codec.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <iconv.h>

namespace zantiro::text {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD
constexpr char kUnencodable = '?';

// One iconv descriptor, closed with its owner. Each thread keeps one per
// direction (see converter()), so no descriptor is ever shared between
// threads and no lock is needed.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (valid()) iconv_close(cd_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }
  // Back to the initial shift state after an error, so the next chunk starts clean.
  void reset() const { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

enum class Direction { kGbkToUtf8, kUtf8ToGbk };

const IconvHandle& converter(Direction direction) {
  // Per-thread cache: opening a descriptor costs far more than a short conversion.
  thread_local const IconvHandle to_utf8("UTF-8", "CP936");
  thread_local const IconvHandle to_gbk("CP936", "UTF-8");
  return direction == Direction::kGbkToUtf8 ? to_utf8 : to_gbk;
}

bool is_gbk_lead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool is_gbk_trail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

}  // namespace

std::size_t utf8_sequence_length(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  const auto b1 = static_cast<unsigned char>(s[1]);
  if (b1 < lo || b1 > hi) return 0;
  for (std::size_t i = 2; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return len;
}

namespace {

// How many input bytes one undecodable spot covers, and what stands in for it.
struct Skip {
  std::size_t bytes;
  std::string_view substitute;
};

Skip skip_bad_gbk(std::string_view rest) {
  const auto b0 = static_cast<unsigned char>(rest[0]);
  // A well-formed but unmapped pair is one character; otherwise only the bad
  // byte goes, so an ASCII byte after a stray lead byte survives.
  if (is_gbk_lead(b0) && rest.size() >= 2 && is_gbk_trail(static_cast<unsigned char>(rest[1]))) {
    return {2, kReplacementUtf8};
  }
  return {1, kReplacementUtf8};
}

Skip skip_bad_utf8(std::string_view rest) {
  static constexpr std::string_view kQuestion(&kUnencodable, 1);
  const std::size_t len = utf8_sequence_length(rest);
  return {len == 0 ? 1 : len, kQuestion};
}

// Converts all of `in`, handing each spot iconv rejects to `skip_bad` and
// going on after it. Everything else goes through iconv in one large call.
template <typename SkipBad, typename Fallback>
std::string convert(Direction direction, std::string_view in, SkipBad skip_bad, Fallback fallback) {
  const IconvHandle& handle = converter(direction);
  if (!handle.valid()) return fallback(in);

  std::string out;
  out.resize(in.size() + in.size() / 2 + 16);
  std::size_t used = 0;
  std::size_t pos = 0;
  handle.reset();
  while (pos < in.size()) {
    char* src = const_cast<char*>(in.data() + pos);
    std::size_t src_left = in.size() - pos;
    char* dst = out.data() + used;
    std::size_t dst_left = out.size() - used;
    const std::size_t rc = iconv(handle.get(), &src, &src_left, &dst, &dst_left);
    const int err = (rc == static_cast<std::size_t>(-1)) ? errno : 0;
    pos = in.size() - src_left;
    used = out.size() - dst_left;
    if (err == 0) break;
    if (err == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // EILSEQ, or EINVAL for a sequence cut off at the end of the input.
    const Skip skip = skip_bad(in.substr(pos));
    if (out.size() - used < skip.substitute.size()) out.resize(out.size() * 2);
    out.replace(used, skip.substitute.size(), skip.substitute);
    used += skip.substitute.size();
    pos += skip.bytes;
    handle.reset();
  }
  out.resize(used);
  return out;
}

// Only reached if the C library lacks the code page: keep ASCII, mark the rest.
std::string ascii_only(std::string_view in, std::string_view substitute) {
  std::string out;
  out.reserve(in.size());
  for (char c : in) {
    if (static_cast<unsigned char>(c) < 0x80) {
      out.push_back(c);
    } else {
      out.append(substitute);
    }
  }
  return out;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

}  // namespace

std::string gbk_to_utf8(std::string_view gbk) {
  return convert(Direction::kGbkToUtf8, gbk, skip_bad_gbk,
                 [](std::string_view in) { return ascii_only(in, kReplacementUtf8); });
}

std::string utf8_to_gbk(std::string_view utf8) {
  return convert(Direction::kUtf8ToGbk, utf8, skip_bad_utf8,
                 [](std::string_view in) { return ascii_only(in, "?"); });
}

int count_gbk_unmappable(std::string_view utf8) {
  // The conversion itself decides what GBK lacks, so the count always matches
  // the "?" that writing the text produces.
  int count = 0;
  const auto counting = [&count](std::string_view rest) {
    ++count;
    return skip_bad_utf8(rest);
  };
  convert(Direction::kUtf8ToGbk, utf8, counting, [&count](std::string_view in) {
    for (char c : in) count += static_cast<unsigned char>(c) >= 0x80 ? 1 : 0;
    return std::string();
  });
  return count;
}

bool is_utf8_file_text(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Mark)) return true;
  bool multi_byte = false;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t len = utf8_sequence_length(bytes.substr(pos));
    if (len == 0) return false;
    multi_byte = multi_byte || len > 1;
    pos += len;
  }
  return multi_byte;
}

std::string decode_file_text(std::string_view bytes) {
  if (!is_utf8_file_text(bytes)) return gbk_to_utf8(bytes);
  if (bytes.starts_with(kUtf8Mark)) bytes.remove_prefix(kUtf8Mark.size());
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t len = utf8_sequence_length(bytes.substr(pos));
    if (len == 0) {
      text += kReplacementUtf8;
      ++pos;
    } else {
      text.append(bytes.substr(pos, len));
      pos += len;
    }
  }
  return text;
}

}  // namespace zantiro::text
