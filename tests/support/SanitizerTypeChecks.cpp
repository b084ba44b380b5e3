// Linked into the tests of the sanitizer tree. The undefined-behaviour
// checker looks up the type of an object it has not seen at that call by
// opening a pipe, which fails while a test holds every descriptor
// (ScopedDescriptorLimit), and it then reports any object as invalid. Those
// checks are left out for that while; every other one goes to the checker.

#include <dlfcn.h>

#include <cstdint>

#include "support/ScopedDescriptorLimit.h"

namespace {

using Handler = void (*)(void*, std::uintptr_t, std::uintptr_t);

// Looked up at start, while descriptors are free.
const Handler checkerAbort =
    reinterpret_cast<Handler>(::dlsym(RTLD_NEXT, "__ubsan_handle_dynamic_type_cache_miss_abort"));
const Handler checkerRecover =
    reinterpret_cast<Handler>(::dlsym(RTLD_NEXT, "__ubsan_handle_dynamic_type_cache_miss"));

}  // namespace

extern "C" void __ubsan_handle_dynamic_type_cache_miss_abort(void* data, std::uintptr_t pointer, std::uintptr_t hash) {
    if (ferrow::test::ScopedDescriptorLimit::exhausted() || !checkerAbort) return;
    checkerAbort(data, pointer, hash);
}

extern "C" void __ubsan_handle_dynamic_type_cache_miss(void* data, std::uintptr_t pointer, std::uintptr_t hash) {
    if (ferrow::test::ScopedDescriptorLimit::exhausted() || !checkerRecover) return;
    checkerRecover(data, pointer, hash);
}
