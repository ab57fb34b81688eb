// ZIP archives of Office documents (.docx, .xlsx), opened from bytes in memory. The guard checks
// the entry count and the declared sizes before anything is inflated; the capped reader never
// trusts a declared size and stops one byte past what the caller still allows.
#pragma once

#include <zip.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillet {

// Most entries an Office archive may hold.
inline constexpr uint64_t MAX_OFFICE_ARCHIVE_ENTRIES = 10'000;
// Most uncompressed bytes an Office document may expand to (32 MiB), declared or read.
inline constexpr uint64_t MAX_OFFICE_EXPANDED_BYTES = 33'554'432;

// A read-only archive over borrowed bytes, which must outlive it. Not thread-safe; one archive per
// call.
class ZipArchive {
public:
    // Opens the archive's central directory. Fails with the ZIP reader's own error text.
    static Result<ZipArchive> open(std::string_view bytes);

    uint64_t entry_count() const;

    // The entry's name as text (names not marked UTF-8 are decoded by the reader's guess) and its
    // declared uncompressed size. Fails with the ZIP reader's error text.
    struct Entry {
        std::string name;
        uint64_t declared_size = 0;
    };
    Result<Entry> entry(uint64_t index) const;

    // Opens the entry for reading (local header and decompression set up) and closes it again
    // without inflating a byte. Fails with the ZIP reader's error text.
    Result<void> probe(uint64_t index) const;

    // Inflates at most `allowance` bytes of the entry, whatever it declares: a caller that passes
    // what is left of its limit plus one can tell "exactly the limit" from "more". Fails with the
    // ZIP reader's error text when the entry cannot be opened or its data is damaged.
    Result<std::string> read_capped(uint64_t index, uint64_t allowance) const;

    // Inflates the entry piece by piece (64 KiB at most each) and hands each piece to `consume`,
    // stopping at the first failure of `consume` (returned as is), at the end of the entry or
    // after `allowance` bytes, whatever the entry declares. Returns the bytes inflated; a caller
    // that passes what is left of its limit plus one can tell "exactly the limit" from "more".
    Result<uint64_t> read_pieces(
        uint64_t index, uint64_t allowance,
        const std::function<Result<void>(std::string_view)>& consume) const;

    // The index of the entry named exactly `name`, or none.
    std::optional<uint64_t> locate(const std::string& name) const;

    // Bytes inflated so far by every read of this archive, so a caller (or a test) can see that
    // a budget held.
    uint64_t inflated_bytes() const { return m_inflated; }

private:
    struct Closer {
        void operator()(zip_t* archive) const { zip_discard(archive); }
    };
    explicit ZipArchive(zip_t* archive) : m_archive(archive) {}
    std::unique_ptr<zip_t, Closer> m_archive;
    mutable uint64_t m_inflated = 0;
};

// The guard every Office reader runs before reading any part. Fails with "Invalid Office
// document: " + the ZIP reader's text when the bytes are no archive; "Office document contains
// too many archive entries." above MAX_OFFICE_ARCHIVE_ENTRIES; the ZIP reader's text when an entry
// cannot be opened; "Office archive size overflow." when the declared sizes overflow 64 bits; and
// "Office document expands beyond the 32 MiB extraction limit." when they add up to more than
// MAX_OFFICE_EXPANDED_BYTES (exactly 32 MiB passes). Reads no entry's contents; keeps nothing.
Result<void> check_office_archive(std::string_view bytes);

}  // namespace quillet
