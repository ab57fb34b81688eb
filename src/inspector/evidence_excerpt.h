// The excerpts that represent one project file in the evidence sent to a model: a text compacted
// to a byte limit (its first lines, then its headings, then the rest), a source file reduced to
// its signature lines, and a JSON manifest reduced to its name, version and the names of its
// dependency and script lists. Every excerpt stays within its limit and no line passes 240 bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

inline constexpr size_t EXCERPT_LINE_MAX_BYTES = 240;

// Whether compaction keeps only the signature lines of a source file.
enum class SourceMode { Off, On };

// The signature form of one trimmed line: a line beginning with "import ", "use " or "#include "
// whole; a line beginning with "export ", "pub ", "fn ", "def ", "class ", "interface ",
// "namespace ", "type ", "func ", "package " or "function " cut before its first "=", ";" or "{"
// with trailing white space removed; nothing for any other line. Prefixes are case-sensitive.
// Any thread.
std::optional<std::string> signature_line(std::string_view line);

// Fits `text` into `limit` bytes. With source mode off, a text of at most `limit` bytes comes
// back trimmed. Otherwise its lines (split at "\n", one "\r" removed, trimmed, empty ones dropped)
// are chosen: in source mode the signature lines in file order, else the first 6 lines, then
// every line beginning with "#", then every line after the sixth. Each chosen line not used
// before is appended, cut to min(room - 1, 240) bytes at a character boundary, with "\n", until
// less than 16 bytes of room remain; trailing white space is then removed. Any thread.
std::string compact_excerpt(std::string_view text, size_t limit, SourceMode mode);

// True for the JSON manifests that are summarised instead of excerpted: "deno.json",
// "package.json", "composer.json" and the web-view shell's configuration, given a lower-case
// name.
bool is_json_manifest_name(std::string_view lower_name);

// The summary of a JSON manifest, compacted to `limit`: "name", "productName", "version" and
// "type" as "key: value" when a top-level string of at most 120 bytes without a line break; then
// for each of "dependencies", "devDependencies", "peerDependencies", "require", "imports",
// "scripts" and "tasks" that is an object, "key (n entries): " and the first 24 member names in
// byte order, less those over 80 bytes or holding sensitive text. Nothing when the text does
// not parse as JSON. Any thread.
std::optional<std::string> summarize_json_manifest(std::string_view text, size_t limit);

}  // namespace quillet
