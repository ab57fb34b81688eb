// WordprocessingML parts parsed into trees over the shared XML stream, and the element and
// attribute queries.
#include "word/word_xml.h"

#include <algorithm>
#include <charconv>

#include "base/xml_stream.h"

namespace quillet::word {

namespace {

// Parses one WordprocessingML part into a tree of nodes and answers queries on it. Stream events
// drive TreeBuilder, which adds nodes to an XmlDocument that owns them in chunks, while counting
// nodes and nesting. Namespace addresses are reduced to a small enum as names are read, so later
// queries compare enum values and local names, and treat the transitional and strict forms of a
// vocabulary alike. The query results are mostly pointers into the tree and hold only as long as
// the document does. The remaining helpers read numbers and numbering references and escape text
// for Markdown.
constexpr std::string_view WORD_TRANSITIONAL =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view WORD_STRICT = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr std::string_view RELATIONSHIPS_TRANSITIONAL =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view RELATIONSHIPS_STRICT =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";

// The comparison is exact; an address that differs in even one character is classed as Other, and
// the Word queries then ignore the element.
Namespace classify(std::string_view uri) {
    if (uri == WORD_TRANSITIONAL)
        return Namespace::WordTransitional;
    if (uri == WORD_STRICT)
        return Namespace::WordStrict;
    if (uri == RELATIONSHIPS_TRANSITIONAL)
        return Namespace::RelationshipsTransitional;
    if (uri == RELATIONSHIPS_STRICT)
        return Namespace::RelationshipsStrict;
    return Namespace::Other;
}

// An attribute written without a prefix has no namespace in XML, even inside an element with a
// default one. It is stored as None, so word_attribute_value does not find it but
// any_attribute_value does.
void split_name(const char* joined, Namespace& ns, std::string& local_name) {
    XmlName name = split_xml_name(joined);
    ns = name.uri.empty() ? Namespace::None : classify(name.uri);
    local_name.assign(name.local);
}

// Builds the tree of one part while the stream parses it, counting nodes and nesting.
class TreeBuilder : public XmlStreamHandler {
public:
    explicit TreeBuilder(XmlDocument& document)
        : m_document(document), m_current(&document.document_node()) {}

    // Must be set before the first event, because count_node stops the parse through it. The
    // stream needs the handler when it is built, so the link is made afterwards.
    XmlStream* stream = nullptr;
    // Only recorded during the parse and reported by parse_word_part at the end, so malformed XML
    // takes precedence as the error.
    bool too_deep = false;

    void on_start(XmlName name, const char** attributes) override {
        m_open_text = nullptr;
        if (!count_node())
            return;
        XmlNode& node = m_document.add_child(*m_current, NodeKind::Element);
        node.ns = name.uri.empty() ? Namespace::None : classify(name.uri);
        node.local_name.assign(name.local);
        // The array is flat, name then value, and ends with a null pointer, hence the step of two.
        for (const char** attribute = attributes; *attribute != nullptr; attribute += 2) {
            XmlAttribute& added = node.attributes.emplace_back();
            split_name(attribute[0], added.ns, added.local_name);
            added.value = attribute[1];
        }
        m_current = &node;
        ++m_ancestors;
    }
    void on_end(XmlName) override {
        // Closing the text here makes text after a child element a new node: in a<b/>c, "a" and
        // "c" stay separate siblings on either side of the element.
        m_open_text = nullptr;
        m_current = const_cast<XmlNode*>(m_current->parent);
        --m_ancestors;
    }
    void on_text(std::string_view text) override {
        // The parser may deliver one run of characters in several pieces; they are joined into one
        // node and counted once. Any other event that adds or closes a node ends the run.
        if (m_open_text == nullptr) {
            if (!count_node())
                return;
            m_open_text = &m_document.add_child(*m_current, NodeKind::Text);
        }
        m_open_text->text.append(text);
    }
    void on_comment(std::string_view text) override {
        m_open_text = nullptr;
        if (!count_node())
            return;
        m_document.add_child(*m_current, NodeKind::Comment).text = text;
    }
    void on_processing_instruction(std::string_view target) override {
        m_open_text = nullptr;
        if (!count_node())
            return;
        m_document.add_child(*m_current, NodeKind::ProcessingInstruction).local_name = target;
    }

private:
    // Counts one new node; false (and the parse stopped) past the limit.
    bool count_node() {
        if (++m_nodes > MAX_WORD_XML_NODES) {
            stream->stop("the part has more than 250,000 nodes");
            return false;
        }
        // The check uses the depth of the node about to be added, so text and comments count
        // towards the nesting limit as well as elements.
        if (m_ancestors >= MAX_WORD_XML_ANCESTORS)
            too_deep = true;
        return true;
    }

