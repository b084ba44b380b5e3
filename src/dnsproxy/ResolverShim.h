#pragma once

// The resolver library wrapped for one query at a time, each with a state of
// its own. Exported under these plain names.
extern "C" {
int dns_init_with_servers(void* state, const char* const* servers, int count);
int dns_send_query(void* state, const unsigned char* query, int queryLength, unsigned char* answer, int answerSize);
void dns_destroy_state(void* state);
int dns_state_size(void);
}
