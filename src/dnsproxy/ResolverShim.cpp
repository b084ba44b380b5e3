/*
 * Runs one DNS query through the C library's resolver against servers the caller chooses instead
 * of the system's. A caller allocates dns_state_size() bytes, initialises them with its server
 * list, sends, and then destroys the state. The servers and sockets sit in that state, so calls
 * with separate states do not share them.
 */
#include "dnsproxy/ResolverShim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <resolv.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int maxServers = 3;  // MAXNS

// Drops the servers res_ninit took from the system configuration, so that a query does not go to
// them. The extension addresses are heap blocks and are freed before their pointers are cleared;
// -1 marks a slot without a socket.
void clearSlots(res_state statp) {
    for (int slot = 0; slot < MAXNS; ++slot) {
        std::free(statp->_u._ext.nsaddrs[slot]);
        statp->_u._ext.nsaddrs[slot] = nullptr;
        statp->_u._ext.nssocks[slot] = -1;
        std::memset(&statp->nsaddr_list[slot], 0, sizeof statp->nsaddr_list[slot]);
    }
    statp->_u._ext.nscount = 0;
    statp->nscount = 0;
}

// Writes one server into a slot: IPv4 in place, IPv6 through the extension
// slot that the library reads when the family is 0.
// "ADDRESS" is port 53; "ADDRESS#PORT" names another port.
bool setServer(res_state statp, int slot, const char* server) {
    std::string text = server;
    uint16_t port = 53;
    if (auto hash = text.find('#'); hash != std::string::npos) {
        char* end = nullptr;
        unsigned long value = std::strtoul(text.c_str() + hash + 1, &end, 10);
        // Refuses "ADDRESS#" (no digits), "ADDRESS#53x" (text after the number), port 0 and port
        // 65536, so the cast to 16 bits loses nothing.
        if (hash + 1 == text.size() || *end != '\0' || value == 0 || value > 65535) return false;
        port = static_cast<uint16_t>(value);
        text.resize(hash);
    }
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        auto& entry = statp->nsaddr_list[slot];
        std::memset(&entry, 0, sizeof entry);
        entry.sin_family = AF_INET;
        entry.sin_port = htons(port);
        entry.sin_addr = v4;
        return true;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        // Taken from calloc because the state owns the block from here on and it is released with
        // free.
        auto* address = static_cast<sockaddr_in6*>(std::calloc(1, sizeof(sockaddr_in6)));
        if (!address) return false;
        address->sin6_family = AF_INET6;
        address->sin6_port = htons(port);
        address->sin6_addr = v6;
        std::memset(&statp->nsaddr_list[slot], 0, sizeof statp->nsaddr_list[slot]);
        statp->_u._ext.nsaddrs[slot] = address;
        return true;
    }
    return false;
}

}  // namespace

extern "C" {

// Returns 0 once at least one server is taken. For an empty or wholly refused list it closes the
// state itself and returns -1.
__attribute__((visibility("default"))) int dns_init_with_servers(void* state, const char* const* servers, int count) {
    auto statp = static_cast<res_state>(state);
    if (res_ninit(statp) != 0) return -1;
    if (count <= 0 || !servers) {
        statp->nscount = 0;
        res_nclose(statp);
        return -1;
    }
    clearSlots(statp);
    int valid = 0;
    for (int i = 0; i < count && valid < maxServers; ++i) {
        // A refused entry uses up no slot: of three entries with a bad second one, the third lands
        // in slot 1.
        if (servers[i] && setServer(statp, valid, servers[i])) ++valid;
    }
    statp->nscount = valid;
    if (valid == 0) {
        res_nclose(statp);
        return -1;
    }
    statp->retrans = 3;
    statp->retry = 2;
    return 0;
}

__attribute__((visibility("default"))) int dns_send_query(void* state, const unsigned char* query, int queryLength,
                                                          unsigned char* answer, int answerSize) {
    return res_nsend(static_cast<res_state>(state), query, queryLength, answer, answerSize);
}

__attribute__((visibility("default"))) void dns_destroy_state(void* state) { res_nclose(static_cast<res_state>(state)); }

__attribute__((visibility("default"))) int dns_state_size(void) { return static_cast<int>(sizeof(struct __res_state)); }

}
