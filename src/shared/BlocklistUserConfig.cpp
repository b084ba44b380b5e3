/*
 * Turns a user's category choice into a JSON object and back. The text functions only wrap the
 * object ones, so both forms share the same keys and checks. Reading fills a fresh value field by
 * field and an exception drops it, so a caller gets a whole record or none.
 */
#include "shared/BlocklistUserConfig.h"

#include <nlohmann/json.hpp>

namespace ferrow::shared {

namespace {

const std::string enabledKey(BlocklistUserConfig::CodingKeys::enabledCategories);
const std::string presetKey(BlocklistUserConfig::CodingKeys::basePresetId);
const std::string modifiedKey(BlocklistUserConfig::CodingKeys::lastModified);
const std::string miniKey(BlocklistUserConfig::CodingKeys::preferMiniVariants);

}  // namespace

nlohmann::json BlocklistUserConfig::toJson() const {
    nlohmann::json categories = nlohmann::json::array();
    for (BlocklistCategory c : enabledCategories) categories.push_back(c.toJson());
    nlohmann::json j = nlohmann::json::object();
    j[enabledKey] = std::move(categories);
    json::putOptional(j, presetKey, basePresetId);
    j[modifiedKey] = json::referenceSeconds(lastModified);
    j[miniKey] = preferMiniVariants;
    return j;
}

BlocklistUserConfig BlocklistUserConfig::fromJson(const nlohmann::json& value) {
    const auto& o = json::asObject(value, "");
    BlocklistUserConfig c;
    const auto& categories = json::require(o, enabledKey, "Array");
    if (!categories.is_array()) {
        throw DecodingError::typeMismatch(enabledKey, "Array", "a " + std::string(categories.type_name()));
    }
    for (size_t i = 0; i < categories.size(); ++i) {
        // The path passed along has the form enabledCategories[2] for the third element. Inserting
        // into a set merges repeats, so a list that names a category twice decodes to one entry.
        c.enabledCategories.insert(
            BlocklistCategory::fromJson(categories[i], enabledKey + "[" + std::to_string(i) + "]"));
    }
    c.basePresetId = json::optionalString(o, presetKey);
    c.lastModified = json::requireDate(o, modifiedKey);
    // Only an absent value falls back here, which lets records without this key still load.
    c.preferMiniVariants = json::optionalBool(o, miniKey).value_or(false);
    return c;
}

std::string BlocklistUserConfig::encode() const { return json::encode(toJson()); }

BlocklistUserConfig BlocklistUserConfig::decode(std::string_view text) { return fromJson(json::parse(text)); }

}  // namespace ferrow::shared
