// The basic URL parser of the URL standard without a base URL and without state overrides, run
// as its state machine over the bytes of valid UTF-8 input (every character that matters to the
// machine is ASCII; every byte of a non-ASCII character is percent-encoded in every set).
#include "base/url.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <memory>
#include <vector>

#include "base/text.h"

namespace quillet {

namespace {

// Turns URL text into normalised parts and writes those parts back as text. parse_url cleans the
// input and hands it to a Parser, whose run loop feeds one byte at a time to step. The steps
// collect bytes in m_buffer and move each finished component into m_url, except path segments,
// which wait in m_path until finish_path joins them. Hosts go through parse_host, which picks
// IPv6, opaque, domain or IPv4 handling and returns the serialised form. A refusal at any point
// makes the whole parse return nullopt, so no half-filled Url gets out.
constexpr char END = '\0';  // stands for the end of input; real NULs are percent-encoded first

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

char to_lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = to_lower(c);
    return out;
}

// Form: everything but ASCII letters, digits and "*-._" (a space is written as "+" before this
// set is asked).
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo, Form };

// Says whether a byte must be written as %XX in the given component. Except in Form, "%" is not in
// the sets, so escapes already present in the input pass through unchanged instead of turning
// "%41" into "%2541".
bool in_encode_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E)
        return true;
    std::string_view extra;
    switch (set) {
        case EncodeSet::C0Control:
            return false;
        // Form lists what stays rather than what is escaped, so it answers here and does not use
        // the shared lookup below.
        case EncodeSet::Form:
            return !is_ascii_alpha(static_cast<char>(c)) && !is_ascii_digit(static_cast<char>(c)) &&
                   std::string_view("*-._").find(static_cast<char>(c)) == std::string_view::npos;
        case EncodeSet::Fragment:
            extra = " \"<>`";
            break;
        case EncodeSet::Query:
            extra = " \"#<>";
            break;
        case EncodeSet::SpecialQuery:
            extra = " \"#<>'";
            break;
        case EncodeSet::Path:
            extra = " \"#<>?`{}";
            break;
        case EncodeSet::Userinfo:
            extra = " \"#<>?`{}/:;=@[\\]^|";
            break;
    }
    return extra.find(static_cast<char>(c)) != std::string_view::npos;
}

// Appends to out and never clears it, so callers can feed a component byte by byte. A two-byte
// character such as C3 A9 comes out as "%C3%A9", since each byte is judged alone.
void percent_encode_into(std::string& out, std::string_view text, EncodeSet set) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (in_encode_set(byte, set)) {
            out.push_back('%');
            out.push_back(HEX[byte >> 4]);
            out.push_back(HEX[byte & 0x0F]);
        } else {
            out.push_back(c);
        }
    }
}

