/*
 * Reads and writes one exception bundle as JSON. Reading checks that fields are present and of the
 * right type; whether the id and the domains are well formed is left to
 * ExceptionCatalog::validate().
 */
#include "shared/ExceptionBundle.h"

#include "shared/JsonFields.h"

namespace ferrow::shared {

ExceptionBundle ExceptionBundle::fromJson(const nlohmann::json& value) {
    const auto& o = json::asObject(value, "");
    ExceptionBundle bundle;
    bundle.id = json::requireString(o, "id");
    bundle.titleKey = json::optionalString(o, "titleKey");
    bundle.title = json::requireString(o, "title");
    bundle.note = json::optionalString(o, "note");
    bundle.defaultEnabled = json::requireBool(o, "defaultEnabled");
    const auto& domains = json::require(o, "domains", "Array");
    if (!domains.is_array()) {
        throw DecodingError::typeMismatch("domains", "Array", std::string("a ") + domains.type_name());
    }
    for (size_t i = 0; i < domains.size(); ++i) {
        const std::string path = "domains[" + std::to_string(i) + "]";
        // Null gets its own error kind, and the index in the path, as in "domains[3]", tells which
        // element failed.
        if (domains[i].is_null()) throw DecodingError::valueNotFound(path, "String");
        bundle.domains.push_back(json::asString(domains[i], path));
    }
    return bundle;
}

nlohmann::ordered_json ExceptionBundle::toJson() const {
    nlohmann::ordered_json o;
    // ordered_json keeps the order of insertion, so these assignments fix the key order of the
    // output.
    o["id"] = id;
    if (titleKey) o["titleKey"] = *titleKey;
    o["title"] = title;
    if (note) o["note"] = *note;
    o["defaultEnabled"] = defaultEnabled;
    o["domains"] = domains;
    return o;
}

}  // namespace ferrow::shared
