/*
 * Gives category keys small process-wide numbers and implements the sets that hold them as bits. A
 * number is handed out under a mutex, in order of first use, and the way back from number to text
 * takes no lock. Once the numbers run out, a set keeps further keys as text in a shared set that
 * is copied before it is changed. Because numbers follow first use and not the alphabet, whatever
 * must come out in key order is sorted by text first.
 */
#include "filter/CategoryBits.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

namespace ferrow::filter {

namespace {

// Numbers handed out so far; a number is published only with its key in place.
struct Registry {
    std::mutex mutex;
    // Entries are never erased, and a rehash leaves the address of a key unchanged, so the
    // pointers in `keys` stay valid.
    std::unordered_map<std::string, size_t> numbers;
    std::array<std::atomic<const std::string*>, CategoryBits::numbered> keys{};
};

Registry& registry() {
    static Registry* instance = new Registry();  // lives as long as the process: sets keep pointing into it
    return *instance;
}

}  // namespace

size_t CategoryBits::numberOf(std::string_view key) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto found = r.numbers.find(std::string(key));
    if (found != r.numbers.end()) return found->second;
    const size_t number = r.numbers.size();
    // When full, the new key is not recorded, so the map stays at 256 entries: keys 0 to 255 keep
    // their numbers and a later key gets 256 on each call. A key therefore never changes from text
    // to bit, which lets equality compare the words directly.
    if (number >= numbered) return numbered;
    auto inserted = r.numbers.emplace(std::string(key), number).first;
    // The release store pairs with the acquire load in keyOf, so a thread that sees the pointer
    // also sees the finished string.
    r.keys[number].store(&inserted->first, std::memory_order_release);
    return number;
}

const std::string& CategoryBits::keyOf(size_t number) {
    // Unchecked: a number not yet given out still holds a null pointer, and `numbered` itself is
    // past the end of the array.
    return *registry().keys[number].load(std::memory_order_acquire);
}

CategoryBits CategoryBits::of(const std::set<std::string>& keys) {
    CategoryBits bits;
    for (const auto& key : keys) bits.insert(key);
    return bits;
}

void CategoryBits::insert(std::string_view key) {
    const size_t number = numberOf(key);
    if (number < numbered) return insertNumber(number);
    // Copies of this set may share the same pointer, so the key goes into a fresh set and the
    // others keep their contents.
    auto others = others_ ? std::make_shared<std::set<std::string>>(*others_) : std::make_shared<std::set<std::string>>();
    others->emplace(key);
    others_ = std::move(others);
}

size_t CategoryBits::size() const {
    size_t count = 0;
    for (uint64_t word : words_) count += static_cast<size_t>(__builtin_popcountll(word));
    return count + (others_ ? others_->size() : 0);
}

size_t CategoryBits::collect(std::array<const std::string*, numbered>& into) const {
    size_t count = 0;
    // Keys held as text are skipped here; callers have to add them from `others_`.
    forEachNumber([&](size_t number) { into[count++] = &keyOf(number); }, [](const std::string&) {});
    if (count > 1) {
        std::sort(into.begin(), into.begin() + static_cast<ptrdiff_t>(count),
                  [](const std::string* a, const std::string* b) { return *a < *b; });
    }
    return count;
}

std::set<std::string> CategoryBits::keys() const {
    std::set<std::string> result;
    std::array<const std::string*, numbered> sorted;
    const size_t count = collect(sorted);
    for (size_t i = 0; i < count; ++i) result.insert(*sorted[i]);
    if (others_) result.insert(others_->begin(), others_->end());
    return result;
}

bool CategoryBits::operator==(const CategoryBits& other) const {
    if (words_ != other.words_) return false;
    // Covers two null pointers as well as two copies that share one set, without comparing any
    // text.
    if (others_ == other.others_) return true;
    const bool mine = others_ && !others_->empty(), theirs = other.others_ && !other.others_->empty();
    if (mine != theirs) return false;
    return !mine || *others_ == *other.others_;
}

}  // namespace ferrow::filter
