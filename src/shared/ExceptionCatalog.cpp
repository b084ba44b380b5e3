/*
 * Loads, checks and writes the catalogue of exception bundles, and supplies a compiled-in one.
 * load() takes the file's text through decode() and fromJson() and then validate(), so a catalogue
 * it returns has met the rules on version, ids, sizes and domains; decode() alone does not give
 * that. The domain rules rest on normalizeDomain(), which trims, lower-cases and checks each label
 * with the helpers below, and validate() accepts a domain only if it is already in that form.
 */
#include "shared/ExceptionCatalog.h"



#include "shared/JsonFields.h"
#include "shared/WholeFile.h"

namespace ferrow::shared {

namespace {

// Measured after the wildcard prefix and the trailing dots have been taken off.
constexpr size_t maxDomainBytes = 253;
constexpr size_t maxLabelBytes = 63;

// Decodes the UTF-8 sequence starting at `i`; sets `length` to its byte count.
// Invalid bytes decode as themselves with length 1 (they are never white space).
char32_t codePointAt(std::string_view text, size_t i, size_t& length) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char first = byte(i);
    // The high bits of the first byte give the length: 110xxxxx means two bytes, 1110xxxx three
    // and 11110xxx four. 0 marks a byte that cannot start a sequence.
    size_t count = first < 0x80 ? 1 : (first >> 5) == 0x6 ? 2 : (first >> 4) == 0xE ? 3 : (first >> 3) == 0x1E ? 4 : 0;
    // This test must come before the loop, which would otherwise read past the end when the text
    // stops in the middle of a sequence.
    if (count == 0 || i + count > text.size()) {
        length = 1;
        return first;
    }
    char32_t value = count == 1 ? first : count == 2 ? (first & 0x1F) : count == 3 ? (first & 0x0F) : (first & 0x07);
    for (size_t k = 1; k < count; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            length = 1;
            return first;
        }
        // Each continuation byte adds six bits: for C2 A0 the value starts as 0x02 and becomes
        // (0x02 << 6) | 0x20 = 0xA0, the no-break space.
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    length = count;
    return value;
}

// Unicode white space and line breaks.
bool isWhiteSpaceOrNewline(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trimmed(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t length = 0;
        if (!isWhiteSpaceOrNewline(codePointAt(text, start, length))) break;
        start += length;
    }
    // Walk forward to find where the trailing white space begins.
    size_t end = start;
    // A sequence can only be decoded from its first byte, hence no walk from the back. In " a b "
    // start is 1 and end stops at 4, after the "b", so the inner space stays. Text of white space
    // alone leaves end equal to start and gives an empty view.
    size_t i = start;
    while (i < text.size()) {
        size_t length = 0;
        const bool space = isWhiteSpaceOrNewline(codePointAt(text, i, length));
        i += length;
        if (!space) end = i;
    }
    return text.substr(start, end - start);
}

// Lower-cases ASCII letters and the Kelvin sign (whose lower case is "k");
// every other non-ASCII character stays and fails the label rule later.
std::string lowercased(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t length = 0;
        const char32_t c = codePointAt(text, i, length);
        if (c == 0x212A) {
            result.push_back('k');
        } else if (c >= 'A' && c <= 'Z') {
            result.push_back(static_cast<char>(c - 'A' + 'a'));
        } else {
            result.append(text.substr(i, length));
        }
        // length counts input bytes: the Kelvin sign takes three but adds one to the result, so
        // the result never outgrows the reserved size.
        i += length;
    }
    return result;
}

// Expects lower-cased text, since capitals are refused. Underscores may stand anywhere, hyphens
// only inside: "_a" and "a-b" pass, "-a" does not.
bool isValidLabel(std::string_view label) {
    if (label.empty() || label.size() > maxLabelBytes) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

ExceptionBundle seedBundle(std::string id, std::string titleKey, std::string title, std::string note,
                           std::vector<std::string> domains) {
    // The order must match the fields of ExceptionBundle, with true for defaultEnabled. Swapping
    // title and titleKey there would still compile, as a string converts to either.
    return {std::move(id), std::move(titleKey), std::move(title), std::move(note), true, std::move(domains)};
}

}  // namespace

std::optional<ExceptionCatalog> ExceptionCatalog::load(const std::filesystem::path& path, std::string* modeWarning) {
    WholeFile::SettingsOptions options;
    options.limit = maxFileBytes;
    options.ownMode = fileMode;
    WholeFile file = WholeFile::readSettings(path, options);
    // Filled in before the throws and returns below, so the caller gets the warning even if the
    // file is then rejected.
    if (modeWarning) *modeWarning = file.writableByOthersText(path.filename().string());
    // Tested before the state, so that an oversized file raises an error instead of being reported
    // like a missing one.
    if (file.tooLarge) throw DecodingError::dataCorrupted({}, path.filename().string() + " is " + file.error);
    if (file.state != WholeFile::State::ok) return std::nullopt;
    ExceptionCatalog catalog = decode(file.contents);
    catalog.validate();
    return catalog;
}

ExceptionCatalog ExceptionCatalog::decode(std::string_view text) { return fromJson(json::parse(text)); }

