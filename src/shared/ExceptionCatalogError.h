#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ferrow::shared {

// A rule of the exception catalogue that a document breaks. what() is the
// case name with its payload, e.g. `unnormalisedDomain(bundle: "x", domain: "A.com")`.
class ExceptionCatalogError : public std::runtime_error {
public:
    enum class Kind {
        unsupportedVersion,  // number: the version
        tooManyEntries,      // number: the total domain count
        bundleTooLarge,      // id, number: the bundle's domain count
        malformedID,         // id
        duplicateID,         // id
        duplicateDomain,     // domain
        unnormalisedDomain,  // id (the bundle), domain
        emptyBundle,         // id
    };

    static ExceptionCatalogError unsupportedVersion(int64_t version);
    static ExceptionCatalogError tooManyEntries(int64_t count);
    static ExceptionCatalogError bundleTooLarge(std::string id, int64_t count);
    static ExceptionCatalogError malformedID(std::string id);
    static ExceptionCatalogError duplicateID(std::string id);
    static ExceptionCatalogError duplicateDomain(std::string domain);
    static ExceptionCatalogError unnormalisedDomain(std::string bundle, std::string domain);
    static ExceptionCatalogError emptyBundle(std::string id);

    Kind kind() const { return kind_; }
    const std::string& id() const { return id_; }
    const std::string& domain() const { return domain_; }
    int64_t number() const { return number_; }
    std::string description() const { return what(); }

    bool operator==(const ExceptionCatalogError& other) const {
        return kind_ == other.kind_ && id_ == other.id_ && domain_ == other.domain_ && number_ == other.number_;
    }

private:
    ExceptionCatalogError(Kind kind, std::string id, std::string domain, int64_t number);

    Kind kind_;
    std::string id_;
    std::string domain_;
    int64_t number_;
};

}  // namespace ferrow::shared
