/*
 * Walks variable-length category records from a given offset and collects their ids in slot order,
 * their names, and the offset just past the last record.
 */
#include "format/CategoryTable.h"

#include "format/ByteIO.h"
#include "format/Utf8.h"
#include "format/V4FormatError.h"

namespace ferrow::format {

CategoryTable CategoryTable::decode(std::span<const uint8_t> bytes, int64_t count, int64_t at) {
    const auto size = static_cast<int64_t>(bytes.size());
    CategoryTable table;
    std::vector<int64_t> ids;
    // A count above 256 reserves nothing, so a huge count costs no memory before the records prove
    // to be there.
    ids.reserve(static_cast<size_t>(count > 0 && count <= 256 ? count : 0));
    int64_t offset = at;
    for (int64_t i = 0; i < count; ++i) {
        // The three fixed bytes must be present before the length byte is read; the name is
        // checked separately once its length is known.
        if (offset > size - 3) throw V4FormatError::truncated(offset + 3, size);
        const int64_t len = bytes[static_cast<size_t>(offset + 2)];
        if (offset + 3 + len > size) throw V4FormatError::truncated(offset + 3 + len, size);
        const int64_t id = readU16(bytes.data() + offset);
        // A nameless record still takes up a slot but gets no map entry. When an id repeats, the
        // later non-empty name replaces the earlier one.
        if (len > 0) {
            table.namesByID[id] =
                decodeUtf8Lossy(bytes.subspan(static_cast<size_t>(offset + 3), static_cast<size_t>(len)));
        }
        ids.push_back(id);
        offset += 3 + len;
    }
    table.slots = SlotTable(std::move(ids));
    table.endOffset = offset;
    return table;
}

}  // namespace ferrow::format
