// Streaming XML over Expat for package parts that come from outside the program. Text is fed in
// pieces and handed to a handler as it is parsed, so a part never has to be held whole. A document
// type declaration or an entity declaration stops the parse before any entity can be declared or
// expanded.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillet {

// A name as Expat reports it in namespace mode: the namespace URI (empty for none) and the local
// name.
struct XmlName {
    std::string_view uri;
    std::string_view local;
};

// Splits Expat's joined "uri|local" form. A local name never holds the separator, so the last one
// in a joined name is the separator even if a URI holds one too.
XmlName split_xml_name(const char* joined);

// The attribute value whose local name is `local` and whose URI is one of `uris` (an empty URI
// means no namespace), or nullptr. `attributes` is Expat's null-terminated name/value list.
const char* find_xml_attribute(const char** attributes, std::string_view local,
                               std::initializer_list<std::string_view> uris);

class XmlStreamHandler {
public:
    virtual ~XmlStreamHandler() = default;
    virtual void on_start(XmlName name, const char** attributes) = 0;
    virtual void on_end(XmlName name) = 0;
    // Character data, possibly in several pieces for one text node.
    virtual void on_text(std::string_view text) = 0;
    virtual void on_comment(std::string_view /*text*/) {}
    virtual void on_processing_instruction(std::string_view /*target*/) {}
};

// One parse of one part. Not thread-safe; the handler must outlive the stream.
class XmlStream {
public:
    explicit XmlStream(XmlStreamHandler& handler);
    ~XmlStream();
    XmlStream(const XmlStream&) = delete;
    XmlStream& operator=(const XmlStream&) = delete;

    // Parses the next piece; `last` ends the document. Fails with the reason given to stop(), with
    // "document type declarations are not allowed", or with Expat's description followed by
    // " at line L column C". After a failure every later call fails the same way.
    Result<void> feed(std::string_view piece, bool last);

    // Called from a handler: ends the parse; the current or next feed fails with `reason`.
    void stop(std::string reason);

    // The parser's state, reached by Expat's callbacks.
    struct State;

private:
    std::unique_ptr<State> m_state;
};

}  // namespace quillet
