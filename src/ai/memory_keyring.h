// A scripted in-memory keyring for tests and the test host: it keeps credentials in a map and
// can be told to fail chosen operations with a chosen store text, so every failure sentence of
// the key operations can be reached without a Secret Service.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai/keyring.h"

namespace quillet {

class MemoryKeyring final : public Keyring {
public:
    enum class Operation { Open, Read, Write, Delete, List };

    Result<void> open_entry(std::string_view service, std::string_view user) override;
    StorePresence presence() override;
    Result<std::optional<std::string>> read_secret(std::string_view service,
                                                   std::string_view user) override;
    Result<void> write_secret(std::string_view service, std::string_view user,
                              std::string_view secret) override;
    Result<Deleted> delete_secret(std::string_view service, std::string_view user) override;
    Result<std::vector<std::string>> stored_users(std::string_view service) override;

    // From now on `operation` on (service, user) fails with `store_text`. An empty user matches
    // every user of the service (and is the only user a List failure can name).
    void fail_on(Operation operation, std::string service, std::string user,
                 std::string store_text);

    // From now on presence() answers `presence`. An absent store also fails every operation
    // with "the Secret Service is not available in this session (scripted)", as a session
    // without one does.
    void set_presence(StorePresence presence);

    // Direct access to the stored map, for setting up and checking tests.
    void put(std::string service, std::string user, std::string secret);
    std::optional<std::string> get(const std::string& service, const std::string& user) const;
    size_t size() const;
    // How many reads of a secret this keyring has answered or refused.
    size_t read_count() const;

private:
    std::optional<std::string> scripted_failure(Operation operation, std::string_view service,
                                                std::string_view user) const;

    struct Failure {
        Operation operation;
        std::string service;
        std::string user;
        std::string text;
    };

    mutable std::mutex m_mutex;
    // Guarded by m_mutex.
    std::map<std::pair<std::string, std::string>, std::string> m_secrets;
    // Guarded by m_mutex.
    std::vector<Failure> m_failures;
    size_t m_reads = 0;                                 // Guarded by m_mutex.
    StorePresence m_presence = StorePresence::Present;  // Guarded by m_mutex.
};

}  // namespace quillet
