/*
 * Builds the errors of the exception catalogue. Each named factory picks a Kind and passes just
 * the values that kind uses, leaving the others empty or 0, and the private constructor turns them
 * into the what() text through describe(). The values are also kept as fields, so a caller can
 * compare errors or read the payload without parsing the text.
 */
#include "shared/ExceptionCatalogError.h"

#include <utility>

namespace ferrow::shared {

namespace {

using Kind = ExceptionCatalogError::Kind;

// Adds the quotes without escaping: a quote inside the text appears as it is, so the result is for
// reading, not parsing.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Values that a kind does not use are ignored: bundleTooLarge with id ads and number 12 gives
// bundleTooLarge(id: "ads", count: 12).
std::string describe(Kind kind, const std::string& id, const std::string& domain, int64_t number) {
    switch (kind) {
        case Kind::unsupportedVersion: return "unsupportedVersion(" + std::to_string(number) + ")";
        case Kind::tooManyEntries: return "tooManyEntries(" + std::to_string(number) + ")";
        case Kind::bundleTooLarge:
            return "bundleTooLarge(id: " + quoted(id) + ", count: " + std::to_string(number) + ")";
        case Kind::malformedID: return "malformedID(" + quoted(id) + ")";
        case Kind::duplicateID: return "duplicateID(" + quoted(id) + ")";
        case Kind::duplicateDomain: return "duplicateDomain(" + quoted(domain) + ")";
        case Kind::unnormalisedDomain:
            return "unnormalisedDomain(bundle: " + quoted(id) + ", domain: " + quoted(domain) + ")";
        case Kind::emptyBundle: return "emptyBundle(id: " + quoted(id) + ")";
    }
    // Reached only with a value outside the enumerators.
    return "unknown";
}

}  // namespace

// The base class is initialised first, so describe() reads id and domain before they are moved
// into the fields.
ExceptionCatalogError::ExceptionCatalogError(Kind kind, std::string id, std::string domain, int64_t number)
    : std::runtime_error(describe(kind, id, domain, number)),
      kind_(kind),
      id_(std::move(id)),
      domain_(std::move(domain)),
      number_(number) {}

ExceptionCatalogError ExceptionCatalogError::unsupportedVersion(int64_t version) {
    return {Kind::unsupportedVersion, {}, {}, version};
}
ExceptionCatalogError ExceptionCatalogError::tooManyEntries(int64_t count) {
    return {Kind::tooManyEntries, {}, {}, count};
}
ExceptionCatalogError ExceptionCatalogError::bundleTooLarge(std::string id, int64_t count) {
    return {Kind::bundleTooLarge, std::move(id), {}, count};
}
ExceptionCatalogError ExceptionCatalogError::malformedID(std::string id) {
    return {Kind::malformedID, std::move(id), {}, 0};
}
ExceptionCatalogError ExceptionCatalogError::duplicateID(std::string id) {
    return {Kind::duplicateID, std::move(id), {}, 0};
}
ExceptionCatalogError ExceptionCatalogError::duplicateDomain(std::string domain) {
    return {Kind::duplicateDomain, {}, std::move(domain), 0};
}
ExceptionCatalogError ExceptionCatalogError::unnormalisedDomain(std::string bundle, std::string domain) {
    return {Kind::unnormalisedDomain, std::move(bundle), std::move(domain), 0};
}
ExceptionCatalogError ExceptionCatalogError::emptyBundle(std::string id) {
    return {Kind::emptyBundle, std::move(id), {}, 0};
}

}  // namespace ferrow::shared