    XmlDocument& m_document;
    XmlNode* m_current;
    uint32_t m_ancestors = 1;  // of a child of `m_current`: the document node counts
    uint64_t m_nodes = 0;
    // The text node that adjacent character data and CDATA sections extend, or nullptr.
    XmlNode* m_open_text = nullptr;
};

const std::string* find_attribute(const XmlNode& node, Namespace ns, std::string_view name) {
    for (const XmlAttribute& attribute : node.attributes)
        if (attribute.ns == ns && attribute.local_name == name)
            return &attribute.value;
    return nullptr;
}

}  // namespace

// The document node takes the first slot of the first chunk, leaving 63 of the 64 for content.
XmlDocument::XmlDocument() {
    m_chunk_capacity = 64;
    m_chunks.push_back(std::make_unique<XmlNode[]>(m_chunk_capacity));
    m_chunk_used = 1;
    m_document = &m_chunks.back()[0];
    m_document->kind = NodeKind::Document;
}

const XmlNode* XmlDocument::root() const {
    // Comments and processing instructions may stand before the root element, so the first child
    // is not necessarily the root.
    for (const XmlNode* child = m_document->first_child; child; child = child->next_sibling)
        if (child->is_element())
            return child;
    return nullptr;
}

// Full chunks are kept and a new one is started, because growing one in place would move nodes and
// break the parent and sibling pointers. Sizes double from 64 to 128 and so on up to 4096 nodes.
// The last_child link makes appending take constant time, however many siblings there are.
XmlNode& XmlDocument::add_child(XmlNode& parent, NodeKind kind) {
    if (m_chunk_used == m_chunk_capacity) {
        m_chunk_capacity = std::min<size_t>(m_chunk_capacity * 2, 4096);
        m_chunks.push_back(std::make_unique<XmlNode[]>(m_chunk_capacity));
        m_chunk_used = 0;
    }
    XmlNode& node = m_chunks.back()[m_chunk_used++];
    node.kind = kind;
    node.parent = &parent;
    if (parent.last_child != nullptr)
        parent.last_child->next_sibling = &node;
    else
        parent.first_child = &node;
    parent.last_child = &node;
    return node;
}

// Succeeds only for a complete part: the text is fed in one piece marked as final, and the partly
// built tree is discarded on any error.
Result<XmlDocument> parse_word_part(std::string_view text) {
    XmlDocument document;
    TreeBuilder builder(document);
    XmlStream stream(builder);
    builder.stream = &stream;
    if (auto parsed = stream.feed(text, true); !parsed)
        return fail("Word XML could not be parsed completely: " + parsed.error());
    if (document.root() == nullptr)
        return fail("Word XML could not be parsed completely: no root element");
    if (builder.too_deep)
        return fail("Word XML exceeds the supported nesting depth.");
    return document;
}

bool is_word_element(const XmlNode& node, std::string_view name) {
    return node.kind == NodeKind::Element &&
           (node.ns == Namespace::WordTransitional || node.ns == Namespace::WordStrict) &&
           node.local_name == name;
}

const XmlNode* find_word_child(const XmlNode& node, std::string_view name) {
    for (const XmlNode* child = node.first_child; child; child = child->next_sibling)
        if (is_word_element(*child, name))
            return child;
    return nullptr;
}

// Returns a pointer into the node, or nullptr when the attribute is absent. The transitional form
// wins if both are present.
const std::string* word_attribute_value(const XmlNode& node, std::string_view name) {
    if (const std::string* value = find_attribute(node, Namespace::WordTransitional, name))
        return value;
    return find_attribute(node, Namespace::WordStrict, name);
}

const std::string* relationship_attribute_value(const XmlNode& node, std::string_view name) {
    if (const std::string* value = find_attribute(node, Namespace::RelationshipsTransitional, name))
        return value;
    return find_attribute(node, Namespace::RelationshipsStrict, name);
}

const std::string* any_attribute_value(const XmlNode& node, std::string_view local_name) {
    for (const XmlAttribute& attribute : node.attributes)
        if (attribute.local_name == local_name)
            return &attribute.value;
    return nullptr;
}

// Despite its name this does not read an attribute of `node`: it finds the first Word child called
// `name` and copies that child's "val". A missing child and a child without "val" give the same
// empty result.
std::optional<std::string> word_attribute(const XmlNode& node, std::string_view name) {
    const XmlNode* child = find_word_child(node, name);
    if (child == nullptr)
        return std::nullopt;
    const std::string* value = word_attribute_value(*child, "val");
    if (value == nullptr)
        return std::nullopt;
    return *value;
}

// Accepts one optional plus and then digits only: "+7" and "007" give 7, while "-1", "3x", "++3",
// empty text and values beyond 64 bits give nothing.
std::optional<uint64_t> parse_unsigned_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<NumberingReference> read_numbering_properties(const XmlNode& paragraph_properties) {
    const XmlNode* numbering = find_word_child(paragraph_properties, "numPr");
    if (numbering == nullptr)
        return std::nullopt;
    std::optional<std::string> num_id = word_attribute(*numbering, "numId");
    // A numbering id of "0" is reported just like a paragraph without numbering properties.
    if (!num_id || *num_id == "0")
        return std::nullopt;
    std::optional<std::string> level = word_attribute(*numbering, "ilvl");
    // A missing or unreadable level falls back to 0, so a bad level does not lose the numbering
    // reference.
    uint64_t parsed = level ? parse_unsigned_decimal(*level).value_or(0) : 0;
    return NumberingReference{std::move(*num_id), parsed};
}

// Puts a backslash before each listed character, so a*b_c becomes a\*b\_c. Going byte by byte is
// fine for UTF-8, as the bytes of multi-byte characters never equal these ASCII ones. Text that is
// already escaped would be escaped again, so call it once per text.
void append_escaped_markdown(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '#':
            case '*':
            case '<':
            case '>':
            case '[':
            case '\\':
            case ']':
            case '_':
            case '`':
            case '~':
                out += '\\';
                break;
            default:
                break;
        }
        out += c;
    }
}

std::string escape_markdown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped_markdown(out, text);
    return out;
}

}  // namespace quillet::word
