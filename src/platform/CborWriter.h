#pragma once

#include <string>

#include "platform/CborValue.h"

namespace ferrow::platform {

// Writes CBOR items with definite lengths and the shortest head for every
// number and length. Map entries keep their order: callers that need the
// canonical form give the keys in canonical order.
class CborWriter {
public:
    static std::string encode(const CborValue& value);

private:
    static void write(const CborValue& value, std::string& out);
    static void head(unsigned major, uint64_t argument, std::string& out);
};

}  // namespace ferrow::platform
