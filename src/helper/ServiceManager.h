#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ferrow::helper {

// Runs systemctl with a fixed argument list (no shell).
class ServiceManager {
public:
    struct Outcome {
        bool launched = false;
        std::optional<int> exitStatus;
        std::string output;  // standard output, trimmed
        std::string error;   // standard error's last line, or why it did not run

        bool succeeded() const { return launched && exitStatus == 0; }
    };

    explicit ServiceManager(std::filesystem::path systemctl,
                            std::chrono::milliseconds timeLimit = std::chrono::seconds(60));

    Outcome run(const std::vector<std::string>& arguments) const;
    // Runs it and throws HelperFailure::failed naming the command when it did not succeed.
    void require(const std::vector<std::string>& arguments) const;

    bool isEnabled(const std::string& unit) const;
    // The unit's ActiveState ("active", "inactive", ...); "unknown" when it cannot be read.
    std::string activeState(const std::string& unit) const;

private:
    std::filesystem::path systemctl_;
    std::chrono::milliseconds timeLimit_;
};

}  // namespace ferrow::helper
