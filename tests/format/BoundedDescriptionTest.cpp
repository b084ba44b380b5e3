/*
 * Checks how objects that list their own summary fields are rendered as one line of text, and how
 * a checker reports those that render too much. The small types below supply fields; the tests
 * compare the rendered text, the mirror's children and the exact problem strings. The limits
 * exercised are 16 children, 400 characters for the whole description and 96 for one child, each
 * tried on both sides of its edge. The order of the reported problems matters, because whole
 * vectors are compared.
 */
#include "format/BoundedDescription.h"
#include "format/BoundedDescriptionCheck.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using ferrow::format::BoundedDescription;
using ferrow::format::BoundedDescriptionCheck;
using ferrow::format::SummaryField;
using ferrow::format::SummaryValue;

namespace {

// Leaves summaryName alone, so its text starts with the class name, Table.
class Table : public BoundedDescription {
public:
    std::vector<SummaryField> summaryFields() const override { return {{"count", 3}, {"name", "x"}}; }
};

class Empty : public BoundedDescription {
public:
    std::vector<SummaryField> summaryFields() const override { return {}; }
};

// Has as many fields as asked for, which lets one type sit on either side of the child limit. It
// also overrides the name, so its text starts with Wide.Result.
struct Wide : BoundedDescription {
    explicit Wide(int fieldCount) : fieldCount(fieldCount) {}
    std::string summaryName() const override { return "Wide.Result"; }
    std::vector<SummaryField> summaryFields() const override {
        std::vector<SummaryField> out;
        for (int i = 0; i < fieldCount; ++i) out.push_back({"f" + std::to_string(i), i});
        return out;
    }
    int fieldCount;
};

// A chain of conformers; the innermost carries a long list.
struct Node : BoundedDescription {
    // Null marks the innermost node, which is the one that holds the list.
    std::shared_ptr<const Node> next;
    std::vector<SummaryField> summaryFields() const override {
        if (next) return {{"next", SummaryValue(next)}};
        std::vector<SummaryValue> numbers;
        // The numbers 0 to 29 have 50 digits; 29 separators of two characters and two brackets
        // bring the text to the 110 characters expected below.
        for (int i = 0; i < 30; ++i) numbers.emplace_back(i);
        return {{"storage", SummaryValue::list(std::move(numbers))}};
    }
};

// Builds from the inside out: the first node made has no successor and ends up deepest. A length
// of 1 gives just the list holder, and 0 gives null, which a caller must not dereference.
std::shared_ptr<const Node> chain(int length) {
    std::shared_ptr<Node> head;
    for (int i = 0; i < length; ++i) {
        auto node = std::make_shared<Node>();
        node->next = head;
        head = node;
    }
    return head;
}

}  // namespace

TEST(BoundedDescriptionTest, DescriptionAndMirror) {
    EXPECT_EQ(Table().description(), "Table(count: 3, name: x)");
    EXPECT_EQ(Empty().description(), "Empty()");
    EXPECT_EQ(Wide(2).description(), "Wide.Result(f0: 0, f1: 1)");
    const auto mirror = Table().customMirror();
    ASSERT_EQ(mirror.size(), 2u);
    EXPECT_EQ(mirror[0].label, "count");
    EXPECT_EQ(mirror[1].value.description(), "x");

    auto inner = std::make_shared<Table>();
    struct Outer : BoundedDescription {
        std::shared_ptr<Table> inner;
        std::vector<SummaryField> summaryFields() const override {
            // The middle field has no label, so the text shows only its value, with no colon
            // before it.
            return {{"table", inner}, {std::nullopt, true}, {"neg", int64_t{-5}}};
        }
    } outer;
    outer.inner = inner;
    EXPECT_EQ(outer.description(), "Outer(table: Table(count: 3, name: x), true, neg: -5)");
}

