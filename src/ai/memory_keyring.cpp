// The scripted in-memory keyring. Scripted failures are checked before the map is touched, so a
// failing operation changes nothing, as a failing store call would.
#include "ai/memory_keyring.h"

namespace quillet {

// Reads m_presence and m_failures without locking, because each caller already holds m_mutex.
// Locking here again would deadlock, as std::mutex is not recursive.
std::optional<std::string> MemoryKeyring::scripted_failure(Operation operation,
                                                           std::string_view service,
                                                           std::string_view user) const {
    // Absence is tested before the scripted list, so its sentence wins over any text given to
    // fail_on.
    if (m_presence == StorePresence::Absent)
        return "the Secret Service is not available in this session (scripted)";
    // The first match in the order of the fail_on calls wins. If a Read failure "A" was added for
    // the whole service and then "B" for one user, that user still gets "A".
    for (const auto& failure : m_failures) {
        if (failure.operation == operation && failure.service == service &&
            (failure.user.empty() || failure.user == user))
            return failure.text;
    }
    return std::nullopt;
}

Result<void> MemoryKeyring::open_entry(std::string_view service, std::string_view user) {
    std::lock_guard lock(m_mutex);
    if (auto text = scripted_failure(Operation::Open, service, user))
        return fail(*text);
    return {};
}

Result<std::optional<std::string>> MemoryKeyring::read_secret(std::string_view service,
                                                              std::string_view user) {
    std::lock_guard lock(m_mutex);
    // Counted before the failure check, so a refused read raises the count too.
    ++m_reads;
    if (auto text = scripted_failure(Operation::Read, service, user))
        return fail(*text);
    auto found = m_secrets.find({std::string(service), std::string(user)});
    // A missing credential is a success holding an empty optional, which callers can tell apart
    // from a failed read.
    if (found == m_secrets.end())
        return std::optional<std::string>();
    return std::optional<std::string>(found->second);
}

Result<void> MemoryKeyring::write_secret(std::string_view service, std::string_view user,
                                         std::string_view secret) {
    std::lock_guard lock(m_mutex);
    if (auto text = scripted_failure(Operation::Write, service, user))
        return fail(*text);
    m_secrets[{std::string(service), std::string(user)}] = std::string(secret);
    return {};
}

Result<Deleted> MemoryKeyring::delete_secret(std::string_view service, std::string_view user) {
    std::lock_guard lock(m_mutex);
    if (auto text = scripted_failure(Operation::Delete, service, user))
        return fail(*text);
    // Keys are unique, so erase returns 0 or 1, and 0 is reported as No rather than as an error.
    return m_secrets.erase({std::string(service), std::string(user)}) > 0 ? Deleted::Yes
                                                                          : Deleted::No;
}

Result<std::vector<std::string>> MemoryKeyring::stored_users(std::string_view service) {
    std::lock_guard lock(m_mutex);
    // With an empty user passed in, only a failure whose own user is empty can match; a List
    // failure scripted for a named user never fires.
    if (auto text = scripted_failure(Operation::List, service, {}))
        return fail(*text);
    std::vector<std::string> users;
    // The key is the pair, so each user of the service comes up once.
    for (const auto& [key, secret] : m_secrets) {
        if (key.first == service)
            users.push_back(key.second);
    }
    return users;
}

void MemoryKeyring::fail_on(Operation operation, std::string service, std::string user,
                            std::string store_text) {
    std::lock_guard lock(m_mutex);
    // Entries are only ever appended, so a scripted failure lasts as long as this keyring.
    m_failures.push_back({operation, std::move(service), std::move(user), std::move(store_text)});
}

StorePresence MemoryKeyring::presence() {
    // Scripted failures are not consulted: a store whose operations all fail by script still
    // answers Present.
    std::lock_guard lock(m_mutex);
    return m_presence;
}

void MemoryKeyring::set_presence(StorePresence presence) {
    std::lock_guard lock(m_mutex);
    // Secrets and scripted failures are kept, so switching back to Present makes the same
    // credentials readable again.
    m_presence = presence;
}

// Skips the scripted checks, so a test can place a secret even while the store is absent or writes
// are set to fail.
void MemoryKeyring::put(std::string service, std::string user, std::string secret) {
    std::lock_guard lock(m_mutex);
    m_secrets[{std::move(service), std::move(user)}] = std::move(secret);
}

std::optional<std::string> MemoryKeyring::get(const std::string& service,
                                              const std::string& user) const {
    // Unlike read_secret, this neither fails by script nor adds to m_reads, so checking a result
    // does not disturb read_count.
    std::lock_guard lock(m_mutex);
    auto found = m_secrets.find({service, user});
    if (found == m_secrets.end())
        return std::nullopt;
    return found->second;
}

size_t MemoryKeyring::size() const {
    std::lock_guard lock(m_mutex);
    return m_secrets.size();
}

size_t MemoryKeyring::read_count() const {
    std::lock_guard lock(m_mutex);
    return m_reads;
}

}  // namespace quillet