bool is_forbidden_host_char(char c) {
    return c == '\0' || std::string_view("\t\n\r #/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

// Stricter than the opaque host check: this runs after percent-decoding, so a "%" still present is
// a literal one and the domain is refused.
bool is_forbidden_domain_char(char c) {
    auto byte = static_cast<unsigned char>(c);
    return is_forbidden_host_char(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

// One IPv4 part: decimal, octal with a leading 0, or hexadecimal with 0x. Values past 32 bits
// come back as they are so that the caller refuses them.
std::optional<uint64_t> ipv4_number(std::string_view part) {
    // An empty part is no number, which refuses "1..2"; a bare "0x" is different and counts as 0,
    // because its digits are stripped of the prefix after this check.
    if (part.empty())
        return std::nullopt;
    int base = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        base = 8;
        part.remove_prefix(1);
    }
    uint64_t value = 0;
    for (char c : part) {
        int digit = hex_digit_value(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Stopping at the first value past 32 bits also keeps the 64-bit arithmetic in range: the
        // largest value reached is 0xFFFFFFFF * 16 + 15.
        if (value > 0xFFFFFFFFull)
            return value;
    }
    return value;
}

// Returns at least one part, even for an empty host, so callers may use back() without a check.
// Neighbouring or trailing dots give empty parts: "a." becomes "a" and "".
std::vector<std::string_view> split_dots(std::string_view host) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t dot = host.find('.', start);
        parts.push_back(host.substr(start, dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

// Decides whether a host must be an IPv4 address. Once this is true, parse_host has no way back to
// treating the host as a name, so "a.1" is refused rather than kept as a domain. One trailing dot
// is ignored.
bool ends_in_number(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit))
        return true;
    return ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.size() > 1 && parts.back().empty())
        parts.pop_back();
    if (parts.size() > 4)
        return std::nullopt;
    std::vector<uint64_t> numbers;
    for (auto part : parts) {
        auto number = ipv4_number(part);
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    // The last number fills all the bytes that the earlier ones leave. With n numbers its limit is
    // 256 to the power 5 - n: "1.256" has two, so the last may go up to 2^24 - 1, and the result
    // is 1.0.1.0.
    uint64_t address = numbers.back();
    if (address >= (uint64_t{1} << (8 * (5 - numbers.size()))))
        return std::nullopt;
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// The IPv6 parser of the standard (which, unlike inet_pton, also fixes the serialised form).
std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view input) {
    std::array<uint16_t, 8> address{};
    size_t piece_index = 0;
    // Index of the first piece after the "::", or empty while none has been seen. A second "::" is
    // refused because the split of zeros between the two would be ambiguous.
    std::optional<size_t> compress;
    size_t pointer = 0;
    // Reading past the end gives END, so the lookaheads need no bounds checks. parse_host refuses
    // a NUL inside brackets beforehand, so END here can only mean the end.
    auto at = [&](size_t i) { return i < input.size() ? input[i] : END; };
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':')
            return std::nullopt;
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (at(pointer) != END) {
        // Guards every write to address below: input that goes on after eight pieces is refused
        // before the index can leave the array.
        if (piece_index == 8)
            return std::nullopt;
        if (at(pointer) == ':') {
            if (compress)
                return std::nullopt;
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        uint32_t value = 0;
        size_t length = 0;
        while (length < 4 && hex_digit_value(at(pointer)) >= 0) {
            value = value * 0x10 + static_cast<uint32_t>(hex_digit_value(at(pointer)));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0)
                return std::nullopt;
            // The digits just read as hexadecimal belong to a dotted IPv4 tail, so step back and
            // read them again as decimal. The tail takes two pieces, hence the limit of 6 on the
            // index.
            pointer -= length;
            if (piece_index > 6)
                return std::nullopt;
            size_t numbers_seen = 0;
            while (at(pointer) != END) {
                std::optional<uint32_t> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return std::nullopt;
                }
                if (!is_ascii_digit(at(pointer)))
                    return std::nullopt;
                while (is_ascii_digit(at(pointer))) {
                    uint32_t number = static_cast<uint32_t>(at(pointer) - '0');
                    // A second digit after a 0 is refused, so "01" is not accepted here, unlike
                    // the octal form in a plain IPv4 host. The 255 check on each digit keeps the
                    // number small.
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return std::nullopt;
                    ++pointer;
                }
                address[piece_index] =
                    static_cast<uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            // A single colon must be followed by another piece or a second colon, so "1:" fails
            // while "1::" goes on to the compression branch.
            if (at(pointer) == END)
                return std::nullopt;
        } else if (at(pointer) != END) {
            return std::nullopt;
        }
        address[piece_index] = static_cast<uint16_t>(value);
        ++piece_index;
    }
    // Moves the pieces read after "::" to the end of the array, last one first, leaving zeros in
    // the gap. For "::1", compress is 1 and piece_index is 2, so there is one swap: address[1] and
    // address[7] change places. Without "::" all eight pieces must have been given.
    if (compress) {
        size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

// Writes the address in brackets with lower-case digits and no leading zeros. The pieces 2001,
// db8, 0, 0, 1, 0, 0, 1 give "[2001:db8::1:0:0:1]": both zero runs have length two, and the strict
// comparison keeps the first.
std::string serialize_ipv6(const std::array<uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces is written as "::".
    size_t best_start = 8, best_length = 1;
    for (size_t i = 0; i < 8;) {
        size_t j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0)
            continue;
        ignore_zero = false;
        if (i == best_start) {
            // The piece before the run has already written its own colon, so one more completes
            // the "::"; at the very start both are needed.
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::string piece;
        uint16_t value = address[i];
        // The body runs at least once, so a zero piece outside the compressed run is written as
        // "0" and not as nothing.
        do {
            piece.insert(piece.begin(), HEX[value & 0xF]);
            value = static_cast<uint16_t>(value >> 4);
        } while (value != 0);
        out += piece;
        if (i != 7)
            out += ":";
    }
    return out + "]";
}

// Maps a Unicode domain to its lower-case ASCII (Punycode) form. The input must already be valid
// UTF-8 with its percent escapes decoded, as parse_host ensures.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UIDNA, void (*)(UIDNA*)> idna(
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII,
                        &status),
        uidna_close);
    if (U_FAILURE(status))
        return std::nullopt;
    std::string ascii(domain.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length =
        uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                               ascii.data(), static_cast<int32_t>(ascii.size()), &info, &status);
    // Browsers do not check hyphen placement or DNS lengths.
    uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                       UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_LABEL_TOO_LONG |
                       UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_EMPTY_LABEL;
    // ICU reports trouble in two places: status for failed calls, including a result too long for
    // the buffer, and info.errors for problems in the name itself. A name whose characters are all
    // mapped away gives length 0 and is refused too.
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0 || length <= 0)
        return std::nullopt;
    ascii.resize(static_cast<size_t>(length));
    return lower_ascii(ascii);
}

// Returns the host as it will be serialised, or nullopt to refuse the URL. is_opaque is set for
// non-special schemes: their hosts keep their case and are only percent-encoded, with no domain
// mapping and no IPv4 reading.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        // A lone "[" fails here because its last character is not "]", so the substr below has at
        // least two characters to strip.
        if (input.back() != ']' || input.find('\0') != std::string_view::npos)
            return std::nullopt;
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return std::nullopt;
        return serialize_ipv6(*address);
    }
    if (is_opaque) {
        if (std::any_of(input.begin(), input.end(), is_forbidden_host_char))
            return std::nullopt;
        std::string out;
        percent_encode_into(out, input, EncodeSet::C0Control);
        return out;
    }
    // Decoding comes before the forbidden character check, so an escaped delimiter cannot slip
    // into the name: "a%2Fb" becomes "a/b" and is refused.
    std::string domain = percent_decode(input, PlusSign::Literal);
    if (!is_valid_utf8(domain))
        return std::nullopt;
    auto ascii = domain_to_ascii(domain);
    if (!ascii || std::any_of(ascii->begin(), ascii->end(), is_forbidden_domain_char))
        return std::nullopt;
    if (ends_in_number(*ascii))
        return parse_ipv4(*ascii);
    return ascii;
}

