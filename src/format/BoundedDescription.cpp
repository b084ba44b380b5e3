/*
 * Renders objects as one-line summaries of the form Name(label: value, ...). description() takes
 * the fields from summaryFields() and asks each value for its text; a value either holds finished
 * text or forwards to a nested object, whose own description() may repeat the process.
 */
#include "format/BoundedDescription.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace ferrow::format {
namespace {

// Last component of a qualified name, ignoring template arguments.
std::string unqualified(const std::string& name) {
    // Separators inside angle brackets are skipped: "a::Box<b::C>" gives "Box<b::C>", not "C>".
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '<') ++depth;
        else if (c == '>') --depth;
        else if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') start = i + 2;
    }
    return name.substr(start);
}

}  // namespace

SummaryValue::SummaryValue(std::shared_ptr<const BoundedDescription> nested) : nested_(std::move(nested)) {}

SummaryValue SummaryValue::plain(std::string text, std::vector<SummaryField> children) {
    SummaryValue v;
    v.text_ = std::move(text);
    v.children_ = std::make_shared<const std::vector<SummaryField>>(std::move(children));
    return v;
}

SummaryValue SummaryValue::list(std::vector<SummaryValue> elements) {
    std::string text = "[";
    std::vector<SummaryField> children;
    children.reserve(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) text += ", ";
        const auto& e = elements[i];
        // Text elements are quoted to set them apart from other values. The text must be read
        // before the element is moved into the children on the next line.
        text += e.isText_ ? "\"" + e.text_ + "\"" : e.description();
        children.push_back({std::nullopt, std::move(elements[i])});
    }
    text += "]";
    return plain(std::move(text), std::move(children));
}

std::string SummaryValue::description() const {
    // A nested object is rendered on each call, whereas plain and list values keep the text they
    // were built with.
    if (nested_) return nested_->description();
    return text_;
}

std::vector<SummaryField> SummaryValue::children() const {
    if (nested_) return nested_->customMirror();
    if (children_) return *children_;
    return {};
}

std::string BoundedDescription::summaryName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // If demangling fails, the mangled name is used instead.
    std::string name = (status == 0 && demangled != nullptr) ? demangled : mangled;
    // __cxa_demangle allocates its result with malloc, so it is released with free once copied;
    // free accepts null after a failure.
    std::free(demangled);
    return unqualified(name);
}

std::string BoundedDescription::description() const {
    std::string out = summaryName() + "(";
    bool first = true;
    for (const auto& field : summaryFields()) {
        if (!first) out += ", ";
        first = false;
        // A field without a label contributes its value alone, as in "Name(size: 3, x)".
        if (field.label) out += *field.label + ": ";
        out += field.value.description();
    }
    out += ")";
    return out;
}

}  // namespace ferrow::format
