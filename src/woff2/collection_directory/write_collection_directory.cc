/*
 * Serialises a collection directory through one running flag: after the first failed append
 * nothing more is written, and bytes already appended are not taken back here.
 */
#include "woff2/collection_directory/collection_directory.h"

namespace woff2 {

bool write_collection_directory(ByteAppender& out, const CollectionDirectory& collection,
                                std::span<const uint16_t> index_map) {
  bool ok = out.put_u32(collection.version) &&
            out.put_255_uint16(static_cast<uint16_t>(collection.fonts.size()));
  for (const CollectionFontEntry& font : collection.fonts) {
    ok = ok && out.put_255_uint16(static_cast<uint16_t>(font.count)) && out.put_u32(font.flavor);
    for (uint16_t index : collection.indices_of(font)) {
      // A non-empty map must cover every index used, as the lookup is unchecked.
      ok = ok && out.put_255_uint16(index_map.empty() ? index : index_map[index]);
    }
  }
  return ok;
}

}  // namespace woff2
