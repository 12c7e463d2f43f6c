/*
 * Chains the readers in the order their parts lie in the input, each starting where the one before
 * stopped. The header's table count drives the table directory and is also handed to the
 * collection reader.
 */
#include "woff2/woff2_directories.h"

#include "base/tag.h"

namespace woff2 {

Result<Woff2Directories, Failure> read_woff2_directories(ByteReader& reader) {
  Result<Woff2Header, Failure> header = read_woff2_header(reader);
  if (!header) return header.take_error();

  Result<TableDirectory, Failure> tables =
      read_table_directory(reader, header.value().numTables);
  if (!tables) return tables.take_error();

  Woff2Directories directories{header.value(), std::move(tables.value()), std::nullopt};
  // Other flavors leave the collection empty.
  if (directories.header.flavor == kCollectionFlavor) {
    Result<CollectionDirectory, Failure> collection =
        read_collection_directory(reader, directories.header.numTables);
    if (!collection) return collection.take_error();
    directories.collection = std::move(collection.value());
  }
  return directories;
}

}  // namespace woff2
