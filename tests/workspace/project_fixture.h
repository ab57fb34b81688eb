// A real project folder for one test: a fresh temporary folder holding "project", with helpers to
// make files, folders and links in it. Removed with everything inside when the test ends.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quillet::testing {

class ProjectFolder {
public:
    ProjectFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-files-XXXXXX");
        if (::mkdtemp(pattern.data()) != nullptr)
            m_base = std::filesystem::canonical(pattern);
        m_root = m_base / "project";
        std::filesystem::create_directory(m_root);
    }
    ~ProjectFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_base, ignored);
    }
    ProjectFolder(const ProjectFolder&) = delete;
    ProjectFolder& operator=(const ProjectFolder&) = delete;

    // The folder that holds the project folder (for links and folders outside the project).
    const std::filesystem::path& base() const { return m_base; }
    // The registered project folder, already canonical.
    std::string root() const { return m_root.string(); }
    std::filesystem::path at(const std::string& relative) const { return m_root / relative; }

    void file(const std::string& relative, const std::string& bytes = "") const {
        std::filesystem::create_directories(at(relative).parent_path());
        std::ofstream stream(at(relative), std::ios::binary | std::ios::trunc);
        stream << bytes;
    }
    void folder(const std::string& relative) const {
        std::filesystem::create_directories(at(relative));
    }
    void link(const std::string& relative, const std::filesystem::path& target) const {
        std::filesystem::create_symlink(target, at(relative));
    }
    std::string read(const std::string& relative) const {
        std::ifstream stream(at(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }
    bool exists(const std::string& relative) const {
        return std::filesystem::exists(std::filesystem::symlink_status(at(relative)));
    }

private:
    std::filesystem::path m_base;
    std::filesystem::path m_root;
};

}  // namespace quillet::testing
