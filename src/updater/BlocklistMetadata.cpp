/*
 * Converts the metadata between JSON text and the struct. Both directions spell out the same key
 * names, so a key changed in decode() must change in encode() too.
 */
#include "updater/BlocklistMetadata.h"

#include "shared/JsonFields.h"

namespace ferrow::updater {

namespace json = shared::json;

BlocklistMetadata BlocklistMetadata::decode(std::string_view bytes) {
    json::Json root = json::parse(bytes);
    const json::Json& object = json::asObject(root, "");
    BlocklistMetadata metadata;
    // Required keys are read in turn, so the first one that fails ends decoding and no partly
    // filled record is returned.
    metadata.version = json::requireString(object, "version");
    metadata.sha256 = json::requireString(object, "sha256");
    metadata.size = json::requireInt64(object, "size");
    metadata.domainCount = json::requireInt64(object, "domainCount");
    metadata.categoryCount = json::requireInt64(object, "categoryCount");
    metadata.published = json::requireString(object, "published");
    metadata.url = json::requireString(object, "url");
    metadata.filename = json::optionalString(object, "filename");
    return metadata;
}

std::string BlocklistMetadata::encode() const {
    json::Json object = {{"version", version},           {"sha256", sha256},
                         {"size", size},                 {"domainCount", domainCount},
                         {"categoryCount", categoryCount}, {"published", published},
                         {"url", url}};
    // An absent name leaves the key out rather than writing null, matching the optional read in
    // decode().
    if (filename) object["filename"] = *filename;
    return object.dump();
}

}  // namespace ferrow::updater
