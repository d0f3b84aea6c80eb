/*
 * Creates `path` with mode 0700 when missing. It accepts the result only when lstat shows a real
 * folder owned by the effective user that neither group nor others may write.
 */
#include "private_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarn::platform {

bool make_private_directory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace tarn::platform
