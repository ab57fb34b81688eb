// Expat-backed parsing of WordprocessingML parts, and the element and attribute queries.
#include "word/word_xml.h"

#include <expat.h>

#include <algorithm>
#include <charconv>

namespace quillet::word {

namespace {

constexpr std::string_view WORD_TRANSITIONAL =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view WORD_STRICT = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr std::string_view RELATIONSHIPS_TRANSITIONAL =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view RELATIONSHIPS_STRICT =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";

// Expat joins a namespace URI and a local name with this character. A local name never holds it,
// so the last one in a joined name is the separator even if a URI holds one too.
constexpr char NAMESPACE_SEPARATOR = '|';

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

void split_name(const char* joined, Namespace& ns, std::string& local_name) {
    std::string_view name(joined);
    size_t separator = name.rfind(NAMESPACE_SEPARATOR);
    if (separator == std::string_view::npos) {
        ns = Namespace::None;
        local_name.assign(name);
        return;
    }
    ns = classify(name.substr(0, separator));
    local_name.assign(name.substr(separator + 1));
}

struct ParseState {
    XML_Parser parser = nullptr;
    XmlDocument* document = nullptr;
    XmlNode* current = nullptr;
    uint32_t ancestors = 1;  // of a child of `current`: the document node counts
    uint64_t nodes = 0;
    bool too_deep = false;
    std::string stop_reason;
    // The text node that adjacent character data and CDATA sections extend, or nullptr.
    XmlNode* open_text = nullptr;
};

void stop(ParseState& state, std::string reason) {
    if (state.stop_reason.empty())
        state.stop_reason = std::move(reason);
    XML_StopParser(state.parser, XML_FALSE);
}

// Counts one new node; false (and the parser stopped) past the limit.
bool count_node(ParseState& state) {
    if (++state.nodes > MAX_WORD_XML_NODES) {
        stop(state, "the part has more than 250,000 nodes");
        return false;
    }
    if (state.ancestors >= MAX_WORD_XML_ANCESTORS)
        state.too_deep = true;
    return true;
}

void XMLCALL on_start_element(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& state = *static_cast<ParseState*>(data);
    state.open_text = nullptr;
    if (!count_node(state))
        return;
    XmlNode& node = state.document->add_child(*state.current, NodeKind::Element);
    split_name(name, node.ns, node.local_name);
    for (const XML_Char** attribute = attributes; *attribute != nullptr; attribute += 2) {
        XmlAttribute& added = node.attributes.emplace_back();
        split_name(attribute[0], added.ns, added.local_name);
        added.value = attribute[1];
    }
    state.current = &node;
    ++state.ancestors;
}

void XMLCALL on_end_element(void* data, const XML_Char*) {
    auto& state = *static_cast<ParseState*>(data);
    state.open_text = nullptr;
    state.current = const_cast<XmlNode*>(state.current->parent);
    --state.ancestors;
}

void XMLCALL on_characters(void* data, const XML_Char* text, int length) {
    auto& state = *static_cast<ParseState*>(data);
    if (state.open_text == nullptr) {
        if (!count_node(state))
            return;
        state.open_text = &state.document->add_child(*state.current, NodeKind::Text);
    }
    state.open_text->text.append(text, static_cast<size_t>(length));
}

void XMLCALL on_comment(void* data, const XML_Char* text) {
    auto& state = *static_cast<ParseState*>(data);
    state.open_text = nullptr;
    if (!count_node(state))
        return;
    state.document->add_child(*state.current, NodeKind::Comment).text = text;
}

void XMLCALL on_processing_instruction(void* data, const XML_Char* target, const XML_Char*) {
    auto& state = *static_cast<ParseState*>(data);
    state.open_text = nullptr;
    if (!count_node(state))
        return;
    state.document->add_child(*state.current, NodeKind::ProcessingInstruction).local_name = target;
}

// Any document type declaration ends the parse before an entity can be declared or expanded.
void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    stop(*static_cast<ParseState*>(data), "document type declarations are not allowed");
}

void XMLCALL on_entity_declaration(void* data, const XML_Char*, int, const XML_Char*, int,
                                   const XML_Char*, const XML_Char*, const XML_Char*,
                                   const XML_Char*) {
    stop(*static_cast<ParseState*>(data), "entity declarations are not allowed");
}

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

const std::string* find_attribute(const XmlNode& node, Namespace ns, std::string_view name) {
    for (const XmlAttribute& attribute : node.attributes)
        if (attribute.ns == ns && attribute.local_name == name)
            return &attribute.value;
    return nullptr;
}

}  // namespace

XmlDocument::XmlDocument() {
    m_chunk_capacity = 64;
    m_chunks.push_back(std::make_unique<XmlNode[]>(m_chunk_capacity));
    m_chunk_used = 1;
    m_document = &m_chunks.back()[0];
    m_document->kind = NodeKind::Document;
}

const XmlNode* XmlDocument::root() const {
    for (const XmlNode* child = m_document->first_child; child; child = child->next_sibling)
        if (child->is_element())
            return child;
    return nullptr;
}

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

Result<XmlDocument> parse_word_part(std::string_view text) {
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(
        XML_ParserCreateNS("UTF-8", NAMESPACE_SEPARATOR));
    if (!parser)
        return fail("Word XML could not be parsed completely: out of memory");
    XmlDocument document;
    ParseState state;
    state.parser = parser.get();
    state.document = &document;
    state.current = &document.document_node();
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), on_start_element, on_end_element);
    XML_SetCharacterDataHandler(parser.get(), on_characters);
    XML_SetCommentHandler(parser.get(), on_comment);
    XML_SetProcessingInstructionHandler(parser.get(), on_processing_instruction);
    XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);
    XML_SetEntityDeclHandler(parser.get(), on_entity_declaration);

    // Expat takes an int length; parts are at most 32 MiB, so one call always suffices, but a
    // longer text is fed in pieces rather than cut.
    constexpr size_t PIECE = 1 << 30;
    XML_Status status = XML_STATUS_OK;
    size_t offset = 0;
    do {
        size_t length = std::min(PIECE, text.size() - offset);
        bool last = offset + length == text.size();
        status = XML_Parse(parser.get(), text.data() + offset, static_cast<int>(length),
                           last ? XML_TRUE : XML_FALSE);
        offset += length;
    } while (status == XML_STATUS_OK && offset < text.size());
    if (!state.stop_reason.empty())
        return fail("Word XML could not be parsed completely: " + state.stop_reason);
    if (status != XML_STATUS_OK) {
        XML_Error code = XML_GetErrorCode(parser.get());
        return fail(
            "Word XML could not be parsed completely: " + std::string(XML_ErrorString(code)) +
            " at line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + " column " +
            std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1));
    }
    if (document.root() == nullptr)
        return fail("Word XML could not be parsed completely: no root element");
    if (state.too_deep)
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

std::optional<std::string> word_attribute(const XmlNode& node, std::string_view name) {
    const XmlNode* child = find_word_child(node, name);
    if (child == nullptr)
        return std::nullopt;
    const std::string* value = word_attribute_value(*child, "val");
    if (value == nullptr)
        return std::nullopt;
    return *value;
}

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
    if (!num_id || *num_id == "0")
        return std::nullopt;
    std::optional<std::string> level = word_attribute(*numbering, "ilvl");
    uint64_t parsed = level ? parse_unsigned_decimal(*level).value_or(0) : 0;
    return NumberingReference{std::move(*num_id), parsed};
}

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
