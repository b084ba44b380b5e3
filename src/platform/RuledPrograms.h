#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ferrow::platform {

// The programs that rules name, as the rules' owner tells them: those that a
// rule acts on wherever they are mapped (a rule that blocks them), known in a
// process by the device and inode of its mappings, so that naming a process
// reads no file for them; and the names a rule may give an allowance to, for
// whose processes alone an allowance is judged. A Flatpak program's name
// through its branch's "active" link stands for every build deployed there.
// Each path is resolved to its
// file again when it was last resolved over a second ago (an update replaces
// a program's file). From any thread.
class RuledPrograms {
public:
    static constexpr std::chrono::seconds resolvedFor{1};

    struct File {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
    };
    struct Snapshot {
        uint64_t version = 0;  // another for each change of the rules or of their files
        std::unordered_multimap<ino_t, File> mapped;  // by inode
        std::unordered_set<std::string> allowances;
    };

    RuledPrograms();
    // `mapped`: programs whose mapping anywhere matters; `allowances`: names
    // that may get an allowance.
    void set(std::vector<std::string> mapped, std::vector<std::string> allowances);
    std::shared_ptr<const Snapshot> current();

private:
    std::shared_ptr<Snapshot> resolve() const;

    std::mutex mutex_;
    std::vector<std::string> mappedPaths_;
    std::vector<std::string> allowances_;
    std::shared_ptr<const Snapshot> snapshot_;
    std::chrono::steady_clock::time_point resolved_{};
    uint64_t version_ = 0;
};

}  // namespace ferrow::platform