// The path buffer keeps escapes as written, so the encoded spelling of a dot has to be recognised
// in either case here and in is_double_dot.
bool is_single_dot(std::string_view segment) {
    return segment == "." || lower_ascii(segment) == "%2e";
}

bool is_double_dot(std::string_view segment) {
    std::string lowered = lower_ascii(segment);
    return lowered == ".." || lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e";
}

bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
    return is_windows_drive_letter(text) && text[1] == ':';
}

enum class State {
    SchemeStart,
    Scheme,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    PathOrAuthority,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// Holds the state of one parse. run moves the result out, so a Parser serves for a single call.
class Parser {
public:
    explicit Parser(std::string input) : m_input(std::move(input)) {}

    std::optional<Url> run() {
        // As the standard's machine: a step may move the pointer back, even from the end.
        for (m_pointer = 0;; ++m_pointer) {
            bool at_end = m_pointer >= size();
            char c = at_end ? END : m_input[static_cast<size_t>(m_pointer)];
            if (!step(c, at_end))
                return std::nullopt;
            if (m_pointer >= size())
                break;
        }
        finish_path();
        return std::move(m_url);
    }

private:
    bool special() const { return is_special_scheme(m_url.scheme); }

    std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(m_input.size()); }

    // True for "/", and for "\" in special URLs.
    bool is_slash(char c, bool at_end) const {
        return !at_end && (c == '/' || (c == '\\' && special()));
    }

