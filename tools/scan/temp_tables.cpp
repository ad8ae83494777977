#include "tools/scan/temp_tables.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>

namespace dravix::scan {

namespace {

// The folder the signal handler removes; written before the handlers are armed.
char g_dir[4096];

// Removes the folder's files and the folder with async-signal-safe calls only
// (getdents64 through syscall, unlinkat, rmdir): the folder holds plain files.
void removeFolderFromSignal() {
  if (g_dir[0] == 0) return;
  const int fd = open(g_dir, O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    alignas(8) char buffer[4096];
    for (;;) {
      const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        // struct linux_dirent64: 8-byte inode, 8-byte offset, 2-byte length, type, name.
        unsigned short length;
        std::memcpy(&length, buffer + at + 16, sizeof length);
        const char* name = buffer + at + 19;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) unlinkat(fd, name, 0);
        at += length;
      }
    }
    close(fd);
  }
  rmdir(g_dir);
}

void onSignal(int sig) {
  const int saved = errno;
  removeFolderFromSignal();
  g_dir[0] = 0;
  errno = saved;
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

bool TempTables::create(std::string* error) {
  const std::string pattern = (std::filesystem::temp_directory_path() / "dravix-scan-XXXXXX").string();
  if (pattern.size() >= sizeof g_dir) {
    *error = "the temporary folder's name is too long";
    return false;
  }
  std::memcpy(g_dir, pattern.c_str(), pattern.size() + 1);
  if (!mkdtemp(g_dir)) {
    *error = "cannot make a temporary folder: " + std::string(std::strerror(errno));
    g_dir[0] = 0;
    return false;
  }
  dir_ = g_dir;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaction(sig, &action, nullptr);
  return true;
}

TempTables::~TempTables() {
  if (dir_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(sig, SIG_DFL);
  g_dir[0] = 0;
}

}  // namespace dravix::scan
