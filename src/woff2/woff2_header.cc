/*
 * Decodes the fixed header in one pass over the reader, then judges it. The fields must be read in
 * their stored order, as each read moves the reader on.
 */
#include "woff2/woff2_header.h"

#include "base/failures.h"
#include "base/tag.h"

namespace woff2 {

namespace {

constexpr uint32_t kSignature = make_tag("wOF2");

}  // namespace

Result<Woff2Header, Failure> read_woff2_header(ByteReader& reader) {
  // Checked before any read, so short input leaves the reader where it was.
  if (reader.remaining() < kWoff2HeaderSize) {
    return Failure::TruncatedHeader;
  }
  // The length check above covers every read below.
  // Tags are held as the big-endian number of their bytes.
  const uint32_t signature = *reader.read_u32();
  Woff2Header header;
  header.flavor = *reader.read_u32();
  header.length = *reader.read_u32();
  header.numTables = *reader.read_u16();
  (void)reader.read_u16();  // reserved
  header.totalSfntSize = *reader.read_u32();
  header.totalCompressedSize = *reader.read_u32();
  header.majorVersion = *reader.read_u16();
  header.minorVersion = *reader.read_u16();
  header.metaOffset = *reader.read_u32();
  header.metaLength = *reader.read_u32();
  header.metaOrigLength = *reader.read_u32();
  header.privOffset = *reader.read_u32();
  header.privLength = *reader.read_u32();

  // Judged only after all 48 bytes are read, so a refusal here leaves the reader behind the
  // header. The signature goes first: input wrong in both signature and flavor reports
  // InvalidMagicWord.
  if (signature != kSignature) {
    return Failure::InvalidMagicWord;
  }
  if (header.flavor != kTrueTypeFlavor && header.flavor != kCffFlavor &&
      header.flavor != kCollectionFlavor) {
    return Failure::InvalidFontFlavor;
  }
  return header;
}

}  // namespace woff2