    bool ends_component(char c, bool at_end) const {
        return at_end || is_slash(c, at_end) || c == '?' || c == '#';
    }

    // The bytes after the current one, for lookahead. The bounds check matters because substr
    // throws when its start lies past the end.
    std::string_view remaining() const {
        return m_pointer + 1 <= size()
                   ? std::string_view(m_input).substr(static_cast<size_t>(m_pointer + 1))
                   : std::string_view();
    }

    void shorten_path() {
        if (m_url.scheme == "file" && m_path.size() == 1 &&
            is_normalized_windows_drive_letter(m_path[0])) {
            return;
        }
        if (!m_path.empty())
            m_path.pop_back();
    }

    // Each segment gets a leading slash, so an empty last segment yields a trailing one: "a" and
    // "" give "/a/". An opaque path was written straight into m_url.path and must not be cleared.
    void finish_path() {
        if (m_url.has_opaque_path)
            return;
        m_url.path.clear();
        for (const auto& segment : m_path)
            m_url.path += "/" + segment;
    }

    // Handles one position in the current state; false refuses the whole URL. at_end is passed
    // beside c because c alone cannot tell the end from a NUL byte.
    bool step(char c, bool at_end);

    std::string m_input;
    std::ptrdiff_t m_pointer = 0;
    State m_state = State::SchemeStart;
    // Bytes of the component being read: raw in most states, already percent-encoded in Path. It
    // must be empty when a new component starts, with one exception in FileHost.
    std::string m_buffer;
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    bool m_password_token_seen = false;
    std::vector<std::string> m_path;
    Url m_url;
};

