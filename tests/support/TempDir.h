/*
 * Hands a test its own directory, created by the constructor and deleted by the destructor, so the
 * object has to outlive whatever still uses paths built from it.
 */
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ferrow::test {

// A unique temporary directory removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ferrow-test-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern needs a writable buffer and holds the real
        // name afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing; an exception leaving
        // a destructor would end the test program.
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    // Writes `bytes` to a file in the directory and returns its path.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const auto p = file(name);
        // An existing file of that name is replaced.
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }

private:
    std::filesystem::path path_;
};

}  // namespace ferrow::test

namespace ferrow::testsupport {
using ferrow::test::TempDir;
}  // namespace ferrow::testsupport
