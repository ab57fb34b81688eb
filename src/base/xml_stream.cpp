// Expat set up for streaming: namespace mode, declarations refused, failures kept as text.
#include "base/xml_stream.h"

#include <expat.h>

#include <algorithm>

namespace quillet {

namespace {

// Expat's C callbacks are turned into calls on the caller's handler while feed pushes the document
// through piece by piece. Every callback receives the State as its user data and reaches the
// handler through it. A stop, whether asked for by the caller or caused by a refused declaration,
// only records a reason and halts Expat; feed then turns that reason, or Expat's own error, into a
// lasting failure. Expat joins a namespace URI and a local name with this separator, and
// split_xml_name takes them apart again.
constexpr char NAMESPACE_SEPARATOR = '|';

}  // namespace

struct XmlStream::State {
    XML_Parser parser = nullptr;
    XmlStreamHandler* handler = nullptr;
    // Set by stop_with during parsing; feed copies it to failure once XML_Parse returns.
    std::string stop_reason;
    // Once non-empty, the stream is finished and feed keeps returning this text.
    std::string failure;
};

namespace {

void XMLCALL on_start_element(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& state = *static_cast<XmlStream::State*>(data);
    state.handler->on_start(split_xml_name(name), attributes);
}

void XMLCALL on_end_element(void* data, const XML_Char* name) {
    auto& state = *static_cast<XmlStream::State*>(data);
    state.handler->on_end(split_xml_name(name));
}

// The text is not null-terminated, so the length must be used, and one run of text may arrive in
// several calls.
void XMLCALL on_characters(void* data, const XML_Char* text, int length) {
    auto& state = *static_cast<XmlStream::State*>(data);
    state.handler->on_text(std::string_view(text, static_cast<size_t>(length)));
}

void XMLCALL on_comment(void* data, const XML_Char* text) {
    static_cast<XmlStream::State*>(data)->handler->on_comment(text);
}

void XMLCALL on_processing_instruction(void* data, const XML_Char* target, const XML_Char*) {
    static_cast<XmlStream::State*>(data)->handler->on_processing_instruction(target);
}

void stop_with(XmlStream::State& state, std::string reason) {
    // The first reason wins, so a later stop cannot hide the original cause.
    if (state.stop_reason.empty())
        state.stop_reason = std::move(reason);
    // XML_FALSE makes the stop final rather than a pause that could be resumed.
    XML_StopParser(state.parser, XML_FALSE);
}

void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    stop_with(*static_cast<XmlStream::State*>(data), "document type declarations are not allowed");
}

void XMLCALL on_entity_declaration(void* data, const XML_Char*, int, const XML_Char*, int,
                                   const XML_Char*, const XML_Char*, const XML_Char*,
                                   const XML_Char*) {
    stop_with(*static_cast<XmlStream::State*>(data), "entity declarations are not allowed");
}

}  // namespace

XmlName split_xml_name(const char* joined) {
    std::string_view name(joined);
    // Searched from the right because a URI may contain the separator but a local name cannot:
    // "urn:a|b|item" gives "urn:a|b" and "item". Both views point into the caller's string.
    size_t separator = name.rfind(NAMESPACE_SEPARATOR);
    if (separator == std::string_view::npos)
        return {{}, name};
    return {name.substr(0, separator), name.substr(separator + 1)};
}

// The array alternates names and values up to a null. An attribute without a prefix has an empty
// URI even under a default namespace, so it matches only if uris contains "".
const char* find_xml_attribute(const char** attributes, std::string_view local,
                               std::initializer_list<std::string_view> uris) {
    for (const char** attribute = attributes; *attribute != nullptr; attribute += 2) {
        XmlName name = split_xml_name(attribute[0]);
        if (name.local == local && std::ranges::find(uris, name.uri) != uris.end())
            return attribute[1];
    }
    return nullptr;
}

XmlStream::XmlStream(XmlStreamHandler& handler) : m_state(std::make_unique<State>()) {
    m_state->handler = &handler;
    // Naming the encoding here overrides whatever the document itself declares.
    m_state->parser = XML_ParserCreateNS("UTF-8", NAMESPACE_SEPARATOR);
    if (m_state->parser == nullptr) {
        m_state->failure = "out of memory";
        return;
    }
    XML_SetUserData(m_state->parser, m_state.get());
    XML_SetElementHandler(m_state->parser, on_start_element, on_end_element);
    XML_SetCharacterDataHandler(m_state->parser, on_characters);
    XML_SetCommentHandler(m_state->parser, on_comment);
    XML_SetProcessingInstructionHandler(m_state->parser, on_processing_instruction);
    XML_SetStartDoctypeDeclHandler(m_state->parser, on_doctype);
    XML_SetEntityDeclHandler(m_state->parser, on_entity_declaration);
}

XmlStream::~XmlStream() {
    if (m_state->parser != nullptr)
        XML_ParserFree(m_state->parser);
}

void XmlStream::stop(std::string reason) {
    stop_with(*m_state, std::move(reason));
}

Result<void> XmlStream::feed(std::string_view piece, bool last) {
    State& state = *m_state;
    // Also catches a parser that could not be created, so XML_Parse never gets a null one.
    if (!state.failure.empty())
        return fail(state.failure);
    // Expat takes an int length; a longer piece goes in parts rather than being cut.
    constexpr size_t PART = 1 << 30;
    size_t offset = 0;
    // The body runs at least once, so an empty last piece still tells Expat that the document
    // ends.
    do {
        size_t length = std::min(PART, piece.size() - offset);
        // Only the part reaching the end of the last piece is final: 2.5 GiB goes as 1, 1 and 0.5
        // GiB, and just the third is marked.
        bool final_part = last && offset + length == piece.size();
        XML_Status status = XML_Parse(state.parser, piece.data() + offset, static_cast<int>(length),
                                      final_part ? XML_TRUE : XML_FALSE);
        offset += length;
        // Checked before the status, since a stop also makes XML_Parse fail, with a generic
        // "aborted" error.
        if (!state.stop_reason.empty()) {
            state.failure = state.stop_reason;
            return fail(state.failure);
        }
        if (status != XML_STATUS_OK) {
            // Expat counts lines from one but columns from zero, hence the added 1.
            state.failure = std::string(XML_ErrorString(XML_GetErrorCode(state.parser))) +
                            " at line " + std::to_string(XML_GetCurrentLineNumber(state.parser)) +
                            " column " +
                            std::to_string(XML_GetCurrentColumnNumber(state.parser) + 1);
            return fail(state.failure);
        }
    } while (offset < piece.size());
    return {};
}

}  // namespace quillet
