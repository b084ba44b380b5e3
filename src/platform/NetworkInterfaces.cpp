/*
 * Lists the names of interfaces that are up, leaving out loopback; a failed query gives an empty
 * list.
 */
#include "platform/NetworkInterfaces.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>

namespace ferrow::platform {

std::vector<std::string> NetworkInterfaces::availableInterfaceNames() {
    std::vector<std::string> names;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return names;
    for (auto* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name || !(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        std::string name = entry->ifa_name;
        // getifaddrs gives an entry per address, so an interface with both IPv4 and IPv6 would
        // otherwise appear twice.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    freeifaddrs(list);
    return names;
}

}  // namespace ferrow::platform
