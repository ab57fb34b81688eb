// A workspace with one registered project folder "p1" for the source tests, and the small
// helpers they share: bulk files, sparse files of an exact size, and a FIFO.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/workspace_fixture.h"
#include "workspace/project_fixture.h"

namespace quillet::testing {

class SourceFixture : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        m_source = add_source("s1", m_project.base().string());
        add_project("p1", m_source, "project");
    }

    // `count` empty files folder/f00000.<extension> … in the project.
    void many_files(const std::string& folder, size_t count, const std::string& extension,
                    size_t first = 0) const {
        m_project.folder(folder);
        for (size_t i = first; i < first + count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/f%05zu.", i);
            m_project.file(folder + name + extension);
        }
    }
    // A sparse file of exactly `size` bytes.
    void sized_file(const std::string& relative, off_t size) const {
        m_project.file(relative);
        ASSERT_EQ(::truncate(m_project.at(relative).c_str(), size), 0);
    }
    void fifo(const std::string& relative) const {
        ASSERT_EQ(::mkfifo(m_project.at(relative).c_str(), 0600), 0);
    }

    ProjectFolder m_project;
    Source m_source;
};

}  // namespace quillet::testing
