#include "fseq2ws2/base/atomic_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>

#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/system.h"

namespace fseq2ws2 {

namespace {

// Why the file a target resolves to is not to be replaced, as the end of the message; empty
// when it may be. Told before anything is written, where the rename would say it only at the
// end, or (a read-only file on POSIX, and on Windows not always) not at all.
std::string refusal(const std::string& resolved) {
  if (const char* device = sys::device_name(resolved)) return fmt::format("это {}", device);
  std::error_code ec;
  if (std::filesystem::is_directory(sys::to_path(resolved), ec)) return describe_errno(EISDIR);
  if (sys::is_read_only(resolved)) return "файл защищён от записи (только для чтения)";
  return {};
}

}  // namespace

void AtomicFile::check_target(const std::string& target) {
  int err = 0;
  const std::string resolved = sys::resolve_links(target, err);
  if (err != 0) {
    throw Error(fmt::format("Не удалось записать файл «{}»: {}", target, describe_errno(err)));
  }
  if (const std::string why = refusal(resolved); !why.empty()) {
    throw Error(fmt::format("Не удалось записать файл «{}»: {}", target, why));
  }
}

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {
  sys::prepare_process_signals();
  int err = 0;
  resolved_ = sys::resolve_links(target_, err);
  if (err != 0) fail(err);
  if (const std::string why = refusal(resolved_); !why.empty()) {
    throw Error(fmt::format("Не удалось записать файл «{}»: {}", target_, why));
  }
  const std::filesystem::path t = sys::to_path(resolved_);
  folder_ = sys::path_string(t.parent_path());
  const std::string name = sys::path_string(t.filename());
  sys::remove_stale_temporaries(folder_, name);
  temporary_ = sys::create_temporary(folder_, name);
  if (!temporary_.file.is_open()) {
    const int e = temporary_.error;
    fail(e, e == EACCES || e == EPERM || e == EROFS ? sys::Blame::folder : sys::Blame::file);
  }
  sys::take_permissions(temporary_, resolved_);
}

AtomicFile::~AtomicFile() {
  if (!committed_) sys::discard(temporary_);
}

void AtomicFile::write(ByteView bytes) {
  if (const int err = sys::write_all(temporary_.file, bytes); err != 0) fail(err);
  // A large file written out as it comes leaves commit() only its last part to wait for.
  sys::start_writeback(temporary_.file, written_, bytes.size());
  written_ += bytes.size();
}

void AtomicFile::commit() {
  // The data must be on disk before the rename makes it the file, or a crash could leave an
  // empty file where the old good one was.
  if (const int err = sys::sync(temporary_.file); err != 0) fail(err);
  sys::Blame blame = sys::Blame::file;
  if (const int err = sys::publish(temporary_, resolved_, blame); err != 0) {
    fail(err, blame);
  }
  committed_ = true;
  // The data is flushed and in place: what closing could still report changes nothing.
  temporary_.file.close();
}

void AtomicFile::fail(int err, sys::Blame blame) const {
  const std::string folder = folder_.empty() ? "." : folder_;
  if (blame == sys::Blame::folder_flush) {
    throw Error(fmt::format(
        "Не удалось надёжно записать файл «{}»: папку «{}» не удалось сохранить на диск: {}",
        target_, folder, describe_errno(err)));
  }
  if (blame == sys::Blame::folder) {
    throw Error(fmt::format("Не удалось записать файл «{}»: в папке «{}» нельзя создать файл: {}",
                            target_, folder, describe_errno(err)));
  }
  throw Error(fmt::format("Не удалось записать файл «{}»: {}", target_, describe_errno(err)));
}

}  // namespace fseq2ws2