bool Parser::step(char c, bool at_end) {
    switch (m_state) {
        case State::SchemeStart:
            if (at_end || !is_ascii_alpha(c))
                return false;
            m_buffer.push_back(to_lower(c));
            m_state = State::Scheme;
            return true;
        case State::Scheme:
            if (!at_end &&
                (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) {
                m_buffer.push_back(to_lower(c));
                return true;
            }
            // Text such as "example:80" passes as scheme "example" with the opaque path "80",
            // while text with no colon after its leading scheme characters is refused.
            if (at_end || c != ':')
                return false;  // no scheme, and there is no base to resolve against
            m_url.scheme = std::move(m_buffer);
            // A moved-from string has an unspecified value, so it is cleared before the next state
            // appends to it.
            m_buffer.clear();
            if (m_url.scheme == "file") {
                m_state = State::File;
            } else if (special()) {
                m_state = State::SpecialAuthoritySlashes;
            } else if (remaining().starts_with('/')) {
                m_state = State::PathOrAuthority;
                // Skips the first slash, so PathOrAuthority looks at the character after it: a
                // second slash starts an authority, anything else is the first character of the
                // path.
                ++m_pointer;
            } else {
                m_url.has_opaque_path = true;
                m_state = State::OpaquePath;
            }
            return true;
        case State::SpecialAuthoritySlashes:
            m_state = State::SpecialAuthorityIgnoreSlashes;
            if (c == '/' && remaining().starts_with('/'))
                ++m_pointer;
            else
                --m_pointer;
            return true;
        case State::SpecialAuthorityIgnoreSlashes:
            if (at_end || (c != '/' && c != '\\')) {
                m_state = State::Authority;
                --m_pointer;
            }
            return true;
        case State::PathOrAuthority:
            if (!at_end && c == '/') {
                m_state = State::Authority;
            } else {
                m_state = State::Path;
                --m_pointer;
            }
            return true;
        case State::Authority:
            if (!at_end && c == '@') {
                // Only the last "@" ends the credentials, so an earlier one turns out to be part
                // of them. In "a@b@host" the second round encodes "%40b" and the username becomes
                // "a%40b".
                if (m_at_sign_seen)
                    m_buffer.insert(0, "%40");
                m_at_sign_seen = true;
                for (char b : m_buffer) {
                    // The first colon separates username from password. The flag outlives this
                    // loop, so later colons, and text after a further "@", go to the password.
                    if (b == ':' && !m_password_token_seen) {
                        m_password_token_seen = true;
                        continue;
                    }
                    std::string& target = m_password_token_seen ? m_url.password : m_url.username;
                    percent_encode_into(target, std::string_view(&b, 1), EncodeSet::Userinfo);
                }
                m_buffer.clear();
            } else if (at_end || is_slash(c, at_end) || c == '?' || c == '#') {
                // Credentials with nothing after the "@" have no host to belong to.
                if (m_at_sign_seen && m_buffer.empty())
                    return false;
                // What was collected since the last "@" is the host and port, so go back to its
                // first byte; the extra 1 offsets the loop's increment. With "ab" before a slash
                // at index 9 the pointer becomes 6, and Host starts at 7.
                m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
                m_buffer.clear();
                m_state = State::Host;
            } else {
                m_buffer.push_back(c);
            }
            return true;
        case State::Host:
            // Colons inside brackets belong to an IPv6 address; only one outside them starts the
            // port.
            if (!at_end && c == ':' && !m_inside_brackets) {
                if (m_buffer.empty())
                    return false;
                m_url.host = parse_host(m_buffer, !special());
                if (!m_url.host)
                    return false;
                m_buffer.clear();
                m_state = State::Port;
            } else if (ends_component(c, at_end)) {
                --m_pointer;
                if (special() && m_buffer.empty())
                    return false;
                m_url.host = parse_host(m_buffer, !special());
                if (!m_url.host)
                    return false;
                m_buffer.clear();
                m_state = State::PathStart;
            } else {
                if (c == '[')
                    m_inside_brackets = true;
                if (c == ']')
                    m_inside_brackets = false;
                m_buffer.push_back(c);
            }
            return true;
        case State::Port:
            if (!at_end && is_ascii_digit(c)) {
                m_buffer.push_back(c);
                return true;
            }
            if (!ends_component(c, at_end))
                return false;
            if (!m_buffer.empty()) {
                // Leading zeros are dropped before the length check, so "00080" is port 80.
                // Refusing more than five digits first keeps std::stoul from throwing on a huge
                // number.
                size_t first = m_buffer.find_first_not_of('0');
                std::string digits = first == std::string::npos ? "0" : m_buffer.substr(first);
                if (digits.size() > 5 || std::stoul(digits) > 65535)
                    return false;
                auto port = static_cast<uint16_t>(std::stoul(digits));
                if (default_port(m_url.scheme) != port)
                    m_url.port = port;
                m_buffer.clear();
            }
            m_state = State::PathStart;
            --m_pointer;
            return true;
        case State::File:
            m_url.host = "";
            if (!at_end && (c == '/' || c == '\\')) {
                m_state = State::FileSlash;
            } else {
                m_state = State::Path;
                --m_pointer;
            }
            return true;
        case State::FileSlash:
            if (!at_end && (c == '/' || c == '\\')) {
                m_state = State::FileHost;
            } else {
                m_state = State::Path;
                --m_pointer;
            }
            return true;
        case State::FileHost:
            if (at_end || c == '/' || c == '\\' || c == '?' || c == '#') {
                --m_pointer;
                if (is_windows_drive_letter(m_buffer)) {
                    m_state = State::Path;
                } else if (m_buffer.empty()) {
                    m_url.host = "";
                    m_state = State::PathStart;
                } else {
                    auto host = parse_host(m_buffer, false);
                    if (!host)
                        return false;
                    // For file URLs "localhost" means the same as no host name, so both forms end
                    // up with an empty host.
                    m_url.host = *host == "localhost" ? "" : *host;
                    m_buffer.clear();
                    m_state = State::PathStart;
                }
            } else {
                m_buffer.push_back(c);
            }
            return true;
        case State::PathStart:
            if (special()) {
                m_state = State::Path;
                if (at_end || (c != '/' && c != '\\'))
                    --m_pointer;
            } else if (!at_end && c == '?') {
                m_url.query = "";
                m_state = State::Query;
            } else if (!at_end && c == '#') {
                m_url.fragment = "";
                m_state = State::Fragment;
            } else if (!at_end) {
                m_state = State::Path;
                if (c != '/')
                    --m_pointer;
            }
            return true;
        case State::Path:
            if (ends_component(c, at_end)) {
                bool slash = is_slash(c, at_end);
                if (is_double_dot(m_buffer)) {
                    shorten_path();
                    // A dot segment that ends the path leaves an empty segment behind, so the
                    // trailing slash survives: "/a/b/.." becomes "/a/", while "/a/../b" needs no
                    // such segment and becomes "/b".
                    if (!slash)
                        m_path.emplace_back();
                } else if (is_single_dot(m_buffer)) {
                    if (!slash)
                        m_path.emplace_back();
                } else {
                    // Only the first segment of a file path can be a drive letter; "C|" is
                    // rewritten to "C:" so that shorten_path recognises it later.
                    if (m_url.scheme == "file" && m_path.empty() &&
                        is_windows_drive_letter(m_buffer))
                        m_buffer[1] = ':';
                    m_path.push_back(m_buffer);
                }
                m_buffer.clear();
                if (!at_end && c == '?') {
                    m_url.query = "";
                    m_state = State::Query;
                } else if (!at_end && c == '#') {
                    m_url.fragment = "";
                    m_state = State::Fragment;
                }
            } else {
                percent_encode_into(m_buffer, std::string_view(&c, 1), EncodeSet::Path);
            }
            return true;
        case State::OpaquePath:
            if (!at_end && c == '?') {
                m_url.query = "";
                m_state = State::Query;
            } else if (!at_end && c == '#') {
                m_url.fragment = "";
                m_state = State::Fragment;
            } else if (!at_end) {
                percent_encode_into(m_url.path, std::string_view(&c, 1), EncodeSet::C0Control);
            }
            return true;
        case State::Query:
            if (at_end || c == '#') {
                // The query is kept raw until its end and encoded in one go. Special URLs also
                // escape the apostrophe, so 'a' becomes "%27a%27" there and stays as it is
                // elsewhere.
                percent_encode_into(*m_url.query, m_buffer,
                                    special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
                m_buffer.clear();
                if (!at_end) {
                    m_url.fragment = "";
                    m_state = State::Fragment;
                }
            } else {
                m_buffer.push_back(c);
            }
            return true;
        case State::Fragment:
            if (!at_end)
                percent_encode_into(*m_url.fragment, std::string_view(&c, 1), EncodeSet::Fragment);
            return true;
    }
    return false;
}

}  // namespace

// Compares exactly, so the scheme must already be in lower case, as the Scheme state leaves it.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
           scheme == "ws" || scheme == "wss";
}

