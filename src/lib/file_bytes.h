#pragma once

// Whole reads and writes on descriptors, and unnamed output files linked
// into place once whole, for the jobs that read an input file and write an
// output file on a pool thread.
// Not on Windows, whose descriptors belong to Node's C runtime.

#ifndef _WIN32

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/bytes.h"

namespace woff2_binding {

// Reads the first `size` bytes of the file behind `fd` into `out`, fewer
// when the file ends first. Returns 0 or the errno of the failed read;
// ENOMEM when `out` cannot hold them.
int read_file_bytes(int fd, size_t size, woff2::Bytes& out);

// Writes all of `bytes` at the descriptor's position, however few one call
// takes. Returns 0 or the errno of the failed write.
int write_file_bytes(int fd, std::span<const uint8_t> bytes);

// A new file without a name in `folder`, open to read and write, with mode
// 0666 less the umask: its descriptor, or the negated errno (EOPNOTSUPP
// where the system or the folder's file system has no such files).
int open_unnamed_file(const char* folder);

// Gives the unnamed file behind `fd` the name `file`, unless something is
// there already. False, naming nothing, on any failure.
bool link_unnamed_file(int fd, const char* file);

}  // namespace woff2_binding

#endif  // _WIN32
