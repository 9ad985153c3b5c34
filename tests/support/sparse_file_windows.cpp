#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winioctl.h>

#include "fseq2ws2/base/system.h"
#include "sparse_file.h"

namespace fseq2ws2::testing {

// NTFS fills a grown file with real zeros unless it is marked sparse first (and mingw's
// ftruncate refuses any size beyond the disk's free space before even trying).
std::error_code make_sparse(const std::string& path, std::uint64_t size) {
  const HANDLE h = ::CreateFileW(sys::to_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return {static_cast<int>(::GetLastError()), std::system_category()};
  DWORD returned = 0;
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  const bool ok =
      ::DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr) &&
      ::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end);
  const std::error_code ec =
      ok ? std::error_code()
         : std::error_code(static_cast<int>(::GetLastError()), std::system_category());
  ::CloseHandle(h);
  return ec;
}

}  // namespace fseq2ws2::testing