ExceptionCatalog ExceptionCatalog::fromJson(const nlohmann::json& value) {
    const auto& o = json::asObject(value, "");
    ExceptionCatalog catalog;
    // The number is only read here; validate() compares it with supportedVersion.
    catalog.version = json::requireInt64(o, "version");
    const auto& bundles = json::require(o, "bundles", "Array");
    if (!bundles.is_array()) {
        throw DecodingError::typeMismatch("bundles", "Array", std::string("a ") + bundles.type_name());
    }
    for (size_t i = 0; i < bundles.size(); ++i) {
        catalog.bundles.push_back(json::nested("bundles[" + std::to_string(i) + "]",
                                               [&] { return ExceptionBundle::fromJson(bundles[i]); }));
    }
    return catalog;
}

nlohmann::ordered_json ExceptionCatalog::toJson() const {
    nlohmann::ordered_json o;
    o["version"] = version;
    o["bundles"] = nlohmann::ordered_json::array();
    for (const auto& bundle : bundles) o["bundles"].push_back(bundle.toJson());
    return o;
}

// With its default settings dump() throws on a string that is not valid UTF-8.
std::string ExceptionCatalog::encode() const { return toJson().dump(2); }

void ExceptionCatalog::validate() const {
    if (version != supportedVersion) throw ExceptionCatalogError::unsupportedVersion(version);
    std::set<std::string> ids;
    std::set<std::string> domains;
    for (const auto& bundle : bundles) {
        if (!isValidBundleID(bundle.id)) throw ExceptionCatalogError::malformedID(bundle.id);
        if (!ids.insert(bundle.id).second) throw ExceptionCatalogError::duplicateID(bundle.id);
        if (bundle.domains.empty()) throw ExceptionCatalogError::emptyBundle(bundle.id);
        if (bundle.domains.size() > maxDomainsPerBundle) {
            throw ExceptionCatalogError::bundleTooLarge(bundle.id, static_cast<int64_t>(bundle.domains.size()));
        }
        for (const auto& domain : bundle.domains) {
            const auto normal = normalizeDomain(domain);
            // Comparing with the normal form, not replacing the text by it, keeps validate() from
            // changing the catalogue: "Example.com" is refused, not corrected.
            if (!normal || *normal != domain) throw ExceptionCatalogError::unnormalisedDomain(bundle.id, domain);
            // The set spans all bundles, so a domain may appear only once in the whole catalogue.
            // Two spellings of one name cannot slip past it, because the line above admits only
            // the normal form.
            if (!domains.insert(domain).second) throw ExceptionCatalogError::duplicateDomain(domain);
        }
    }
    const int64_t total = totalDomainCount();
    // Eight full bundles of 64 domains reach the limit of 512 exactly; one more domain exceeds it.
    if (total > static_cast<int64_t>(maxTotalDomains)) throw ExceptionCatalogError::tooManyEntries(total);
}

// For example, " *.Example.COM. " becomes "*.example.com." by trimming and lower-casing, and then
// "example.com". A result put through again comes out unchanged, which validate() relies on.
std::optional<std::string> ExceptionCatalog::normalizeDomain(std::string_view text) {
    std::string name = lowercased(trimmed(text));
    // Only one wildcard prefix is taken off: "*.*.a.com" keeps a "*", which then fails as a label.
    if (name.starts_with("*.")) name.erase(0, 2);
    while (!name.empty() && name.back() == '.') name.pop_back();
    // Trailing dots are gone by now, so "com." has become "com" and is refused for having no dot.
    if (name.empty() || name.size() > maxDomainBytes || name.find('.') == std::string::npos) return std::nullopt;
    size_t start = 0;
    // Each pass checks the label up to the next dot, and the last one checks the rest. Two dots in
    // a row enclose an empty label, so "a..b" is refused.
    for (;;) {
        const size_t dot = name.find('.', start);
        const std::string_view label = std::string_view(name).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!isValidLabel(label)) return std::nullopt;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return name;
}

bool ExceptionCatalog::isValidBundleID(std::string_view id) {
    if (id.empty() || id.size() > maxBundleIdBytes) return false;
    for (char c : id) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

const ExceptionCatalog& ExceptionCatalog::builtInSeed() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. validate() is not called here, so edits to the list must keep its rules, such as
    // naming each domain in one bundle only.
    static const ExceptionCatalog seed{
        supportedVersion,
        {
            seedBundle("meta-graph", "exception.metaGraph.title", "Facebook & Instagram comments",
                       "Meta's Graph API serves comments and feeds, and also carries engagement tracking.",
                       {"graph.facebook.com", "b-graph.facebook.com", "graph.instagram.com"}),
            seedBundle("meta-login", "exception.metaLogin.title", "Log in with Facebook",
                       "Used by other sites to sign you in, and by Meta to track you across them.",
                       {"connect.facebook.net"}),
            seedBundle("whatsapp", "exception.whatsapp.title", "WhatsApp",
                       "WhatsApp's API endpoint, which also reports usage to Meta.", {"api.whatsapp.com"}),
            seedBundle("linkedin-embeds", "exception.linkedinEmbeds.title", "LinkedIn embeds and sign-in",
                       "Powers embedded LinkedIn content and Sign in with LinkedIn, and tracks it.",
                       {"platform.linkedin.com"}),
        },
    };
    return seed;
}

const std::set<std::string>& ExceptionCatalog::relevantCategoryKeys() {
    static const std::set<std::string> keys = {"adsTrackersProPlus", "adsTrackersUltimate"};
    return keys;
}

int64_t ExceptionCatalog::totalDomainCount() const {
    int64_t total = 0;
    for (const auto& bundle : bundles) total += static_cast<int64_t>(bundle.domains.size());
    return total;
}

}  // namespace ferrow::shared
