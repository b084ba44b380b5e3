/*
 * Works out which program a process runs, whether a rule may give it an allowance, and which other
 * programs it has mapped. A naming moves through phases under one mutex: start() identifies the
 * executable and the rules, readMaps() feeds each new mapping to mapping(), processChecks() asks
 * about the process as a whole, and finish() builds the result. advance() runs these until its
 * budget is spent and takes up at the stored phase on the next call. remember() keeps the outcome
 * by pid, with the maps file open, so that the next look judges only files that are new. The first
 * reason found against an allowance stands, and later checks are skipped.
 */
#include "platform/ProgramNaming.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/ElfFile.h"
#include "platform/FlatpakName.h"
#include "platform/ProcessIdentity.h"
#include "platform/ProcessIdentityLocation.h"

namespace ferrow::platform {

namespace {

// Reading past this ends the look with a reason, so the process gets no allowance.
constexpr size_t maxMaps = 16u << 20;  // beyond the kernel's bound on mappings
constexpr size_t bytesAPlace = 128;
constexpr size_t statPlaces = 2;
constexpr size_t headerPlaces = 8;
constexpr int maxRestarts = 2;

// "/usr/bin/foo (deleted)" gives "/usr/bin/foo". A text that is nothing but the mark is left as it
// is, so the result is empty only for an empty input.
std::string withoutDeletedMark(std::string path) {
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return path;
}

// readlink() neither ends the text with a null nor tells of a cut, so a target that fills the
// whole buffer counts as a failure: 4095 bytes is the longest accepted.
std::optional<std::string> readLink(const std::filesystem::path& link) {
    std::array<char, 4096> target{};
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
    return std::string(target.data(), static_cast<size_t>(n));
}

// The start time tells a process from a later one that was given the same pid. Nothing is returned
// when the stat file cannot be opened, read or parsed, which also covers a process that has ended.
std::optional<uint64_t> startTimeOf(const std::filesystem::path& procRoot, pid_t pid) {
    UniqueFd fd(::open((procRoot / std::to_string(pid) / "stat").c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    std::array<char, 2048> buffer{};
    ssize_t n;
    do {
        n = ::read(fd.get(), buffer.data(), buffer.size() - 1);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt;
    auto parsed = ProcessIdentity::parseStat(std::string(buffer.data(), static_cast<size_t>(n)));
    if (!parsed) return std::nullopt;
    return parsed->second;
}

// Maps give the device as major and minor numbers, so stat's device is taken apart to compare. An
// inode alone would not do, as it is unique only within its file system.
bool sameFile(const ExecutableMapping& mapping, const struct stat& info) {
    return ::major(info.st_dev) == mapping.major && ::minor(info.st_dev) == mapping.minor &&
           static_cast<uint64_t>(info.st_ino) == mapping.inode;
}

// A path here, under the name that outlives the updates of a Flatpak build.
std::string named(const std::optional<std::string>& here, const struct stat& file) {
    return here ? FlatpakName::stable(*here, file) : std::string();
}

// Puts the mark back as the kernel writes it in links, so that the text can be compared with the
// exe link and looked up like one.
std::string textOf(const ExecutableMapping& mapping) {
    return mapping.deleted ? mapping.path + " (deleted)" : mapping.path;
}

// Keeps the order in which names were first found and drops empty ones, which stand for a file
// with no path here.
void addOnce(std::vector<std::string>& list, const std::string& name) {
    if (!name.empty() && std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

}  // namespace

ProgramNaming::ProgramNaming(std::filesystem::path procRoot) : procRoot_(std::move(procRoot)) {}

// A naming under way keeps the snapshot it took in start(). Namings started later see the new
// rules and drop what was remembered under others.
void ProgramNaming::setRules(std::shared_ptr<RuledPrograms> rules) {
    std::lock_guard lock(mutex_);
    rules_ = std::move(rules);
}

ProgramIdentity ProgramNaming::name(pid_t pid) {
    Naming naming(pid);
    // With this budget a part practically never runs out, but the lock is held throughout, so
    // other callers wait until the whole naming is done.
    while (!advance(naming, SIZE_MAX)) {
    }
    return naming.program();
}

size_t ProgramNaming::rememberedCount() const {
    std::lock_guard lock(mutex_);
    return remembered_.size();
}

ProgramNaming::Statistics ProgramNaming::statistics() const {
    std::lock_guard lock(mutex_);
    return statistics_;
}

void ProgramNaming::retainOnly(const std::vector<pid_t>& live) {
    std::lock_guard lock(mutex_);
    // Collected first, because forget() erases from the map being walked.
    std::vector<pid_t> ended;
    for (const auto& [pid, remembered] : remembered_) {
        if (!std::binary_search(live.begin(), live.end(), pid)) ended.push_back(pid);
    }
    for (pid_t pid : ended) forget(pid);
}

// Needs the mutex held. It keeps the file count, the order list and the map in step, and makes any
// pointer from rememberedFor() to this pid's record invalid.
void ProgramNaming::forget(pid_t pid) {
    auto it = remembered_.find(pid);
    if (it == remembered_.end()) return;
    rememberedFiles_ -= it->second.files.size();
    order_.erase(it->second.order);
    remembered_.erase(it);
}

// A record counts only for the same process running the same file under the same link text. An
// executable deleted since the last look, for instance, has a link that now ends in " (deleted)",
// so it is looked at afresh. A record that no longer matches is not removed here.
ProgramNaming::Remembered* ProgramNaming::rememberedFor(const Naming& naming) {
    auto it = remembered_.find(naming.pid_);
    if (it == remembered_.end()) return nullptr;
    Remembered& remembered = it->second;
    if (remembered.startTime != naming.startTime_ || remembered.link != naming.link_ ||
        remembered.device != naming.exe_.st_dev || remembered.inode != naming.exe_.st_ino) {
        return nullptr;
    }
    return &remembered;
}

// The lock is held for one part only, so namings of other processes can run between parts.
// Anything remembered may be gone by the next call and has to be looked up again.
bool ProgramNaming::advance(Naming& naming, size_t budget) {
    std::lock_guard lock(mutex_);
    // A budget of 0 is raised to 1, as readMaps() would otherwise return at once and the naming
    // never move on.
    Work work{std::max<size_t>(budget, 1)};
    using Phase = Naming::Phase;
    while (!naming.over()) {
        switch (naming.phase_) {
        case Phase::start:
            start(naming, work);
            break;
        case Phase::maps:
            if (!readMaps(naming, work)) return false;
            naming.phase_ = Phase::process;
            break;
        case Phase::process:
            // Only a look that continued on the held address space may use the record. With null,
            // the process's start is checked too.
            processChecks(naming, naming.again_ ? rememberedFor(naming) : nullptr);
            naming.phase_ = Phase::finish;
            break;
        case Phase::finish:
            if (!finish(naming, work)) return false;
            // Remembered before the phase becomes over, so that the next naming of this pid can
            // build on it.
            remember(naming);
            naming.phase_ = Phase::over;
            break;
        case Phase::over:
            break;
        }
        if (!naming.over() && work.spent()) return false;
    }
    return true;
}

void ProgramNaming::start(Naming& naming, Work& work) {
    using Phase = Naming::Phase;
    ++statistics_.namings;
    // Set first so that each early return below ends the naming with an empty name and no
    // allowance. Only reaching the end of this method moves it on to the maps.
    naming.phase_ = Phase::over;
    const auto directory = ProcessIdentity::liveDirectory(procRoot_, naming.pid_);
    const auto started = startTimeOf(procRoot_, naming.pid_);
    if (!directory || !started) return;
    naming.directory_ = *directory;
    naming.startTime_ = *started;
    const auto exeLink = naming.directory_ / "exe";
    auto link = readLink(exeLink);
    if (!link || ::stat(exeLink.c_str(), &naming.exe_) != 0) return;
    naming.link_ = *link;
    const std::string path = withoutDeletedMark(*link);
    if (path.empty() || path.front() != '/') return;
    work.spend(statPlaces);

    {
        // The rules are asked for outside the lock they may take.
        auto rules = rules_;
        naming.rules_ = rules ? rules->current() : nullptr;
    }
    const auto& rules = naming.rules_;
    Remembered* before = rememberedFor(naming);
    // What was remembered depends on the rules, so both their presence and their version must
    // match. Version 0 is stored when there were none, and the presence flag keeps that apart from
    // real rules.
    if (before && before->hadRules == (rules != nullptr) && (!rules || before->rulesVersion == rules->version)) {
        naming.itself_ = before->itself;
        naming.mayRunAnother_ = before->mayRunAnother;
    } else {
        // Another program, or other rules: looked at afresh.
        if (before) forget(naming.pid_);
        before = nullptr;
        naming.itself_ = named(ProcessIdentityLocation::find(naming.directory_, exeLink, *link, naming.exe_), naming.exe_);
        std::optional<ElfFile> facts = ElfFile::known(naming.exe_);
        if (!facts) {
            UniqueFd fd(::open(exeLink.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
            // The link may lead to another file by now if the process ran a program since the stat
            // above. Facts are taken only when the open file has the same device and inode,
            // otherwise they would be remembered for the wrong one.
            struct stat opened {};
            if (fd.get() >= 0 && ::fstat(fd.get(), &opened) == 0 && opened.st_dev == naming.exe_.st_dev &&
                opened.st_ino == naming.exe_.st_ino) {
                facts = ElfFile::read(fd.get());
                ElfFile::remember(opened, *facts);
            }
            work.spend(headerPlaces);
            ++statistics_.headersRead;
        }
        // Only an executable without an interpreter of its own may run another program.
        naming.mayRunAnother_ = facts && facts->elf && !facts->interpreter;
    }
    naming.wantAllowance_ = !rules || rules->allowances.count(naming.itself_) > 0;
    // With rules present, an executable with its own interpreter, no allowance for its name and no
    // rule on mapped programs, nothing in the maps could change the answer. The naming then ends
    // here without opening them.
    const bool mapsMatter = !rules || naming.mayRunAnother_ || naming.wantAllowance_ || !rules->mapped.empty();
    naming.result_.name = naming.itself_;
    if (!mapsMatter) {
        naming.result_.noAllowance = "no rule could give it an allowance when it was named";
        remember(naming);
        return;
    }
    naming.judge_.emplace(naming.directory_, naming.pid_, false);
    // The held file still refers to the address space of the last look, whereas opening maps by
    // path would give the current one. Reading the held one is what shows an exec.
    if (before && before->maps) {
        naming.maps_ = before->maps;
        naming.again_ = true;
        ::lseek(naming.maps_->get(), 0, SEEK_SET);
    } else {
        ++statistics_.fresh;
        naming.maps_ = std::make_shared<UniqueFd>(::open((naming.directory_ / "maps").c_str(), O_RDONLY | O_CLOEXEC));
    }
    naming.phase_ = Phase::maps;
}

bool ProgramNaming::readMaps(Naming& naming, Work& work) {
    // Looked up anew for each part, since another naming may have pushed the record out while the
    // lock was free. If so, each file counts as new.
    Remembered* before = naming.again_ ? rememberedFor(naming) : nullptr;
    std::array<char, 16384> chunk{};
    while (!work.spent()) {
        if (naming.maps_->get() < 0) {
            naming.reason_ = "cannot read " + (naming.directory_ / "maps").string() + ": " + std::strerror(errno);
            return true;
        }
        const ssize_t n = ::read(naming.maps_->get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            naming.reason_ = "cannot read " + (naming.directory_ / "maps").string() + ": " + std::strerror(errno);
            return true;
        }
        if (n == 0 && naming.again_ && naming.read_ == 0) {
            // The address space it was looked at in has gone: it has run a
            // program again (the same file too). Looked at afresh.
            ++statistics_.execsSeen;
            // This destroys the record that `before` points to, hence the reset below. No mapping
            // has been handled yet, as nothing was read, so the collected lists are still empty.
            forget(naming.pid_);
            naming.again_ = false;
            before = nullptr;
            ++statistics_.fresh;
            naming.maps_ = std::make_shared<UniqueFd>(::open((naming.directory_ / "maps").c_str(), O_RDONLY | O_CLOEXEC));
            if (++naming.restarts_ > maxRestarts) {
                naming.reason_ = "pid " + std::to_string(naming.pid_) + " kept running programs while it was looked at";
                return true;
            }
            continue;
        }
        if (n > 0) {
            naming.read_ += static_cast<size_t>(n);
            statistics_.mapsBytes += static_cast<uint64_t>(n);
            // A full buffer costs 16384 / 128 + 1 = 129 places, so two of them use up a default
            // part of 256. The 1 makes even a tiny read count.
            work.spend(static_cast<size_t>(n) / bytesAPlace + 1);
            naming.rest_.append(chunk.data(), static_cast<size_t>(n));
            if (naming.read_ > maxMaps) {
                naming.reason_ = (naming.directory_ / "maps").string() + " is larger than " + std::to_string(maxMaps) +
                                 " bytes";
                return true;
            }
        }
        // Whole lines only, but at the end.
        const size_t end = n == 0 ? naming.rest_.size() : naming.rest_.rfind('\n');
        if (end != std::string::npos && end > 0) {
            for (auto& mapping : ExecutableMapping::parse(std::string_view(naming.rest_).substr(0, end))) {
                this->mapping(naming, std::move(mapping), before, work);
            }
            // At the end of the file `end` is the full size, so end + 1 is limited to it.
            naming.rest_.erase(0, std::min(end + 1, naming.rest_.size()));
        }
        if (n == 0) return true;
    }
    return false;
}

void ProgramNaming::mapping(Naming& naming, ExecutableMapping mapping, const Remembered* before, Work& work) {
    const auto key = mapping.key();
    // A file is often mapped executable several times; only its first mapping is handled. The key
    // is still noted in files_ below when the file was known, because files_ replaces the
    // remembered list.
    if (!naming.seen_.insert(key).second) return;
    naming.files_.push_back(key);
    // Known files were judged at the last look and are not judged again. That relies on
    // processChecks() carrying over the reason found then.
    const bool known = before && std::binary_search(before->files.begin(), before->files.end(), key);
    // Where maps and stat disagree on the device, the link text and the inode together still
    // recognise the executable. Without that it would be taken for another program.
    const bool isExecutable =
        sameFile(mapping, naming.exe_) || (textOf(mapping) == naming.link_ && mapping.inode == naming.exe_.st_ino);
    ForeignCode::MappedFile file;
    file.mapping = std::move(mapping);
    bool looked = false;
    // Looks the file up at most once. judge() below sets the same flag, so a file already judged
    // is not looked up a second time.
    auto find = [&] {
        if (looked) return;
        looked = true;
        naming.judge_->find(file);
        work.spend(statPlaces);
        ++statistics_.filesStated;
    };
    // A rule's program, by its device and inode (a file system such as btrfs
    // tells another device in mappings than in stat: then its own stat says).
    if (naming.rules_) {
        // Most files share no inode number with a ruled program and cost nothing here. Only an
        // equal inode with a different device leads to a stat.
        const auto [first, last] = naming.rules_->mapped.equal_range(static_cast<ino_t>(file.mapping.inode));
        for (auto it = first; it != last; ++it) {
            const auto& ruled = it->second;
            bool same = ::major(ruled.device) == file.mapping.major && ::minor(ruled.device) == file.mapping.minor;
            if (!same) {
                find();
                same = file.found && file.info.st_dev == ruled.device && file.info.st_ino == ruled.inode;
            }
            if (same) addOnce(naming.mapped_, ruled.path);
        }
    }
    if (isExecutable) {
        naming.executableMapped_ = true;
        if (naming.wantAllowance_ && !naming.reason_ && !naming.executableJudged_ && !known) {
            naming.executableJudged_ = true;
            looked = true;
            naming.reason_ = naming.judge_->judge(file);
            work.spend(statPlaces);
            ++statistics_.filesJudged;
        }
        // The executable never enters programs_, so finish() can take whatever is there as another
        // program.
        return;
    }
    if (naming.wantAllowance_ && !naming.reason_ && !known) {
        looked = true;
        naming.reason_ = naming.judge_->judge(file);
        work.spend(statPlaces);
        ++statistics_.filesJudged;
    }
    // Whether it is a program: for the loader's name, and without rules for the list.
    if ((!naming.mayRunAnother_ && naming.rules_) || file.mapping.path.starts_with("/memfd:")) return;
    // A file not found: what its mapping tells of it.
    auto asMapped = [&] {
        if (file.found) return;
        file.info = {};
        file.info.st_dev = ::makedev(file.mapping.major, file.mapping.minor);
        file.info.st_ino = static_cast<ino_t>(file.mapping.inode);
        file.info.st_mode = S_IFREG;
    };
    bool program = false;
    // The last look already settled whether it is a program, so its header need not be read again.
    if (known) {
        program = std::binary_search(before->programs.begin(), before->programs.end(), key);
    } else {
        find();
        // Out of reach through its link (which needs privileges) and not at its
        // path here: what the mapping tells, and the file looked for here.
        asMapped();
        std::optional<ElfFile> facts = file.found ? ElfFile::known(file.info) : std::nullopt;
        if (!facts) {
            std::optional<std::string> path;
            if (!file.link.empty()) {
                path = file.link.string();
            } else if (file.found) {
                path = file.mapping.path;
            } else {
                path = ProcessIdentityLocation::find(naming.directory_, {}, textOf(file.mapping), file.info);
                work.spend(statPlaces);
            }
            if (!path) return;
            // A path found by name must not be a symlink itself, while the link form has to be
            // followed to reach the file. O_NONBLOCK keeps the open from waiting should the path
            // now name a FIFO.
            const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (file.link.empty() ? O_NOFOLLOW : 0);
            UniqueFd fd(::open(path->c_str(), flags));
            struct stat opened {};
            work.spend(headerPlaces);
            ++statistics_.headersRead;
            // The path may name another file by now. Unless device and inode match the mapping,
            // its header says nothing about what is mapped, and the file is not listed as a
            // program.
            if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !sameFile(file.mapping, opened)) return;
            facts = ElfFile::read(fd.get());
            ElfFile::remember(opened, *facts);
        }
        program = facts->program;
    }
    if (!program) return;
    // Its own stat, for its path here (programs are few).
    find();
    asMapped();
    // The file's details go along because finish() needs its link, text and stat to find a path
    // for it.
    naming.programs_.push_back({key, std::move(file)});
}

// Runs after the maps are read, so a reason found in a mapping comes first and these checks are
// skipped. The tracer and the user namespace are asked about at each look, as they can change
// without an exec.
void ProgramNaming::processChecks(Naming& naming, const Remembered* before) {
    if (!naming.wantAllowance_) return;
    // This is what makes a loss last: files judged before are skipped in mapping(), so their
    // reason would not turn up again.
    if (before && before->lost && !naming.reason_) naming.reason_ = before->lost;
    if (!naming.reason_) naming.reason_ = ForeignCode::userNamespaceReason(naming.directory_, naming.pid_);
    // What it was started with matters once a program it runs.
    if (!naming.reason_ && !before) naming.reason_ = ForeignCode::startReason(naming.directory_, naming.pid_);
    if (!naming.reason_) naming.reason_ = ForeignCode::tracerReason(naming.directory_, naming.pid_);
}

bool ProgramNaming::finish(Naming& naming, Work& work) {
    const std::string who = "pid " + std::to_string(naming.pid_);
    const std::string path = withoutDeletedMark(naming.link_);
    auto locate = [&](const Naming::Program& program) {
        const auto& file = program.file;
        work.spend(statPlaces);
        return named(ProcessIdentityLocation::find(naming.directory_, file.link, textOf(file.mapping), file.info),
                     file.info);
    };
    // Without rules, every program mapped is listed by its path here.
    if (!naming.rules_) {
        // located_ outlives the call, so a part that runs out here goes on with the next program
        // rather than from the first.
        while (naming.located_ < naming.programs_.size()) {
            if (work.spent()) return false;
            addOnce(naming.programNames_, locate(naming.programs_[naming.located_++]));
        }
        naming.mapped_ = naming.programNames_;
    }
    if (naming.wantAllowance_ && !naming.reason_ && !naming.executableMapped_) {
        naming.reason_ = who + " has no code of its executable mapped";
    }
    ProgramIdentity& result = naming.result_;
    result = ProgramIdentity{};
    result.name = naming.itself_;
    if (naming.mayRunAnother_ && !naming.programs_.empty()) {
        // An executable without an interpreter that has another program mapped
        // runs that program, as the loader does; with several, it is named by
        // its executable. Either way it has no allowance.
        if (naming.programs_.size() == 1) {
            result.name = locate(naming.programs_.front());
            result.noAllowance = who + " runs its program through " + path;
        } else {
            result.noAllowance = who + " has several programs mapped into " + path;
        }
    } else {
        // All three must hold: a rule could give it, nothing spoke against it, and the executable
        // has a path here for a rule to match.
        result.allowance = naming.wantAllowance_ && !naming.reason_ && !naming.itself_.empty();
        if (naming.reason_) {
            result.noAllowance = *naming.reason_;
        } else if (naming.itself_.empty()) {
            result.noAllowance = "no path here names its executable";
        } else if (!naming.wantAllowance_) {
            result.noAllowance = "no rule could give it an allowance when it was named";
        }
    }
    // The process's own name is left out, so the list holds other programs only.
    for (const auto& program : naming.mapped_) {
        if (program != result.name) result.mapped.push_back(program);
    }
    return true;
}

// Replaces any earlier record of the pid. Called once the result is final, since it moves the
// naming's file list away.
void ProgramNaming::remember(Naming& naming) {
    forget(naming.pid_);
    Remembered remembered;
    remembered.startTime = naming.startTime_;
    remembered.link = naming.link_;
    remembered.device = naming.exe_.st_dev;
    remembered.inode = naming.exe_.st_ino;
    // Without an open maps file there is no address space to compare with, so the next look that
    // needs the maps starts afresh.
    remembered.maps = naming.maps_ && naming.maps_->get() >= 0 ? naming.maps_ : nullptr;
    remembered.hadRules = naming.rules_ != nullptr;
    remembered.rulesVersion = naming.rules_ ? naming.rules_->version : 0;
    remembered.itself = naming.itself_;
    remembered.mayRunAnother = naming.mayRunAnother_;
    remembered.wantAllowance = naming.wantAllowance_;
    remembered.files = std::move(naming.files_);
    // mapping() finds keys in both lists by binary search, which needs them sorted.
    std::sort(remembered.files.begin(), remembered.files.end());
    for (const auto& program : naming.programs_) remembered.programs.push_back(program.key);
    std::sort(remembered.programs.begin(), remembered.programs.end());
    remembered.lost = naming.reason_;
    remembered.identity = naming.result_;
    // Kept only as far as the bounds allow; a process that maps more than all
    // of them is looked at afresh each time.
    if (remembered.files.size() > maxRememberedFiles) return;
    rememberedFiles_ += remembered.files.size();
    // The newest goes to the front and the loop below drops from the back. As its files alone fit
    // the bound, the new record is never the one dropped.
    order_.push_front(naming.pid_);
    remembered.order = order_.begin();
    remembered_.emplace(naming.pid_, std::move(remembered));
    while (remembered_.size() > maxRemembered || rememberedFiles_ > maxRememberedFiles) forget(order_.back());
}

}  // namespace ferrow::platform
