// The GBK side of the codec through the C library's iconv.

#include <cerrno>
#include <cstddef>

#include <iconv.h>

#include "text/gbk_conversion.h"

namespace zantiro::text::detail {
namespace {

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
std::string ascii_only(std::string_view in, std::string_view substitute, int* marked) {
  std::string out;
  out.reserve(in.size());
  for (char c : in) {
    if (static_cast<unsigned char>(c) < 0x80) {
      out.push_back(c);
    } else {
      out.append(substitute);
      if (marked != nullptr) ++*marked;
    }
  }
  return out;
}

}  // namespace

std::string convert_gbk_to_utf8(std::string_view gbk) {
  return convert(Direction::kGbkToUtf8, gbk, skip_bad_gbk,
                 [](std::string_view in) { return ascii_only(in, kReplacementUtf8, nullptr); });
}

std::string convert_utf8_to_gbk(std::string_view utf8, int* unmappable) {
  const auto counting = [unmappable](std::string_view rest) {
    if (unmappable != nullptr) ++*unmappable;
    return skip_bad_utf8(rest);
  };
  return convert(Direction::kUtf8ToGbk, utf8, counting,
                 [unmappable](std::string_view in) { return ascii_only(in, kUnencodable, unmappable); });
}

}  // namespace zantiro::text::detail
