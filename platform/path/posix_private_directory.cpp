/*
 * Makes a folder private to the effective user and names a per-user temporary folder. The user id
 * in the name keeps users sharing /tmp apart.
 */
#include "private_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace tarn::platform {

bool make_private_directory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat, not stat, so a symlink fails the S_ISDIR test even when it points at a suitable folder.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::filesystem::path user_temp_directory(std::string_view prefix) {
  const char* temporary = std::getenv("TMPDIR");
  const std::filesystem::path folder =
      temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
  // E.g. prefix "tarn", user id 1000 and no TMPDIR give "/tmp/tarn-1000".
  return folder / (std::string(prefix) + "-" + std::to_string(::geteuid()));
}

}  // namespace tarn::platform
