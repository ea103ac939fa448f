// A folder of one test's own, for the tests that need real files: a new
// folder in the system's temporary folder with a name that no other folder
// has, removed with everything in it when the test ends. Tests running at
// the same time, or a folder left behind by an earlier run, never meet.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace platform {

class TestFolder {
public:
    TestFolder() {
        const std::filesystem::path parent = std::filesystem::temp_directory_path();
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path candidate =
                parent / ("latmesh-test-" + std::to_string(random()) + "-" + std::to_string(random()));
            // Making the folder is the test of its name: it fails when the name is taken.
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("no folder of its own could be made in " + parent.string());
    }
    ~TestFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// The path of `name` in the folder.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace platform
