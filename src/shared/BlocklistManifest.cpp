/*
 * Converts the download manifest, and each per-category entry nested in it, to JSON and back.
 * Manifest::toJson calls Entry::toJson for each map element, and fromJson rebuilds the map the
 * same way, while encode and decode add the text step. Both directions spell out the keys, so a
 * change to a field has to be made in both.
 */
#include "shared/BlocklistManifest.h"

#include <nlohmann/json.hpp>

namespace ferrow::shared {

nlohmann::json BlocklistManifest::Entry::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["category"] = category;
    // An absent value leaves the key out, and optionalString gives an absent value back on
    // decoding.
    json::putOptional(j, "etag", etag);
    json::putOptional(j, "lastModified", lastModified);
    j["downloadedAt"] = json::referenceSeconds(downloadedAt);
    j["fileSize"] = fileSize;
    j["domainCount"] = domainCount;
    json::putOptional(j, "contentHash", contentHash);
    j["sourceURL"] = sourceURL;
    return j;
}

BlocklistManifest::Entry BlocklistManifest::Entry::fromJson(const nlohmann::json& value) {
    const auto& o = json::asObject(value, "");
    Entry e;
    e.category = json::requireString(o, "category");
    e.etag = json::optionalString(o, "etag");
    e.lastModified = json::optionalString(o, "lastModified");
    e.downloadedAt = json::requireDate(o, "downloadedAt");
    e.fileSize = json::requireInt64(o, "fileSize");
    e.domainCount = json::requireInt64(o, "domainCount");
    e.contentHash = json::optionalString(o, "contentHash");
    e.sourceURL = json::requireString(o, "sourceURL");
    return e;
}

nlohmann::json BlocklistManifest::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["version"] = version;
    j["lastUpdated"] = json::referenceSeconds(lastUpdated);
    // The set iterates in sorted order, so the array comes out the same for the same categories.
    j["compiledCategories"] = compiledCategories;
    json::putOptionalDate(j, "lastCompiled", lastCompiled);
    // Started as an explicit object because a default json value is null: with no entries this
    // must still be written as {}, since fromJson demands an object here.
    nlohmann::json entryObject = nlohmann::json::object();
    for (const auto& [key, entry] : entries) entryObject[key] = entry.toJson();
    j["entries"] = std::move(entryObject);
    return j;
}

BlocklistManifest BlocklistManifest::fromJson(const nlohmann::json& value) {
    const auto& o = json::asObject(value, "");
    BlocklistManifest m;
    m.version = json::requireInt64(o, "version");
    m.lastUpdated = json::requireDate(o, "lastUpdated");
    m.compiledCategories = json::requireStringSet(o, "compiledCategories");
    m.lastCompiled = json::optionalDate(o, "lastCompiled");
    const auto& entryObject = json::asObject(json::require(o, "entries", "Dictionary"), "entries");
    for (const auto& item : entryObject.items()) {
        const auto& entry = item.value();
        // Entry::fromJson reports errors relative to the entry itself, so the prefix supplies the
        // place in the manifest, such as "entries.gambling". The map key and the entry's own
        // category are read separately and not compared.
        m.entries.emplace(item.key(), json::nested("entries." + item.key(), [&] { return Entry::fromJson(entry); }));
    }
    return m;
}

std::string BlocklistManifest::encode() const { return json::encode(toJson()); }

BlocklistManifest BlocklistManifest::decode(std::string_view text) { return fromJson(json::parse(text)); }

}  // namespace ferrow::shared
