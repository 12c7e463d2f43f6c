/*
 * Moves bytes in loops that carry on after short transfers and interrupted calls, and hands
 * failures back as errno values; no function here closes a descriptor it is given.
 */
#include "lib/file_bytes.h"

#ifndef _WIN32

#include <algorithm>
#include <cerrno>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace woff2_binding {

// One call moves at most this much, as Linux caps a read or write anyway.
constexpr size_t kMostPerCall = size_t{1} << 30;

int read_file_bytes(int fd, size_t size, woff2::Bytes& out) {
  if (!out.reserve(size)) return ENOMEM;
  size_t length = 0;
  while (length < size) {
    const size_t wanted = std::min(size - length, kMostPerCall);
    // The offset comes from `length`, so the descriptor's own position is neither used nor moved.
    const ssize_t got = pread(fd, out.data() + length, wanted, static_cast<off_t>(length));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    length += static_cast<size_t>(got);
  }
  // On an early end of file, say 100 bytes of 150 wanted, the size becomes 100.
  out.resize_in_place(length);
  return 0;
}

int write_file_bytes(int fd, std::span<const uint8_t> bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const size_t wanted = std::min(bytes.size() - written, kMostPerCall);
    const ssize_t put = write(fd, bytes.data() + written, wanted);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    // A zero return sets no errno, and retrying it could loop forever.
    if (put == 0) return EIO;
    written += static_cast<size_t>(put);
  }
  return 0;
}

int open_unnamed_file(const char* folder) {
#if defined(__linux__) && defined(O_TMPFILE)
  const int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  return fd >= 0 ? fd : -errno;
#else
  (void)folder;
  return -EOPNOTSUPP;
#endif
}

bool link_unnamed_file(int fd, const char* file) {
#if defined(__linux__) && defined(O_TMPFILE)
  // Linking the descriptor itself (AT_EMPTY_PATH) takes a privilege; its
  // /proc name does not.
  char name[32];
  // The longest int takes 11 characters, so at most 26 bytes are used with the terminator.
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
  // Without AT_SYMLINK_FOLLOW, linkat would try to link the /proc symlink itself.
  return linkat(AT_FDCWD, name, AT_FDCWD, file, AT_SYMLINK_FOLLOW) == 0;
#else
  (void)fd;
  (void)file;
  return false;
#endif
}

}  // namespace woff2_binding

#endif  // _WIN32
