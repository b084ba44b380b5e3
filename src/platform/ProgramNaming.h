#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/ExecutableMapping.h"
#include "platform/ForeignCode.h"
#include "platform/ProgramIdentity.h"
#include "platform/RuledPrograms.h"
#include "platform/UniqueFd.h"

namespace ferrow::platform {

// Names the program of a process for a rule, a part at a time (advance()),
// so that a process that maps or holds much costs its own turns, a part at a
// time, and nobody else's; what ProcessIdentity::program() tells, at a cost
// that grows with what the process maps by a small constant and reads no file
// that the rules do not make matter:
//
// - The name is the executable's path here (ProcessIdentityLocation); an
//   executable without an interpreter of its own (the loader, a static
//   program) with another program mapped is named as ProcessIdentity names it,
//   which needs each of its mapped files' stat and ELF header (remembered by
//   file, ElfFile).
// - The programs the rules name to act on wherever they are mapped
//   (RuledPrograms) are found among its mappings by device and inode, from
//   the text of its maps alone.
// - An allowance is judged only for a process whose name a rule may give one
//   (ForeignCode's checks, each mapped file judged once a process), and held
//   only while each look at it holds.
//
// A process is judged again at each naming: what it maps is read again, and
// only files it did not map at the last look are judged; its tracer is asked
// again. Its address space is held open between looks (its maps file), which
// reads nothing once it has run a program again (exec, the same file too):
// then it is judged afresh, its environment as well. An allowance lost to
// what a process mapped stays lost until it runs a program again.
//
// Remembered: at most maxRemembered processes (each holding its maps file
// open) and maxRememberedFiles mapped files in all, the least recently named
// going first. From any thread.
class ProgramNaming {
public:
    static constexpr size_t maxRemembered = 1024;
    static constexpr size_t maxRememberedFiles = size_t{1} << 20;
    // Places a part reads, about: a place is 128 bytes of maps, a file's
    // stat is 2, an ELF header read 8.
    static constexpr size_t partBudget = 256;

    explicit ProgramNaming(std::filesystem::path procRoot = "/proc");

    // The rules' programs. Without them every process's allowance is judged
    // and every program mapped into it listed (each file read).
    void setRules(std::shared_ptr<RuledPrograms> rules);

    struct Statistics {
        uint64_t namings = 0;
        uint64_t fresh = 0;         // looks with nothing remembered of the process
        uint64_t execsSeen = 0;     // remembered processes found to have run a program again
        uint64_t mapsBytes = 0;     // of maps read
        uint64_t filesJudged = 0;   // mapped files judged for an allowance
        uint64_t filesStated = 0;   // mapped files' stat for what they are
        uint64_t headersRead = 0;   // ELF headers read
    };

    // One naming under way.
    class Naming {
    public:
        explicit Naming(pid_t pid) : pid_(pid) {}
        bool over() const { return phase_ == Phase::over; }
        // Once over: its program; an empty name when it is gone or no path here names it.
        const ProgramIdentity& program() const { return result_; }

    private:
        friend class ProgramNaming;
        enum class Phase { start, maps, process, finish, over };
        struct Program {
            ExecutableMapping::Key key;
            ForeignCode::MappedFile file;
        };

        pid_t pid_ = 0;
        Phase phase_ = Phase::start;
        int restarts_ = 0;
        std::filesystem::path directory_;
        uint64_t startTime_ = 0;
        std::string link_;
        struct stat exe_ {};
        std::shared_ptr<const RuledPrograms::Snapshot> rules_;
        std::string itself_;
        bool mayRunAnother_ = false;
        bool wantAllowance_ = false;
        bool again_ = false;  // a look at a process remembered, its address space the same so far
        std::shared_ptr<UniqueFd> maps_;
        std::string rest_;
        size_t read_ = 0;
        std::optional<ForeignCode::FileJudge> judge_;
        std::unordered_set<ExecutableMapping::Key, ExecutableMapping::KeyHash> seen_;
        std::vector<ExecutableMapping::Key> files_;
        bool executableMapped_ = false;
        bool executableJudged_ = false;
        std::vector<std::string> mapped_;  // rules' programs found mapped, by their rules' paths
        std::vector<Program> programs_;
        std::optional<std::string> reason_;
        size_t located_ = 0;  // programs located so far (the finish, without rules)
        std::vector<std::string> programNames_;
        ProgramIdentity result_;
    };

    // Runs a naming on for about `budget` places; true once it is over.
    bool advance(Naming& naming, size_t budget = partBudget);
    // A naming run whole.
    ProgramIdentity name(pid_t pid);
    // Forgets the processes not in `live` (sorted).
    void retainOnly(const std::vector<pid_t>& live);
    size_t rememberedCount() const;
    Statistics statistics() const;

private:
    struct Work {
        size_t left = 0;
        bool spent() const { return left == 0; }
        void spend(size_t n) { left = n >= left ? 0 : left - n; }
    };
    struct Remembered {
        uint64_t startTime = 0;
        std::string link;
        dev_t device = 0;
        ino_t inode = 0;
        std::shared_ptr<UniqueFd> maps;  // none: its mappings did not matter
        uint64_t rulesVersion = 0;
        bool hadRules = false;
        std::string itself;
        bool mayRunAnother = false;
        bool wantAllowance = false;
        std::vector<ExecutableMapping::Key> files;     // sorted: mapped at the last look, each judged
        std::vector<ExecutableMapping::Key> programs;  // sorted: those of them that are programs
        std::optional<std::string> lost;               // why it lost its allowance for good (until an exec)
        ProgramIdentity identity;
        std::list<pid_t>::iterator order;
    };

    void start(Naming& naming, Work& work);
    bool readMaps(Naming& naming, Work& work);
    void mapping(Naming& naming, ExecutableMapping mapping, const Remembered* before, Work& work);
    void processChecks(Naming& naming, const Remembered* before);
    bool finish(Naming& naming, Work& work);
    void remember(Naming& naming);
    // The remembered look at the naming's process, when it still holds.
    Remembered* rememberedFor(const Naming& naming);
    void forget(pid_t pid);

    std::filesystem::path procRoot_;
    mutable std::mutex mutex_;
    std::shared_ptr<RuledPrograms> rules_;
    std::unordered_map<pid_t, Remembered> remembered_;
    std::list<pid_t> order_;  // the most recently named first
    size_t rememberedFiles_ = 0;
    Statistics statistics_;
};

}  // namespace ferrow::platform
