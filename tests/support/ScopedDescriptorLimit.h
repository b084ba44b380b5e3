#pragma once

// Changes this process's descriptor limit for one test and puts it back:
// raising the soft limit for many sockets, or using up every descriptor so
// that the next accept fails with EMFILE. While they are used up, a failing
// check cannot even format its message under the sanitizers: note results
// and check them after restore(). The sanitizers' type check of a virtual
// call is left out meanwhile (SanitizerTypeChecks.cpp).

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>

#include <cerrno>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace ferrow::test {

class ScopedDescriptorLimit {
public:
    ScopedDescriptorLimit() { ::getrlimit(RLIMIT_NOFILE, &saved_); }
    ~ScopedDescriptorLimit() { restore(); }
    ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
    ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;

    rlim_t hardLimit() const { return saved_.rlim_max; }
    // Whether a test holds every descriptor at this moment.
    static bool exhausted() { return exhausted_.load(std::memory_order_relaxed); }

    // Raises the soft limit to the hard one; false when that is below `needed`.
    bool raiseTo(rlim_t needed) {
        if (saved_.rlim_max != RLIM_INFINITY && saved_.rlim_max < needed) return false;
        rlimit raised = saved_;
        raised.rlim_cur = saved_.rlim_max;
        return ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
    }

    // Lowers the soft limit just above the descriptors in use and takes the
    // rest, so that nothing more can be opened until release().
    void exhaust() {
        checkErrorCategories();
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(highestOpen() + 1 + 32);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        exhausted_ = true;
        takeAll();
    }
    // Takes every descriptor that came free since.
    void takeAll() {
        for (;;) {
            int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            spare_.push_back(fd);
        }
    }
    // Gives `count` descriptors back.
    void release(size_t count) {
        for (; count > 0 && !spare_.empty(); --count) {
            ::close(spare_.back());
            spare_.pop_back();
        }
    }

    // Gives every descriptor back and puts the limit back.
    void restore() {
        for (int fd : spare_) ::close(fd);
        spare_.clear();
        ::setrlimit(RLIMIT_NOFILE, &saved_);
        exhausted_ = false;
    }

private:
    // The sanitizers check a virtual call's object type once per type and
    // open a pipe to do so, which fails without descriptors: error codes of
    // every category a failing accept can produce are made here first.
    static void checkErrorCategories() {
        const boost::system::error_category* categories[] = {
            &boost::system::system_category(), &boost::system::generic_category(),
            &boost::asio::error::get_misc_category(), &boost::asio::error::get_netdb_category(),
            &boost::asio::error::get_addrinfo_category()};
        for (const auto* category : categories) {
            boost::system::error_code code(EMFILE, *category);
            (void)code.failed();
            (void)code.message();
            (void)(code == boost::system::errc::too_many_files_open);
            (void)(code == boost::asio::error::operation_aborted);
            const std::error_code standard = code;
            (void)standard.message();
        }
        const std::error_code standard(EMFILE, std::system_category());
        (void)(standard == std::errc::too_many_files_open);
        (void)standard.message();
    }

    static int highestOpen() {
        int highest = 2;
        if (DIR* dir = ::opendir("/proc/self/fd")) {
            while (dirent* entry = ::readdir(dir)) {
                int fd = ::atoi(entry->d_name);
                if (fd > highest) highest = fd;
            }
            ::closedir(dir);
        }
        return highest;
    }

    inline static std::atomic<bool> exhausted_{false};
    rlimit saved_{};
    std::vector<int> spare_;
};

}  // namespace ferrow::test
