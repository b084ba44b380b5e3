#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace ferrow::format {

class BoundedDescription;
struct SummaryField;

// A value shown in a summary field or met as a child by the description
// check: a scalar written as text, a nested BoundedDescription, or a plain
// value given by its text and its labelled children (the stand-in for the
// default reflection view of a value without a summary).
class SummaryValue {
public:
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    SummaryValue(T number) : text_(std::to_string(number)) {}
    SummaryValue(bool flag) : text_(flag ? "true" : "false") {}
    SummaryValue(std::string text) : text_(std::move(text)), isText_(true) {}
    SummaryValue(const char* text) : text_(text), isText_(true) {}
    SummaryValue(std::shared_ptr<const BoundedDescription> nested);
    template <typename T, std::enable_if_t<std::is_base_of_v<BoundedDescription, T>, int> = 0>
    SummaryValue(std::shared_ptr<T> nested) : SummaryValue(std::shared_ptr<const BoundedDescription>(std::move(nested))) {}

    static SummaryValue plain(std::string text, std::vector<SummaryField> children);
    // A collection: written as "[a, b, ...]" (texts quoted), one unlabelled
    // child per element.
    static SummaryValue list(std::vector<SummaryValue> elements);

    std::string description() const;
    std::vector<SummaryField> children() const;
    // The nested summary, or null for scalars and plain values.
    const BoundedDescription* nested() const { return nested_.get(); }

private:
    SummaryValue() = default;

    std::string text_;
    bool isText_ = false;
    std::shared_ptr<const BoundedDescription> nested_;
    std::shared_ptr<const std::vector<SummaryField>> children_;
};

struct SummaryField {
    std::optional<std::string> label;
    SummaryValue value;
};

// A type that describes itself by a short name and a few labelled facts,
// never by its storage. description() reads Name(label: value, ...); the
// reflection view (customMirror) is exactly the summary fields.
class BoundedDescription {
public:
    virtual ~BoundedDescription() = default;

    // Defaults to the unqualified name of the dynamic type.
    virtual std::string summaryName() const;
    virtual std::vector<SummaryField> summaryFields() const = 0;

    std::string description() const;
    std::vector<SummaryField> customMirror() const { return summaryFields(); }
};

}  // namespace ferrow::format
