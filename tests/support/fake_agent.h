// A temporary bin folder of scripted agents for one test: quillet-fake-agent linked under an
// agent's name, the scenario it follows and the events it logged. The scenario and log variables
// are set in this process's environment while the fixture lives, so that agents started with the
// program's own environment find them.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/build_paths.h"
#include "support/temp_folder.h"

namespace quillet::testing {

class FakeAgentBin {
public:
    FakeAgentBin() {
        std::filesystem::create_directories(bin());
        setenv("QUILLET_FAKE_AGENT_SCENARIO", scenario_path().c_str(), 1);
        setenv("QUILLET_FAKE_AGENT_LOG", log_path().c_str(), 1);
    }
    ~FakeAgentBin() {
        unsetenv("QUILLET_FAKE_AGENT_SCENARIO");
        unsetenv("QUILLET_FAKE_AGENT_LOG");
    }
    FakeAgentBin(const FakeAgentBin&) = delete;
    FakeAgentBin& operator=(const FakeAgentBin&) = delete;

    static std::string program() { return build_dir() + "/quillet-fake-agent"; }

    std::filesystem::path root() const { return m_folder.path(); }
    std::filesystem::path bin() const { return m_folder.path() / "bin"; }
    std::string scenario_path() const { return (m_folder.path() / "scenario.json").string(); }
    std::string log_path() const { return (m_folder.path() / "log.jsonl").string(); }

    // bin/<name> linked to the fake; returns its path.
    std::string link(const std::string& name) const {
        std::filesystem::path path = bin() / name;
        std::error_code ignored;
        std::filesystem::create_symlink(program(), path, ignored);
        return path.string();
    }

    void scenario(const nlohmann::json& value) const {
        std::ofstream(scenario_path(), std::ios::trunc) << value.dump();
    }

    // Every logged event, in order.
    std::vector<nlohmann::json> events() const {
        std::vector<nlohmann::json> found;
        std::ifstream log(log_path());
        std::string line;
        while (std::getline(log, line))
            if (!line.empty())
                found.push_back(nlohmann::json::parse(line));
        return found;
    }

    // True once an event named `kind` was logged. Safe while agents are still writing.
    bool logged(const std::string& kind) const {
        std::ifstream log(log_path());
        std::stringstream text;
        text << log.rdbuf();
        return text.str().find("\"event\":\"" + kind + "\"") != std::string::npos;
    }

    // The logged events named `kind`.
    std::vector<nlohmann::json> events(const std::string& kind) const {
        std::vector<nlohmann::json> found;
        for (nlohmann::json& event : events())
            if (event["event"] == kind)
                found.push_back(std::move(event));
        return found;
    }

private:
    TempFolder m_folder;
};

}  // namespace quillet::testing
