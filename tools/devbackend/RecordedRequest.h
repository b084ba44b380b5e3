#pragma once

#include <map>
#include <string>

namespace ferrow::devbackend {

// One request as the backend received it.
struct RecordedRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;    // the target without its query
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    // The value of a header (name in any case), empty when absent.
    std::string header(const std::string& name) const;
};

}  // namespace ferrow::devbackend