TEST(BoundedDescriptionTest, CheckLimits) {
    struct Case {
        const char* name;
        std::function<std::vector<std::string>()> run;
        std::vector<std::string> expected;
    };
    std::vector<SummaryValue> hundred;
    for (int i = 0; i < 100; ++i) hundred.emplace_back(i);
    const SummaryValue longList = SummaryValue::list(hundred);
    // Measured before the loop below adds 100 more numbers; the second list needs all 200.
    const int64_t longListLength = static_cast<int64_t>(longList.description().size());
    for (int i = 100; i < 200; ++i) hundred.emplace_back(i);
    const SummaryValue veryLongList = SummaryValue::list(hundred);

    struct Labelled : BoundedDescription {
        SummaryValue list;
        explicit Labelled(SummaryValue v) : list(std::move(v)) {}
        std::vector<SummaryField> summaryFields() const override { return {{"ids", list}, {std::nullopt, list}}; }
    };

    // The strings can be worked out by hand. Labelled adds 17 characters to its two lists: nine
    // for "Labelled(", five for "ids: ", two for the separator and one for the closing bracket. In
    // the chain of five, the problem stops at the fourth next instead of descending to its
    // storage: the 110 character list plus 15 for "Node(storage: " and ")" gives 125. An
    // unlabelled child appears as ? in the path.
    const std::vector<Case> cases = {
        {"16 short fields", [] { return BoundedDescriptionCheck::problems(Wide(16), "W"); }, {}},
        {"17 short fields",
         [] { return BoundedDescriptionCheck::problems(Wide(17), "W"); },
         {"W: mirror exposes 17 children (limit 16); a default mirror yields one per element"}},
        {"long and unlabelled children",
         [&] { return BoundedDescriptionCheck::problems(Labelled(longList), "L"); },
         {"L: description is " + std::to_string(longListLength * 2 + 17) +
              " chars (limit 400); it is rendering its storage",
          "L.ids renders " + std::to_string(longListLength) +
              " chars (limit 96); it is neither a scalar nor a BoundedDescription",
          "L.? renders " + std::to_string(longListLength) +
              " chars (limit 96); it is neither a scalar nor a BoundedDescription"}},
        {"plain value at the top",
         [&] { return BoundedDescriptionCheck::problems(veryLongList, "raw"); },
         {"raw: description is " + std::to_string(veryLongList.description().size()) +
              " chars (limit 400); it is rendering its storage",
          "raw: mirror exposes 200 children (limit 16); a default mirror yields one per element"}},
        {"chain of two",
         [] { return BoundedDescriptionCheck::problems(*chain(2), "N"); },
         {"N.next.storage renders 110 chars (limit 96); it is neither a scalar nor a BoundedDescription"}},
        {"chain of four: the fourth is checked at depth 3",
         [] { return BoundedDescriptionCheck::problems(*chain(4), "N"); },
         {"N.next.next.next.storage renders 110 chars (limit 96); it is neither a scalar nor a "
          "BoundedDescription"}},
        {"four nested below the top: the fourth is only measured",
         [] { return BoundedDescriptionCheck::problems(*chain(5), "N"); },
         {"N.next.next.next.next renders 125 chars (limit 96); it is neither a scalar nor a BoundedDescription"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), c.expected);
    }
}

TEST(BoundedDescriptionTest, DescriptionLengthBoundary) {
    // One unlabelled field and a one letter name add exactly three characters around the text, so
    // the child limit can be passed while the whole description still fits.
    struct Text : BoundedDescription {
        explicit Text(size_t length) : text(length, 'a') {}
        std::string text;
        std::string summaryName() const override { return "T"; }
        std::vector<SummaryField> summaryFields() const override { return {{std::nullopt, text}}; }
    };
    const std::string childTail = " chars (limit 96); it is neither a scalar nor a BoundedDescription";
    // The limit is inclusive: 96 passes and 97 is reported.
    EXPECT_TRUE(BoundedDescriptionCheck::problems(Text(96), "T").empty());
    EXPECT_EQ(BoundedDescriptionCheck::problems(Text(97), "T"), std::vector<std::string>{"T.? renders 97" + childTail});
    // "T(" + text + ")": 397 characters of text make exactly 400.
    EXPECT_EQ(BoundedDescriptionCheck::problems(Text(397), "T"),
              std::vector<std::string>{"T.? renders 397" + childTail});
    // Characters, not bytes: 96 em dashes are 288 bytes but fit.
    Text dashes(0);
    for (int i = 0; i < 96; ++i) dashes.text += "\u2014";
    EXPECT_TRUE(BoundedDescriptionCheck::problems(dashes, "T").empty());
    EXPECT_EQ(BoundedDescriptionCheck::problems(Text(398), "T"),
              (std::vector<std::string>{"T: description is 401 chars (limit 400); it is rendering its storage",
                                        "T.? renders 398" + childTail}));
}

TEST(BoundedDescriptionTest, CharactersAreUserPerceived) {
    struct Case {
        const char* text;
        int64_t count;
    };
    // A joined sequence is one character, while regional indicators are counted in pairs, so four
    // give two and a single one still gives one. The last literal is split because b is a hex
    // digit and would otherwise be read as part of the \xff escape.
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"\u00E9", 1},                                  // precomposed e-acute
        {"e\u0301", 1},                                 // e + combining acute
        {"\u2014", 1},                                  // em dash, three bytes
        {"\U0001F600", 1},                              // emoji, four bytes
        {"\U0001F44D\U0001F3FD", 1},                    // thumbs up + skin tone
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},  // family sequence
        {"\u2764\uFE0F", 1},                            // heart + variation selector
        {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 2},  // two flags
        {"\U0001F1E9", 1},                              // lone regional indicator
        {"\r\n", 1},
        {"a\xff" "b", 3},                               // invalid byte counts once
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BoundedDescriptionCheck::characterCount(c.text), c.count) << c.text;
    }
}
