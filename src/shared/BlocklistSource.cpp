/*
 * Converts an upstream list description to JSON and back, and supplies the built-in descriptions.
 * Decoding goes field by field through typed readers, with an additional check on the URL text,
 * and a failure is thrown before any object reaches the caller. encode and decode wrap the object
 * form with the text step.
 */
#include "shared/BlocklistSource.h"

#include <nlohmann/json.hpp>

namespace ferrow::shared {

namespace {

// Checks characters only: the text must be non-empty and free of spaces and control characters.
// Scheme and host are not examined, so "abc" passes while "a b" fails on its space.
std::string asUrlText(const nlohmann::json& object, const std::string& key) {
    std::string text = json::requireString(object, key);
    bool valid = !text.empty();
    // Read as unsigned because plain char may be signed: a UTF-8 byte such as 0xC3 would then be
    // negative and be rejected by the <= 0x20 test.
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F) valid = false;
    }
    if (!valid) throw DecodingError::dataCorrupted(key, "Invalid URL string.");
    return text;
}

}  // namespace

nlohmann::json BlocklistSource::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["id"] = id;
    j["name"] = name;
    j["url"] = url;
    j["format"] = format.toJson();
    j["isEnabled"] = isEnabled;
    json::putOptionalDate(j, "lastUpdated", lastUpdated);
    json::putOptional(j, "domainCount", domainCount);
    j["updateFrequency"] = updateFrequency.toJson();
    j["isBuiltIn"] = isBuiltIn;
    json::putOptional(j, "etag", etag);
    json::putOptional(j, "lastModifiedHeader", lastModifiedHeader);
    return j;
}

BlocklistSource BlocklistSource::fromJson(const nlohmann::json& value) {
    const auto& o = json::asObject(value, "");
    BlocklistSource s;
    // A missing id and one that is not UUID text are handled in two steps, require first and then
    // asUuidText, both naming "id" in their errors.
    s.id = json::asUuidText(json::require(o, "id", "UUID"), "id");
    s.name = json::requireString(o, "name");
    s.url = asUrlText(o, "url");
    s.format = json::requireRawEnum<BlocklistFormat>(o, "format");
    s.isEnabled = json::requireBool(o, "isEnabled");
    s.lastUpdated = json::optionalDate(o, "lastUpdated");
    s.domainCount = json::optionalInt64(o, "domainCount");
    s.updateFrequency = json::requireRawEnum<UpdateFrequency>(o, "updateFrequency");
    s.isBuiltIn = json::requireBool(o, "isBuiltIn");
    s.etag = json::optionalString(o, "etag");
    s.lastModifiedHeader = json::optionalString(o, "lastModifiedHeader");
    return s;
}

std::string BlocklistSource::encode() const { return json::encode(toJson()); }

BlocklistSource BlocklistSource::decode(std::string_view text) { return fromJson(json::parse(text)); }

const std::vector<BlocklistSource>& BlocklistSource::builtIn() {
    // The ids are fixed literals, so a built-in source keeps its identity between runs. Fields not
    // named here, such as lastUpdated and etag, stay empty. Designated initializers must keep the
    // declaration order of the struct.
    static const std::vector<BlocklistSource> sources{
        {.id = "00000000-0000-0000-0000-000000000001",
         .name = "Velmor Pro",
         .url = "https://raw.githubusercontent.com/velmor/dns-blocklists/main/hosts/pro.txt",
         .format = BlocklistFormat::hosts,
         .isEnabled = true,
         .updateFrequency = UpdateFrequency::daily,
         .isBuiltIn = true},
        {.id = "00000000-0000-0000-0000-000000000002",
         .name = "Velmor Threat Intelligence",
         .url = "https://raw.githubusercontent.com/velmor/dns-blocklists/main/hosts/tif.txt",
         .format = BlocklistFormat::hosts,
         .isEnabled = false,
         .updateFrequency = UpdateFrequency::daily,
         .isBuiltIn = true},
    };
    return sources;
}

}  // namespace ferrow::shared
