#pragma once

#include <optional>

#include "base/failures.h"
#include "base/result.h"
#include "base/byte_reader.h"
#include "woff2/collection_directory/collection_directory.h"
#include "woff2/table_directory/table_directory.h"
#include "woff2/woff2_header.h"

namespace woff2 {

// Everything in front of the compressed stream.
struct Woff2Directories {
  Woff2Header header;
  TableDirectory tables;
  // Present only for the flavor "ttcf".
  std::optional<CollectionDirectory> collection;
};

// Reads the header, the table directory and, for a collection, the
// collection directory, stopping at the first failure. On success the reader
// stands on the first byte of the compressed stream.
Result<Woff2Directories, Failure> read_woff2_directories(ByteReader& reader);

}  // namespace woff2
