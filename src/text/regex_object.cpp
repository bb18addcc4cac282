#include "text/regex_object.h"

#include <cstdint>
#include <functional>
#include <utility>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace zantiro::text {
namespace {

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct CompileContextDeleter {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct JitStackDeleter {
  void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};

using CodePtr = std::unique_ptr<pcre2_code, CodeDeleter>;
using MatchDataPtr = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;
using CompileContextPtr = std::unique_ptr<pcre2_compile_context, CompileContextDeleter>;
using MatchContextPtr = std::unique_ptr<pcre2_match_context, MatchContextDeleter>;
using JitStackPtr = std::unique_ptr<pcre2_jit_stack, JitStackDeleter>;

// Lazy ".*?" over a whole page can need more than the 32 KB default JIT stack.
constexpr PCRE2_SIZE kPageJitStackStart = 32 * 1024;
constexpr PCRE2_SIZE kPageJitStackMax = 1024 * 1024;

std::string_view group_text(std::string_view subject, const PCRE2_SIZE* ovector, int rc,
                            std::uint32_t group) {
  if (static_cast<int>(group) >= rc) return {};
  const PCRE2_SIZE start = ovector[2 * group];
  const PCRE2_SIZE end = ovector[2 * group + 1];
  if (start == PCRE2_UNSET || end == PCRE2_UNSET || end < start || end > subject.size()) return {};
  return subject.substr(start, end - start);
}

}  // namespace

struct RegexObject::Compiled {
  CodePtr code;
  bool global = true;
  std::uint32_t group_count = 0;
  // Only page patterns carry their own JIT stack; null means the default one.
  JitStackPtr jit_stack;
  MatchContextPtr match_context;
};

namespace {

// Calls `on_match(ovector, rc)` for each match left to right (only the first
// when not global). After an empty match the next search must not be empty at
// the same spot, so the walk always moves on.
template <typename Compiled>
void for_each_match(const Compiled& compiled, std::string_view subject,
                    const std::function<void(const PCRE2_SIZE*, int)>& on_match) {
  MatchDataPtr data(pcre2_match_data_create_from_pattern(compiled.code.get(), nullptr));
  if (!data) return;
  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
  PCRE2_SIZE offset = 0;
  std::uint32_t options = 0;
  while (offset <= subject.size()) {
    int rc = pcre2_match(compiled.code.get(), text, subject.size(), offset, options, data.get(),
                         compiled.match_context.get());
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      // Deep backtracking on a large page: the interpreter keeps its frames on the heap.
      rc = pcre2_match(compiled.code.get(), text, subject.size(), offset, options | PCRE2_NO_JIT,
                       data.get(), nullptr);
    }
    if (rc <= 0) return;  // no match, or a limit was hit: keep what was found
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    on_match(ovector, rc);
    if (!compiled.global) return;
    const PCRE2_SIZE start = ovector[0];
    const PCRE2_SIZE end = ovector[1];
    if (end < start) {
      // \K inside a look-ahead can end a match before its start: just move on.
      offset = start + 1;
      options = 0;
    } else if (end == start) {
      // Search again here, but not for another empty match.
      offset = end;
      options = PCRE2_NOTEMPTY_ATSTART;
    } else {
      offset = end;
      options = 0;
    }
  }
}

}  // namespace

bool RegexObject::Create(std::string_view pattern, bool ignore_case, bool multiline, bool global) {
  compiled_.reset();
  matches_.reset();

  CompileContextPtr context(pcre2_compile_context_create(nullptr));
  if (!context) return false;
  // "." and "$" treat only a line feed as a line end.
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
  std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_ALT_BSUX;
#ifdef PCRE2_EXTRA_ALT_BSUX
  pcre2_set_compile_extra_options(context.get(), PCRE2_EXTRA_ALT_BSUX);
#endif
  if (ignore_case) options |= PCRE2_CASELESS;
  if (multiline) options |= PCRE2_MULTILINE;

  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  CodePtr code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                             &error_code, &error_offset, context.get()));
  if (!code) return false;
  // Without JIT support the interpreter does the same work, only slower.
  pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);

  auto compiled = std::make_shared<Compiled>();
  compiled->global = global;
  pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &compiled->group_count);
  compiled->code = std::move(code);
  compiled_ = std::move(compiled);
  return true;
}

RegexObject RegexObject::page_pattern(std::string_view pattern) {
  RegexObject regex;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  CodePtr code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                             PCRE2_CASELESS | PCRE2_DOTALL | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF,
                             &error_code, &error_offset, nullptr));
  if (!code) return regex;

  auto compiled = std::make_shared<Compiled>();
  if (pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0) {
    compiled->match_context.reset(pcre2_match_context_create(nullptr));
    compiled->jit_stack.reset(
        pcre2_jit_stack_create(kPageJitStackStart, kPageJitStackMax, nullptr));
    if (compiled->match_context && compiled->jit_stack) {
      pcre2_jit_stack_assign(compiled->match_context.get(), nullptr, compiled->jit_stack.get());
    }
  }
  pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &compiled->group_count);
  compiled->code = std::move(code);
  regex.compiled_ = std::move(compiled);
  return regex;
}

std::vector<RegexObject::Groups> RegexObject::find_all(std::string_view text) const {
  std::vector<Groups> matches;
  if (!compiled_) return matches;
  const std::uint32_t group_count = compiled_->group_count;
  for_each_match(*compiled_, text, [&](const PCRE2_SIZE* ovector, int rc) {
    Groups groups;
    groups.reserve(group_count + 1);
    for (std::uint32_t g = 0; g <= group_count; ++g) {
      groups.emplace_back(group_text(text, ovector, rc, g));
    }
    matches.push_back(std::move(groups));
  });
  return matches;
}

int RegexObject::Execute(std::string_view text) {
  matches_ = std::make_shared<const std::vector<Groups>>(find_all(text));
  return MatchCount();
}

int RegexObject::MatchCount() const { return matches_ ? static_cast<int>(matches_->size()) : 0; }

std::string RegexObject::SubMatch(int i, int j) const {
  if (i < 1 || i > MatchCount()) return {};
  const Groups& groups = (*matches_)[static_cast<std::size_t>(i - 1)];
  if (j < 1 || j >= static_cast<int>(groups.size())) return {};
  return groups[static_cast<std::size_t>(j)];
}

}  // namespace zantiro::text
