#pragma once
// BodyFile: an answer's body kept on disk instead of in memory, so that
// several large pictures arriving at once cost the process no more than the
// transport's buffers, whatever their hosts send. The file has no name (it
// is made unnamed, or removed the moment it is made), so it goes away when
// it is closed and a killed program leaves nothing of it behind; it lives on
// the disk of the folder it was made in.
//
// Errors: never throws; a failure comes back as a text::Outcome (or a
// BodyFile::Made without a file) with a readable reason (the system's error
// text).
// Threads: one owner at a time; movable, not copyable.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "text/outcome.h"

namespace zantiro::net {

class BodyFile {
 public:
  struct Made;
  // A new empty file on the disk of `folder`; no file and the reason when
  // none can be made there.
  static Made create(const std::filesystem::path& folder);

  BodyFile(BodyFile&& other) noexcept;
  BodyFile& operator=(BodyFile&& other) noexcept;
  ~BodyFile();
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;

  // Adds `bytes` at the end; the reason when the disk refused them (the
  // file then holds an unknown part of them).
  text::Outcome append(std::string_view bytes);
  std::uint64_t size() const { return size_; }
  // The first `count` bytes (fewer when the file is shorter or unreadable).
  std::string head(std::size_t count) const;
  // Hands every byte to `piece`, in order, a bounded piece at a time; the
  // reason when the file could not be read to its end.
  text::Outcome read(const std::function<void(std::string_view)>& piece) const;

 private:
  explicit BodyFile(int fd) : fd_(fd) {}

  int fd_ = -1;
  std::uint64_t size_ = 0;
};

struct BodyFile::Made {
  std::optional<BodyFile> file;
  std::string error;  // why there is no file
};

}  // namespace zantiro::net
