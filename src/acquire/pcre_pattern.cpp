/*
 * Wraps PCRE2's 8-bit compile and match. The constructor compiles with caseless, dot-all and UTF
 * options, including matching over invalid UTF. When JIT compilation succeeds, it attaches a
 * growable JIT stack of its own through a match context. find_all repeats pcre2_match from a
 * moving offset, copies each match's groups, and retries a match without JIT when the JIT stack
 * runs out. The handles sit behind a unique_ptr, so a moved-from object reports ok() false.
 */
#include "acquire/pcre_pattern.h"

// Must come before including pcre2.h; it selects the 8-bit code unit names such as pcre2_compile.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace zantiro::acquire {

namespace {

struct CodeFree {
  void operator()(pcre2_code* p) const { pcre2_code_free(p); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};
struct JitStackFree {
  void operator()(pcre2_jit_stack* p) const { pcre2_jit_stack_free(p); }
};

// Lazy ".*?" over a whole page can need more than the 32 KB default JIT stack.
constexpr PCRE2_SIZE kJitStackStart = 32 * 1024;
// The stack may grow from 32 KB up to this size. A match needing more fails with
// PCRE2_ERROR_JIT_STACKLIMIT and is run again in find_all without JIT.
constexpr PCRE2_SIZE kJitStackMax = 1024 * 1024;

// Bytes in the UTF-8 sequence that starts with `lead`. A continuation byte or invalid lead counts
// as 1, so advancing past it always moves forward.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

struct PcrePattern::Handles {
  std::unique_ptr<pcre2_code, CodeFree> code;
  std::unique_ptr<pcre2_match_context, MatchContextFree> context;
  std::unique_ptr<pcre2_jit_stack, JitStackFree> jit_stack;
  bool jit = false;
};

PcrePattern::PcrePattern(std::string_view pattern) : handles_(std::make_unique<Handles>()) {
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  handles_->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_CASELESS | PCRE2_DOTALL | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF,
                                     &error_code, &error_offset, nullptr));
  // The message and offset are kept in error_. code stays null, so ok() is false and find_all
  // returns nothing.
  if (!handles_->code) {
    PCRE2_UCHAR message[256] = {};
    pcre2_get_error_message(error_code, message, sizeof message);
    error_ = reinterpret_cast<const char*>(message);
    error_ += " at offset " + std::to_string(error_offset);
    return;
  }
  // pcre2_jit_compile returns 0 on success. Otherwise context stays null and matching uses the
  // interpreter.
  handles_->jit = pcre2_jit_compile(handles_->code.get(), PCRE2_JIT_COMPLETE) == 0;
  if (handles_->jit) {
    handles_->context.reset(pcre2_match_context_create(nullptr));
    handles_->jit_stack.reset(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
    // If either creation failed, no stack is assigned and JIT matching runs on PCRE2's default
    // stack.
    if (handles_->context && handles_->jit_stack) {
      pcre2_jit_stack_assign(handles_->context.get(), nullptr, handles_->jit_stack.get());
    }
  }
}

PcrePattern::~PcrePattern() = default;
PcrePattern::PcrePattern(PcrePattern&&) noexcept = default;
PcrePattern& PcrePattern::operator=(PcrePattern&&) noexcept = default;

bool PcrePattern::ok() const { return handles_ && handles_->code != nullptr; }

std::vector<PcrePattern::Match> PcrePattern::find_all(std::string_view subject) const {
  std::vector<Match> matches;
  if (!ok()) return matches;
  pcre2_code* code = handles_->code.get();
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(
      pcre2_match_data_create_from_pattern(code, nullptr));
  if (!data) return matches;
  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
  PCRE2_SIZE offset = 0;
  // `<=` lets an empty match at the very end of the subject be found.
  while (offset <= subject.size()) {
    int rc = pcre2_match(code, text, subject.size(), offset, 0, data.get(), handles_->context.get());
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      rc = pcre2_match(code, text, subject.size(), offset, PCRE2_NO_JIT, data.get(), nullptr);
    }
    // A failed match or any error ends the search; the matches found so far are returned.
    if (rc <= 0) break;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    const auto pairs = pcre2_get_ovector_count(data.get());
    Match match(pairs);
    for (uint32_t i = 0; i < pairs; ++i) {
      // Groups at or past rc, and unset ones, stay "".
      if (ovector[2 * i] == PCRE2_UNSET || i >= static_cast<uint32_t>(rc)) continue;
      match[i] = std::string(subject.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]));
    }
    matches.push_back(std::move(match));
    const PCRE2_SIZE end = ovector[1];
    // After an empty match the offset moves past one whole UTF-8 character, for example 3 bytes
    // for a three-byte character. This stops the same empty match being found again and keeps the
    // offset off a character's middle. At the subject's end the search stops.
    if (end > ovector[0]) {
      offset = end;
    } else if (end < subject.size()) {
      offset = end + utf8_length(static_cast<unsigned char>(subject[end]));
    } else {
      break;
    }
  }
  return matches;
}

}  // namespace zantiro::acquire
