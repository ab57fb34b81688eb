// Build-time packer of the embedded front end: walks a build output folder, compresses every
// regular file with brotli and writes a C++ source that defines embedded_asset_table(). The output
// is rewritten only when its text changes, so an unchanged front end causes no recompilation.
// Usage: asset_pack <input folder> <output .cpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/assets.h"

namespace {

struct PackedFile {
    std::string path;
    std::string compressed;
    size_t size = 0;
};

// Every byte as a three-digit octal escape unless it is plainly printable, so that no escape can
// run into the next character.
void write_literal(std::ostream& out, std::string_view bytes) {
    constexpr size_t CHUNK = 96;
    if (bytes.empty()) {
        out << "\"\"";
        return;
    }
    for (size_t start = 0; start < bytes.size(); start += CHUNK) {
        out << "\n    \"";
        for (char c : bytes.substr(start, CHUNK)) {
            auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '?') {
                out << c;
            } else {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
                out << escaped;
            }
        }
        out << '"';
    }
}

bool read_file(const std::filesystem::path& file, std::string& bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: asset_pack <input folder> <output .cpp>\n", stderr);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    std::vector<PackedFile> files;
    std::error_code error;
    if (std::filesystem::is_directory(root, error)) {
        std::filesystem::recursive_directory_iterator walk(root, error), end;
        for (; !error && walk != end; walk.increment(error)) {
            if (!walk->is_regular_file(error) || walk->is_symlink(error))
                continue;
            std::string bytes;
            if (!read_file(walk->path(), bytes)) {
                std::fprintf(stderr, "asset_pack: cannot read %s\n", walk->path().c_str());
                return 1;
            }
            auto compressed = quillet::app::compress_asset(bytes);
            if (!compressed) {
                std::fprintf(stderr, "asset_pack: %s\n", compressed.error().c_str());
                return 1;
            }
            files.push_back({"/" + walk->path().lexically_relative(root).generic_string(),
                             std::move(*compressed), bytes.size()});
        }
        if (error) {
            std::fprintf(stderr, "asset_pack: %s\n", error.message().c_str());
            return 1;
        }
    }
    std::sort(files.begin(), files.end(),
              [](const PackedFile& a, const PackedFile& b) { return a.path < b.path; });

    std::ostringstream out;
    out << "// Generated at build time by asset_pack; do not edit.\n"
        << "#include \"app/assets.h\"\n\nnamespace quillet::app {\nnamespace {\n\n";
    for (size_t i = 0; i < files.size(); ++i) {
        out << "constexpr char DATA_" << i << "[] =";
        write_literal(out, files[i].compressed);
        out << ";\n\n";
    }
    if (files.empty()) {
        out << "constexpr AssetTable TABLE{};\n";
    } else {
        out << "constexpr AssetEntry ENTRIES[] = {\n";
        for (size_t i = 0; i < files.size(); ++i) {
            out << "    {";
            write_literal(out, files[i].path);
            out << ", std::string_view(DATA_" << i << ", " << files[i].compressed.size() << "), "
                << files[i].size << "},\n";
        }
        out << "};\nconstexpr AssetTable TABLE{std::span<const AssetEntry>(ENTRIES)};\n";
    }
    out << "\n}  // namespace\n\nconst AssetTable& embedded_asset_table() { return TABLE; }\n\n"
        << "}  // namespace quillet::app\n";

    const std::string text = out.str();
    std::string existing;
    if (read_file(argv[2], existing) && existing == text)
        return 0;
    std::ofstream target(argv[2], std::ios::binary | std::ios::trunc);
    target << text;
    if (!target.flush()) {
        std::fprintf(stderr, "asset_pack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