std::optional<uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

std::string Url::host_and_port() const {
    if (!host)
        return "";
    return port ? *host + ":" + std::to_string(*port) : *host;
}

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty())
                out += ":" + password;
            out += "@";
        }
        out += host_and_port();
    } else if (!has_opaque_path && path.starts_with("//")) {
        // Keeps "/.//x" from reading back as an authority.
        out += "/.";
    }
    out += path;
    if (query)
        out += "?" + *query;
    if (fragment)
        out += "#" + *fragment;
    return out;
}

// Returns nullopt for malformed UTF-8 or anything the state machine refuses.
std::optional<Url> parse_url(std::string_view input) {
    if (!is_valid_utf8(input))
        return std::nullopt;
    // The unsigned cast matters where char is signed: bytes of non-ASCII characters would be
    // negative and get trimmed as if they were controls.
    auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!input.empty() && is_c0_or_space(input.front()))
        input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back()))
        input.remove_suffix(1);
    std::string cleaned;
    cleaned.reserve(input.size());
    for (char c : input) {
        // Tabs and line breaks are dropped anywhere in the text, even inside the scheme or host,
        // so a URL wrapped over two lines is joined again before parsing.
        if (c != '\t' && c != '\n' && c != '\r')
            cleaned.push_back(c);
    }
    return Parser(std::move(cleaned)).run();
}

// Encodes one name or value, not a whole form: "a b&c" becomes "a+b%26c". A literal "+" becomes
// "%2B", so it cannot be mistaken for a space when decoded.
std::string form_urlencode(std::string_view bytes) {
    std::string encoded;
    for (char c : bytes) {
        if (c == ' ')
            encoded.push_back('+');
        else
            percent_encode_into(encoded, std::string_view(&c, 1), EncodeSet::Form);
    }
    return encoded;
}

}  // namespace quillet
