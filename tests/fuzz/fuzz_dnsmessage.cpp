// libFuzzer target: the query parser, the answer builders and every walk
// over untrusted response bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dnsproxy/DNSMessage.h"
#include "dnsproxy/DNSResponseCache.h"

using ferrow::dnsproxy::DNSMessage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);

    auto info = DNSMessage::parseQuery(bytes);
    (void)DNSMessage::isResponsePacket(bytes);
    (void)DNSMessage::buildFormErrResponse(bytes);
    if (info.isValid) {
        for (auto answer : {DNSMessage::buildNXDomainResponse(bytes), DNSMessage::buildZeroIPResponse(bytes, 60)}) {
            if (!answer) __builtin_trap();
            // Our own answers must answer the query and walk cleanly.
            if (!DNSMessage::answersQuery(bytes, *answer)) __builtin_trap();
            (void)DNSMessage::extractAnswers(*answer);
        }
        (void)DNSMessage::udpPayloadSize(bytes);
    }

    // The same bytes as an upstream answer.
    auto answers = DNSMessage::extractAnswers(bytes);
    if (answers.addresses.size() != answers.ttls.size()) __builtin_trap();
    auto capped = bytes;
    DNSMessage::capAnswerTTLs(capped, 300);
    if (capped.size() != bytes.size()) __builtin_trap();
    auto zeroed = capped;
    DNSMessage::setAnswerTTLs(zeroed, 0);
    for (auto ttl : DNSMessage::extractAnswers(zeroed).ttls) {
        if (ttl != 0) __builtin_trap();
    }
    (void)DNSMessage::firstAnswerTTL(bytes);
    (void)ferrow::dnsproxy::DNSResponseCache::cacheTTL(bytes);
    (void)DNSMessage::isValidResponse(bytes);
    (void)DNSMessage::isCacheableResponse(bytes);
    (void)DNSMessage::truncated(bytes);
    (void)DNSMessage::questionsEnd(bytes);
    for (size_t offset = 0; offset < bytes.size() && offset < 64; ++offset) (void)DNSMessage::decodeName(bytes, offset);

    // Split the input into a query and an answer for the matching checks.
    if (size > 2) {
        size_t half = data[0] % size;
        std::vector<uint8_t> query(data, data + half), answer(data + half, data + size);
        (void)DNSMessage::answersQuery(query, answer);
        (void)DNSMessage::adoptQuestion(answer, query);
    }
    return 0;
}
