// The package scan of visual parsing. See word_package_scan.h.
#include "word/word_package_scan.h"

#include <re2/re2.h>

#include <vector>

#include "base/hash.h"
#include "base/office_archive.h"
#include "base/text.h"

namespace quillet::word {

namespace {

// Visits every node below (and including) `node` in document order without recursion.
template <typename Visit>
void walk_nodes(const XmlNode& root, Visit&& visit) {
    // The explicit stack keeps deep nesting off the call stack. It holds plain pointers into the
    // tree, so a visitor must not change the tree during the walk.
    std::vector<const XmlNode*> stack{&root};
    while (!stack.empty()) {
        const XmlNode* node = stack.back();
        stack.pop_back();
        visit(*node);
        std::vector<const XmlNode*> children;
        for (const XmlNode* child = node->first_child; child != nullptr;
             child = child->next_sibling)
            children.push_back(child);
        // Pushing the last child first leaves the first child on top, so its whole subtree is
        // visited before its next sibling; that is what makes this document order.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }
}

bool has_external_non_hyperlink(const XmlDocument& document) {
    bool refused = false;
    walk_nodes(document.document(), [&](const XmlNode& node) {
        // The walk has no early exit, so after a refusal the remaining nodes are merely passed
        // over.
        if (refused || !node.is_element())
            return;
        const std::string* mode = nullptr;
        for (const XmlAttribute& attribute : node.attributes) {
            if (attribute.local_name == "TargetMode") {
                mode = &attribute.value;
                break;
            }
        }
        // A relationship without TargetMode counts as internal, which is the packaging standard's
        // default.
        if (mode == nullptr || *mode != "External")
            return;
        const std::string* type = nullptr;
        for (const XmlAttribute& attribute : node.attributes) {
            if (attribute.local_name == "Type") {
                type = &attribute.value;
                break;
            }
        }
        // The suffix test accepts whatever precedes "/hyperlink", because the relationship type is
        // a full URI. A missing Type is refused as well, since nothing then shows that the target
        // is only a hyperlink.
        if (type == nullptr || type->size() < 10 || !type->ends_with("/hyperlink"))
            refused = true;
    });
    return refused;
}

bool has_external_field(const XmlDocument& document) {
    std::string spaced;
    std::string joined;
    bool first = true;
    walk_nodes(document.document(), [&](const XmlNode& node) {
        auto instruction = field_instruction_text(node);
        if (!instruction)
            return;
        // The separator keeps neighbouring instructions apart as words: the pieces PAGE and LINK
        // match as "PAGE LINK" but not as "PAGELINK", where no word boundary precedes LINK.
        if (!first)
            spaced += ' ';
        first = false;
        spaced += *instruction;
        joined += *instruction;
    });
    // Word joins a field's instruction pieces without separators, so INCLUDE + TEXT is read as
    // INCLUDETEXT; both joinings are tested.
    return names_external_field(spaced) || names_external_field(joined);
}

}  // namespace

std::optional<std::string> field_instruction_text(const XmlNode& node) {
    if (!node.is_element())
        return std::nullopt;
    if (node.local_name == "instrText") {
        if (node.first_child != nullptr && node.first_child->kind == NodeKind::Text)
            return node.first_child->text;
        // Returning nothing rather than empty text lets has_external_field skip the node without
        // adding a separator.
        return std::nullopt;
    }
    if (node.local_name == "fldSimple") {
        const std::string* instr = any_attribute_value(node, "instr");
        if (instr == nullptr)
            return std::nullopt;
        return *instr;
    }
    return std::nullopt;
}

bool names_external_field(std::string_view instructions) {
    // Compiled once, on the first call, and then shared. The word boundaries keep HYPERLINK from
    // matching through its ending LINK, so ordinary hyperlink fields pass.
    static const RE2 pattern(
        "(?i)\\b(INCLUDETEXT|INCLUDEPICTURE|DDEAUTO|DDE|LINK|DATABASE|IMPORT)\\b");
    return RE2::PartialMatch(re2::StringPiece(instructions.data(), instructions.size()), pattern);
}

Result<void> scan_word_package(std::string_view bytes) {
    auto archive = TRY(ZipArchive::open(bytes));
    // One budget covers every part that is read, relationships and XML alike, because read_part
    // captures the total by reference.
    uint64_t total = 0;
    auto read_part = [&](uint64_t index) -> Result<XmlDocument> {
        // The cap is the remaining budget plus one byte: with 10 bytes left it is 11, enough for
        // an overrun to show in the total. The subtraction cannot wrap, because the scan ends as
        // soon as the total passes the limit.
        std::string text = TRY(archive.read_capped(index, MAX_OFFICE_EXPANDED_BYTES + 1 - total));
        total += text.size();
        if (total > MAX_OFFICE_EXPANDED_BYTES)
            return fail(std::string("Word XML expands beyond the 32 MiB extraction limit."));
        return parse_word_part(text);
    };
    for (uint64_t index = 0; index < archive.entry_count(); ++index) {
        auto entry = TRY(archive.entry(index));
        const std::string& name = entry.name;
        if (name.ends_with(".rels")) {
            auto document = TRY(read_part(index));
            if (has_external_non_hyperlink(document))
                return fail(std::string(EXTERNAL_RELATIONSHIP_REFUSAL));
        }
        // Only the entry name decides here, in any letter case and at any depth; the content is
        // not read.
        if (unicode_lower(name).find("vbaproject") != std::string::npos)
            return fail(std::string(MACRO_REFUSAL));
        if (name.starts_with("word/") && name.ends_with(".xml")) {
            auto document = TRY(read_part(index));
            if (has_external_field(document))
                return fail(std::string(EXTERNAL_FIELD_REFUSAL));
        }
    }
    return {};
}

std::string word_session_key(std::string_view document_hash, std::string_view base_url,
                             std::string_view model, std::string_view instructions) {
    // The line feeds mark where one value ends, so "ab" then "c" hashes differently from "a" then
    // "bc". Changing the closing "v1" changes the key of every combination, so keys made before no
    // longer match.
    std::string text;
    text.append(document_hash).append("\n");
    text.append(base_url).append("\n");
    text.append(model).append("\n");
    text.append(instructions).append("\n");
    text.append("v1");
    return sha256_hex(text);
}

}  // namespace quillet::word
