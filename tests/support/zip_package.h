// Builds ZIP packages with libzip for the Office reader tests. Entries are deflated unless stored;
// declared sizes can be forged after writing (the central directory and the local header alike),
// for guards and bombs.
#pragma once

#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quillet::testing {

class ZipPackage {
public:
    // Adds the entry, or replaces the content of the entry of that name in its place.
    ZipPackage& add(std::string name, std::string content) {
        return put(std::move(name), std::move(content), ZIP_CM_DEFLATE);
    }
    // Stores the entry without compression: quick to write for large limit tests.
    ZipPackage& add_stored(std::string name, std::string content) {
        return put(std::move(name), std::move(content), ZIP_CM_STORE);
    }
    // Writes `size` as the entry's uncompressed size in both of its headers.
    ZipPackage& forge_size(std::string name, uint32_t size) {
        m_forged[std::move(name)] = size;
        return *this;
    }

    std::string bytes() const {
        // libzip writes into a temporary file; its in-memory target grows slowly for large
        // entries.
        char path[] = "/tmp/quillet-zip-XXXXXX";
        int fd = ::mkstemp(path);
        if (fd < 0)
            return {};
        ::close(fd);
        int error = 0;
        zip_t* archive = zip_open(path, ZIP_TRUNCATE, &error);
        if (archive == nullptr) {
            ::unlink(path);
            return {};  // the guard then refuses the empty bytes, so the test fails visibly
        }
        for (const Entry& entry : m_entries) {
            zip_source_t* source =
                zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry.method, 0);
        }
        std::string out;
        if (zip_close(archive) == 0) {
            std::ifstream stream(path, std::ios::binary);
            out.assign(std::istreambuf_iterator<char>(stream), {});
        } else {
            zip_discard(archive);
        }
        ::unlink(path);
        for (const auto& [name, size] : m_forged)
            forge(out, name, size);
        return out;
    }

    // Writes `size` as the uncompressed size of the entry `name` in both of its headers.
    static void forge(std::string& data, const std::string& name, uint32_t size) {
        for (size_t at = 0; at + 46 <= data.size(); ++at) {
            if (data.compare(at, 4, "PK\x03\x04") == 0 && at + 30 <= data.size()) {
                uint16_t length = read16(data, at + 26);
                if (length == name.size() && data.compare(at + 30, length, name) == 0)
                    write32(data, at + 22, size);
            } else if (data.compare(at, 4, "PK\x01\x02") == 0) {
                uint16_t length = read16(data, at + 28);
                if (length == name.size() && data.compare(at + 46, length, name) == 0)
                    write32(data, at + 24, size);
            }
        }
    }

private:
    ZipPackage& put(std::string name, std::string content, int32_t method) {
        for (Entry& entry : m_entries)
            if (entry.name == name) {
                entry = {std::move(name), std::move(content), method};
                return *this;
            }
        m_entries.push_back({std::move(name), std::move(content), method});
        return *this;
    }

    static uint16_t read16(const std::string& data, size_t at) {
        return static_cast<uint16_t>(static_cast<unsigned char>(data[at]) |
                                     static_cast<unsigned char>(data[at + 1]) << 8);
    }
    static void write32(std::string& data, size_t at, uint32_t value) {
        for (int byte = 0; byte < 4; ++byte)
            data[at + byte] = static_cast<char>((value >> (8 * byte)) & 0xFF);
    }

    struct Entry {
        std::string name;
        std::string content;
        int32_t method;
    };
    std::vector<Entry> m_entries;
    std::map<std::string, uint32_t> m_forged;
};

}  // namespace quillet::testing
