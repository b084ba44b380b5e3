/*
 * Tests the C-style resolver functions on a state that the caller allocates: initialise it with
 * server strings, send a query, then destroy it. One test inspects the server slots of the state
 * directly; the other sends real queries to loopback servers over both address families.
 */
#include "dnsproxy/ResolverShim.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <resolv.h>

#include "dnsproxy/DNSMessage.h"
#include "support/DnsTestClient.h"
#include "support/TestDnsServer.h"

namespace ferrow::dnsproxy {
namespace {

// Owns zeroed memory of the size the shim reports, the way a caller that does not know the
// structure would. The pointer from get() is valid while this object lives.
struct State {
    State() : bytes(size_t(dns_state_size()), 0) {}
    res_state get() { return reinterpret_cast<res_state>(bytes.data()); }
    std::vector<unsigned char> bytes;
};

// Reads a slot as IPv4, so the index must be below nscount and the slot's family AF_INET.
std::string slot(res_state state, int index) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &state->nsaddr_list[index].sin_addr, text, sizeof text);
    return text;
}

TEST(ResolverShimTest, InitKeepsTheFirstThreeUsableServers) {
    struct Case {
        std::vector<const char*> servers;
        int result;
        std::vector<std::string> slots;
    } cases[] = {
        {{"192.0.2.1", "not-an-address", "192.0.2.2"}, 0, {"192.0.2.1", "192.0.2.2"}},
        {{"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4", "192.0.2.5"}, 0, {"192.0.2.1", "192.0.2.2", "192.0.2.3"}},
        {{}, -1, {}},
        {{"nope", "300.1.1.1", "192.0.2.1#0", "192.0.2.1#"}, -1, {}},
    };
    for (const auto& c : cases) {
        State state;
        ASSERT_EQ(dns_init_with_servers(state.get(), c.servers.data(), int(c.servers.size())), c.result);
        // After a failed initialisation there are no slots to check, and the state is not
        // destroyed.
        if (c.result != 0) continue;
        ASSERT_EQ(state.get()->nscount, int(c.slots.size()));
        for (size_t i = 0; i < c.slots.size(); ++i) {
            EXPECT_EQ(state.get()->nsaddr_list[i].sin_family, AF_INET);
            EXPECT_EQ(ntohs(state.get()->nsaddr_list[i].sin_port), 53);
            EXPECT_EQ(slot(state.get(), int(i)), c.slots[i]);
        }
        EXPECT_EQ(state.get()->retrans, 3);
        EXPECT_EQ(state.get()->retry, 2);
        dns_destroy_state(state.get());
    }
    EXPECT_EQ(dns_state_size(), dns_state_size());
    // Callers allocate by this number, so a smaller one would let the library write past their
    // buffer.
    EXPECT_EQ(size_t(dns_state_size()), sizeof(struct __res_state));
}

TEST(ResolverShimTest, SendsToLoopbackServersOverIPv4AndIPv6) {
    for (std::string address : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(address);
        test::TestDnsServer server(0, address);
        server.addA("shim.example", {192, 0, 2, 9}, 60);
        std::string name = address + "#" + std::to_string(server.port());
        // The unusable first entry must be skipped, not end the initialisation.
        const char* servers[] = {"not-an-address", name.c_str()};
        State state;
        ASSERT_EQ(dns_init_with_servers(state.get(), servers, 2), 0);
        auto query = test::makeQuery("shim.example", 1, 0x7777);
        // 65535 bytes is the largest DNS message, so the answer always fits.
        std::vector<unsigned char> answer(65535);
        int n = dns_send_query(state.get(), query.data(), int(query.size()), answer.data(), int(answer.size()));
        dns_destroy_state(state.get());
        ASSERT_GT(n, 0);
        answer.resize(size_t(n));
        EXPECT_TRUE(DNSMessage::answersQuery(query, answer));
        EXPECT_EQ(server.receivedFor("shim.example"), 1u);
    }
}

}  // namespace
}  // namespace ferrow::dnsproxy
