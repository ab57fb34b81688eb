// Office archive guard and the capped entry reader over libzip.
#include "base/office_archive.h"

#include <algorithm>

namespace quillet {

namespace {

// Reads ZIP archives held in memory through libzip and turns its failures into Result errors
// carrying the library's text. An archive is opened once; after that, entries are addressed by
// index, which can come from locate or from counting up to entry_count. Both readers open an entry
// through open_entry, inflate it in chunks under the caller's allowance and add to the shared
// m_inflated counter. check_office_archive opens an archive of its own and judges it from entry
// metadata alone, so it leaves no state for later reads.
std::string zip_error_text(zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

std::string archive_error_text(zip_t* archive) {
    return zip_error_strerror(zip_get_error(archive));
}

// Lets unique_ptr close the entry on each return path, including early exits through TRY.
struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using UniqueZipFile = std::unique_ptr<zip_file_t, FileCloser>;

Result<UniqueZipFile> open_entry(zip_t* archive, uint64_t index) {
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file == nullptr)
        return fail(archive_error_text(archive));
    return UniqueZipFile(file);
}

}  // namespace

Result<ZipArchive> ZipArchive::open(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The source borrows the bytes (freep 0); the archive owns the source once opened.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr)
        return fail(zip_error_text(&error));
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) {
        // A failed open leaves the source with the caller, so it is freed here; after a successful
        // open, freeing it would be a double free.
        zip_source_free(source);
        return fail(zip_error_text(&error));
    }
    zip_error_fini(&error);
    return ZipArchive(archive);
}

uint64_t ZipArchive::entry_count() const {
    zip_int64_t count = zip_get_num_entries(m_archive.get(), 0);
    // libzip signals failure with a negative count; a direct cast would turn -1 into a huge number
    // of entries.
    return count < 0 ? 0 : static_cast<uint64_t>(count);
}

Result<ZipArchive::Entry> ZipArchive::entry(uint64_t index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_archive.get(), index, 0, &stat) != 0)
        return fail(archive_error_text(m_archive.get()));
    Entry entry;
    // libzip flags which fields it filled in. An unflagged one keeps the default: an empty name or
    // a size of 0.
    if ((stat.valid & ZIP_STAT_NAME) != 0 && stat.name != nullptr)
        entry.name = stat.name;
    if ((stat.valid & ZIP_STAT_SIZE) != 0)
        entry.declared_size = stat.size;
    return entry;
}

Result<void> ZipArchive::probe(uint64_t index) const {
    TRY(open_entry(m_archive.get(), index));
    return {};
}

Result<std::string> ZipArchive::read_capped(uint64_t index, uint64_t allowance) const {
    UniqueZipFile file = TRY(open_entry(m_archive.get(), index));
    std::string text;
    // The declared size only sizes the first buffer; it never decides how much is read.
    Entry declared = TRY(entry(index));
    // Capping by the allowance keeps a large declared size from causing a large allocation: 4 GB
    // declared with 1,000 allowed reserves 1,000 bytes.
    text.reserve(static_cast<size_t>(std::min(declared.declared_size, allowance)));
    constexpr uint64_t CHUNK = 64 * 1024;
    char buffer[CHUNK];
    while (text.size() < allowance) {
        // The last request shrinks to what is left: an allowance of 100,000 asks for at most
        // 65,536 bytes, then 34,464 if the first read was full. An allowance of 0 skips the loop
        // and yields an empty string.
        uint64_t wanted = std::min<uint64_t>(CHUNK, allowance - text.size());
        zip_int64_t got = zip_fread(file.get(), buffer, wanted);
        if (got < 0)
            return fail(zip_error_strerror(zip_file_get_error(file.get())));
        if (got == 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
        m_inflated += static_cast<uint64_t>(got);
    }
    return text;
}

Result<uint64_t> ZipArchive::read_pieces(
    uint64_t index, uint64_t allowance,
    const std::function<Result<void>(std::string_view)>& consume) const {
    UniqueZipFile file = TRY(open_entry(m_archive.get(), index));
    constexpr uint64_t CHUNK = 64 * 1024;
    auto buffer = std::make_unique<char[]>(CHUNK);
    uint64_t read = 0;
    while (read < allowance) {
        uint64_t wanted = std::min<uint64_t>(CHUNK, allowance - read);
        zip_int64_t got = zip_fread(file.get(), buffer.get(), wanted);
        if (got < 0)
            return fail(zip_error_strerror(zip_file_get_error(file.get())));
        if (got == 0)
            break;
        read += static_cast<uint64_t>(got);
        // Counted before consume runs, so a piece that consume rejects still shows in
        // inflated_bytes.
        m_inflated += static_cast<uint64_t>(got);
        // The view points into the buffer that the next read overwrites, so consume must copy
        // whatever it wants to keep.
        TRY(consume(std::string_view(buffer.get(), static_cast<size_t>(got))));
    }
    return read;
}

std::optional<uint64_t> ZipArchive::locate(const std::string& name) const {
    // The raw flag compares the name with the bytes stored in the archive, without converting
    // encodings; upper and lower case differ.
    zip_int64_t index = zip_name_locate(m_archive.get(), name.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0)
        return std::nullopt;
    return static_cast<uint64_t>(index);
}

Result<void> check_office_archive(std::string_view bytes) {
    auto opened = ZipArchive::open(bytes);
    if (!opened)
        return fail("Invalid Office document: " + opened.error());
    const ZipArchive& archive = *opened;
    uint64_t count = archive.entry_count();
    if (count > MAX_OFFICE_ARCHIVE_ENTRIES)
        return fail("Office document contains too many archive entries.");
    uint64_t total = 0;
    for (uint64_t index = 0; index < count; ++index) {
        // Opening comes before the size checks, so an entry that cannot be opened is reported with
        // the reader's text even if its size would also break the limit.
        TRY(archive.probe(index));
        ZipArchive::Entry entry = TRY(archive.entry(index));
        // Tested by subtraction because the sum itself could wrap around. With total 10 and a
        // declared size of UINT64_MAX - 5, the right side is 5, and 10 > 5 fails.
        if (total > UINT64_MAX - entry.declared_size)
            return fail("Office archive size overflow.");
        total += entry.declared_size;
        // Checking inside the loop stops at the first entry that crosses the limit, so later
        // entries are not opened.
        if (total > MAX_OFFICE_EXPANDED_BYTES)
            return fail("Office document expands beyond the 32 MiB extraction limit.");
    }
    return {};
}

}  // namespace quillet
