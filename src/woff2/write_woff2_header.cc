/*
 * Puts the header fields out in the same order and widths in which read_woff2_header takes them;
 * the two must change together. No field is checked, so a flavor the reader refuses is still
 * written.
 */
#include "base/tag.h"
#include "woff2/woff2_header.h"

namespace woff2 {

bool write_woff2_header(WriteCursor& cursor, const Woff2Header& h) {
  // Tested before the first write, so a cursor that is too short receives no partial header.
  if (cursor.remaining() < kWoff2HeaderSize) return false;
  // The room is checked above: none of these can fail.
  (void)cursor.put_u32(make_tag("wOF2"));
  (void)cursor.put_u32(h.flavor);
  (void)cursor.put_u32(h.length);
  (void)cursor.put_u16(h.numTables);
  (void)cursor.put_u16(0);  // reserved
  (void)cursor.put_u32(h.totalSfntSize);
  (void)cursor.put_u32(h.totalCompressedSize);
  (void)cursor.put_u16(h.majorVersion);
  (void)cursor.put_u16(h.minorVersion);
  (void)cursor.put_u32(h.metaOffset);
  (void)cursor.put_u32(h.metaLength);
  (void)cursor.put_u32(h.metaOrigLength);
  (void)cursor.put_u32(h.privOffset);
  (void)cursor.put_u32(h.privLength);
  return true;
}

}  // namespace woff2
