// Parsed WordprocessingML parts and the few queries the extraction makes of them. A part is
// parsed with Expat into a read-only tree; document type declarations are refused before any
// entity can be declared, and the node count and nesting are bounded while parsing, so a hostile
// part costs bounded memory and every later recursive walk stays shallow.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quillet::word {

// Most nodes (elements, text nodes, comments, processing instructions) one part may hold.
inline constexpr uint64_t MAX_WORD_XML_NODES = 250'000;
// A node may have at most this many ancestors minus one, the document node included.
inline constexpr uint32_t MAX_WORD_XML_ANCESTORS = 128;

// The namespaces the extraction tells apart; every other URI is `Other`.
enum class Namespace : uint8_t {
    None,
    Other,
    WordTransitional,
    WordStrict,
    RelationshipsTransitional,
    RelationshipsStrict,
};

enum class NodeKind : uint8_t { Document, Element, Text, Comment, ProcessingInstruction };

struct XmlAttribute {
    Namespace ns = Namespace::None;
    std::string local_name;
    std::string value;
};

// One node of a parsed part. Children are linked in document order; the tree owns every node.
struct XmlNode {
    NodeKind kind = NodeKind::Element;
    Namespace ns = Namespace::None;
    std::string local_name;  // elements only
    std::string text;        // text nodes (character references resolved) and comments
    std::vector<XmlAttribute> attributes;
    const XmlNode* parent = nullptr;
    XmlNode* first_child = nullptr;
    XmlNode* last_child = nullptr;
    XmlNode* next_sibling = nullptr;

    bool is_element() const { return kind == NodeKind::Element; }
};

// A parsed part: the document node and the storage of all nodes below it. Move-only.
class XmlDocument {
public:
    XmlDocument();
    XmlDocument(XmlDocument&&) noexcept = default;
    XmlDocument& operator=(XmlDocument&&) noexcept = default;

    const XmlNode& document() const { return *m_document; }
    // The first element child of the document node; every parsed part has one.
    const XmlNode* root() const;

    // Used by the parser only.
    XmlNode& add_child(XmlNode& parent, NodeKind kind);
    XmlNode& document_node() { return *m_document; }

private:
    // Nodes live in chunks that double in size (64 up to 4,096 nodes), so small parts stay small
    // and large ones cost one allocation per few thousand nodes; addresses never move.
    std::vector<std::unique_ptr<XmlNode[]>> m_chunks;
    size_t m_chunk_capacity = 0;
    size_t m_chunk_used = 0;
    XmlNode* m_document;
};

// Parses one part's UTF-8 text. Fails with "Word XML could not be parsed completely: " + the
// reader's description for malformed XML, a document type declaration, more than
// MAX_WORD_XML_NODES nodes or no root element; then with "Word XML exceeds the supported nesting
// depth." when a node has MAX_WORD_XML_ANCESTORS or more ancestors.
Result<XmlDocument> parse_word_part(std::string_view text);

// True when the node is an element named `name` in either form of the WordprocessingML namespace.
bool is_word_element(const XmlNode& node, std::string_view name);

// The first direct child for which is_word_element holds, or nullptr.
const XmlNode* find_word_child(const XmlNode& node, std::string_view name);

// The value of the node's WordprocessingML attribute `name`: the transitional form first, then
// the Strict form; attributes without a namespace never match.
const std::string* word_attribute_value(const XmlNode& node, std::string_view name);

// The relationships attribute `name` (officeDocument relationships, transitional then Strict).
const std::string* relationship_attribute_value(const XmlNode& node, std::string_view name);

// The first attribute with this local name in any namespace or none, or nullptr.
const std::string* any_attribute_value(const XmlNode& node, std::string_view local_name);

// The WordprocessingML `val` attribute of the first WordprocessingML child named `name`; none
// when the child or the attribute is missing.
std::optional<std::string> word_attribute(const XmlNode& node, std::string_view name);

// An unsigned decimal integer with an optional leading "+"; none for empty text, a sign alone,
// any other character or 64-bit overflow.
std::optional<uint64_t> parse_unsigned_decimal(std::string_view text);

// A paragraph's list reference: numbering id and level.
struct NumberingReference {
    std::string num_id;
    uint64_t level = 0;
    bool operator==(const NumberingReference&) const = default;
};

// The list reference of a paragraph properties element: none without a `numPr`, without a
// numId or with numId "0"; a missing or unreadable ilvl counts as level 0.
std::optional<NumberingReference> read_numbering_properties(const XmlNode& paragraph_properties);

// Puts a backslash before each of # * < > [ \ ] _ ` ~ and changes nothing else.
std::string escape_markdown(std::string_view text);
void append_escaped_markdown(std::string& out, std::string_view text);

}  // namespace quillet::word
