/*
 * Windows file functions built on open_regular, which keeps a CreateFileA handle only for a disk
 * file that is neither a folder nor a reparse point. Appending, writing a new file and reading
 * each open through it and close the handle themselves. open_append_stream passes its handle on to
 * the C runtime as a stream.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "regular_file.h"
#include "win32_regular_file.h"

namespace tarn::platform {

HANDLE open_regular(const std::string& path, DWORD access, DWORD disposition) {
  const HANDLE file =
      CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  BY_HANDLE_FILE_INFORMATION info{};
  // FILE_TYPE_DISK rules out pipes and character devices before the attributes are read.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

namespace {

bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written == 0)
      return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

// Binary mode: the caller's line ends are written as they are.
std::FILE* open_append_stream(const std::string& path, unsigned) {
  const HANDLE file = open_regular(path, GENERIC_READ | FILE_APPEND_DATA, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  // On success the descriptor owns the handle and closing it closes the handle too. Only a failed
  // conversion needs CloseHandle here.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, "a+b");
  // Closing the descriptor also closes the file handle it took over.
  if (stream == nullptr) _close(fd);
  return stream;
}

bool append_file(const std::string& path, std::string_view bytes, unsigned) {
  const HANDLE file = open_regular(path, FILE_APPEND_DATA, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool written = write_all(file, bytes);
  // A failed CloseHandle counts as failure even when every byte was written.
  return CloseHandle(file) && written;
}

bool write_new_file(const std::string& path, std::string_view bytes, unsigned) {
  // CREATE_NEW fails when the name exists, so DeleteFileA below only removes a file this call
  // created.
  const HANDLE file = open_regular(path, GENERIC_WRITE, CREATE_NEW);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool written = write_all(file, bytes);
  if (CloseHandle(file) && written) return true;
  DeleteFileA(path.c_str());
  return false;
}

std::optional<std::string> read_regular_file(const std::string& path) {
  const HANDLE file = open_regular(path, GENERIC_READ, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string text;
  char buffer[65536];
  DWORD got = 0;
  bool ok = true;
  // ReadFile reporting zero bytes marks the end of the file. A failed read gives nothing, even
  // after some bytes were read.
  while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0)
    text.append(buffer, got);
  CloseHandle(file);
  if (!ok) return std::nullopt;
  return text;
}

}  // namespace tarn::platform
