// Classification of project paths for the assistant. Components are tested outermost first and
// the first excluded one decides, so an excluded folder hides the reasons of everything below.
// Ignore files are read only when the index settings follow .gitignore, and then at most once
// per folder for the life of the context, each through its folder's descriptor: the folder is
// reached through the project folder handle, one name at a time, never through a link.
#include "assistant/ai_exclusion.h"

#include "base/fs.h"
#include "base/fs_read.h"
#include "base/text.h"
#include "indexing/ignore_stack.h"
#include "workspace/project_folder.h"

#include <sys/stat.h>
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace quillet {

namespace {

using namespace std::string_view_literals;

// Decides whether one project path is open to the assistant by walking its components from the
// project folder down and stopping at the first rule that excludes one. build_ai_exclusion_context
// gathers the compiled matchers; classify_ai_path consults them and, while descending, fills the
// context's ignore cache with what build_folder_ignore_rules reads. make_ai_path_classifier wraps
// one context in a callable, so later paths reuse the folders already read. Trouble while reading
// rules comes back as a failure, distinct from the empty result that means the path is allowed.
constexpr size_t IGNORE_FILE_LIMIT = 65536;
constexpr std::string_view UNSAFE_IGNORE_FILE =
    "Ignore rules cannot be safely read. Review the project's ignore files.";

// Searched for anywhere in the lower-cased name, so "MyPasswords.txt" matches through "password".
constexpr std::array PRIVATE_WORDS = {"credential"sv, "secret"sv, "password"sv};
constexpr std::array KEY_FILE_PREFIXES = {"id_rsa"sv, "id_ed25519"sv, "id_ecdsa"sv};
// Compared with the whole text before the first dot: "vault.backup.zip" matches, "vaults.txt" does
// not.
constexpr std::array PRIVATE_STEMS = {"vault"sv,   "secure"sv,   "private"sv,
                                      "payroll"sv, "personal"sv, "confidential"sv};
constexpr std::array TOKEN_FILES = {"auth.txt"sv, "auth.json"sv, "token.txt"sv, "token.json"sv,
                                    "tokens.json"sv};
// Compared with the text after the last dot, or with the whole name when it has no dot, so a
// folder called just "env" matches too.
constexpr std::array PRIVATE_EXTENSIONS = {"pem"sv,     "p12"sv,     "pfx"sv,  "key"sv,
                                           "ppk"sv,     "env"sv,     "kdbx"sv, "tfvars"sv,
                                           "tfstate"sv, "keystore"sv};

template <size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& choices) {
    for (auto choice : choices) {
        if (text == choice)
            return true;
    }
    return false;
}

// The folder `folder` (the project folder `root` or a folder below it), reached one name at a
// time from the project folder without following a link; nothing when there is no such folder to
// read ignore files from (a missing name, or a file or a link where a folder is needed). Nothing
// below a link is ever read or written for the assistant.
Result<std::optional<UniqueFd>> open_rules_folder(const std::string& root,
                                                  std::string_view folder) {
    std::optional<ProjectFolderHandle> project =
        TRY(ProjectFolderHandle::open_if_present(root, FolderAccess::Path));
    if (!project)
        return std::optional<UniqueFd>();
    // Cuts the root off the front: with root "/p/app", the folder "/p/app/src" becomes "/src" and
    // the root itself becomes empty. The min keeps substr from throwing when the folder text is
    // shorter than the root.
    return project->open_folder_if_present(folder.substr(std::min(root.size(), folder.size())),
                                           FolderAccess::Path);
}

// Rules of one folder from its .gitignore and then its .ignore, letter case significant.
Result<IgnoreRules> build_folder_ignore_rules(const std::string& root, const std::string& folder) {
    IgnoreRulesBuilder rules(folder, LetterCase::Sensitive);
    std::optional<UniqueFd> opened = TRY(open_rules_folder(root, folder));
    if (!opened)
        return std::move(rules).build();
    for (auto name : {".gitignore"sv, ".ignore"sv}) {
        std::string file(name);
        std::string location = folder + "/" + file;
        // Tells an absent ignore file, which is normal and skipped, from an entry that could not
        // be examined, which fails the whole folder.
        bool missing = false;
        Result<struct stat> entry = stat_entry_at(opened->get(), file, &missing);
        if (!entry) {
            if (missing)
                continue;
            return fail(std::move(entry).error());
        }
        // A file of exactly 65536 bytes passes and one byte more is refused. The result is a
        // failure and not a skip, because dropping the rules would open paths that they hide.
        if (S_ISDIR(entry->st_mode) || S_ISLNK(entry->st_mode) ||
            static_cast<uint64_t>(entry->st_size) > IGNORE_FILE_LIMIT) {
            return fail(std::string(UNSAFE_IGNORE_FILE));
        }
        // The size above was taken before this read, so the limit is passed again for a file that
        // grows in between.
        auto bytes = TRY(read_regular_file_limited_at(opened->get(), file, IGNORE_FILE_LIMIT));
        if (!is_valid_utf8(bytes))
            return fail(location + " is not valid UTF-8.");
        // One bad line rejects the folder's rules as a whole; only the first message is reported.
        auto failures = rules.add_text(bytes, location);
        if (!failures.empty())
            return fail(failures.front());
    }
    return std::move(rules).build();
}

}  // namespace

std::string_view exclusion_reason_text(ExclusionReason reason) {
    switch (reason) {
        case ExclusionReason::PrivateName:
            return "Private or credential-related path; permission is required to include it.";
        case ExclusionReason::GlobalLists:
            return "Excluded by the global exclusion settings.";
        case ExclusionReason::InspectionSettings:
            return "Excluded by AI inspection settings or .inspectorignore.";
        case ExclusionReason::ProjectIgnore:
            return "Excluded by project .gitignore or .ignore rules.";
    }
    return {};
}

Result<AiExclusionContext> build_ai_exclusion_context(std::string root,
                                                      const IndexSettings& indexing,
                                                      IgnoreRules inspector_matcher,
                                                      SensitiveTextTest contains_sensitive_text) {
    // Locations are later built by appending "/" and a name, so "/p/app//" is cut to "/p/app"
    // first. A lone "/" stays.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    // Has to run before root is moved into the context below.
    auto exclusion_matcher = TRY(compile_exclusion_matcher(root, indexing));
    return AiExclusionContext{
        std::move(root),
        std::move(exclusion_matcher.folder_rules),
        std::move(exclusion_matcher.file_rules),
        std::move(inspector_matcher),
        indexing.follow_gitignore ? FollowGitignore::Yes : FollowGitignore::No,
        std::move(contains_sensitive_text),
        {}};
}

bool is_private_component(std::string_view component, const SensitiveTextTest& sensitive) {
    std::string lowered = unicode_lower(component);
    std::string_view view = lowered;
    // For "archive.tar.gz" the stem is "archive" and the extension "gz". Without a dot both are
    // the whole name.
    std::string_view stem = view.substr(0, view.find('.'));
    size_t last_dot = view.rfind('.');
    std::string_view extension =
        last_dot == std::string_view::npos ? view : view.substr(last_dot + 1);
    // Also true for "." and "..", so a path with such a component ends as PrivateName before its
    // location is built.
    if (view.starts_with('.'))
        return true;
    for (auto word : PRIVATE_WORDS) {
        if (view.find(word) != std::string_view::npos)
            return true;
    }
    for (auto prefix : KEY_FILE_PREFIXES) {
        if (view.starts_with(prefix))
            return true;
    }
    if (is_one_of(stem, PRIVATE_STEMS) || is_one_of(view, TOKEN_FILES) ||
        is_one_of(extension, PRIVATE_EXTENSIONS)) {
        return true;
    }
    // An empty function counts as "not sensitive"; calling it would throw. It gets the original
    // spelling, not the lower-cased copy.
    return sensitive && sensitive(component);
}

Result<std::optional<ExclusionReason>> classify_ai_path(AiExclusionContext& context,
                                                        std::string_view relative_path,
                                                        EntryKind kind) {
    std::vector<std::string_view> components;
    // Empty pieces are kept: "a//b" gives "a", "" and "b", and an empty path gives one empty
    // component, which is matched as the project folder itself.
    for (size_t start = 0;;) {
        size_t slash = relative_path.find('/', start);
        components.push_back(relative_path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }

    std::string location = context.root;
    // Points into ignore_cache. Inserting into a std::map leaves existing elements where they are,
    // so these pointers stay valid while deeper folders are added; a container that moves its
    // elements would break them.
    std::vector<const IgnoreRules*> ignore_folders;
    for (size_t index = 0; index < components.size(); ++index) {
        std::string_view component = components[index];
        EntryKind component_kind = index + 1 < components.size() ? EntryKind::Folder : kind;
        if (is_private_component(component, context.contains_sensitive_text)) {
            return ExclusionReason::PrivateName;
        }
        if (context.follow_gitignore == FollowGitignore::Yes) {
            // location still names the parent here. For "src/a.txt" the first round loads the
            // rules of the root and the second those of "src", so the last component is never
            // opened as a folder.
            auto cached = context.ignore_cache.find(location);
            if (cached == context.ignore_cache.end()) {
                auto rules = TRY(build_folder_ignore_rules(context.root, location));
                cached = context.ignore_cache.emplace(location, std::move(rules)).first;
            }
            ignore_folders.push_back(&cached->second);
        }
        if (!component.empty())
            location += "/" + std::string(component);

        // From here on location includes the component, and folders and files are matched against
        // separate global lists.
        const IgnoreRules& global =
            component_kind == EntryKind::Folder ? context.folder_matcher : context.file_matcher;
        if (global.match(location, component_kind) == IgnoreMatch::Ignore) {
            return ExclusionReason::GlobalLists;
        }
        if (context.inspector_matcher.match(location, component_kind) == IgnoreMatch::Ignore) {
            return ExclusionReason::InspectionSettings;
        }
        // ignore_folders runs from the project folder down to the component's parent, and is empty
        // when .gitignore is not followed.
        if (decide_by_precedence(ignore_folders, location, component_kind) == IgnoreMatch::Ignore) {
            return ExclusionReason::ProjectIgnore;
        }
    }
    return std::nullopt;
}

AiPathClassifier make_ai_path_classifier(AiExclusionContext context) {
    // Copies of the returned callable share this one context, so a folder read through one copy is
    // cached for the others.
    auto shared = std::make_shared<AiExclusionContext>(std::move(context));
    return [shared](std::string_view path, bool directory) -> Result<std::optional<std::string>> {
        auto reason =
            TRY(classify_ai_path(*shared, path, directory ? EntryKind::Folder : EntryKind::File));
        if (!reason)
            return std::optional<std::string>();
        return std::optional<std::string>(exclusion_reason_text(*reason));
    };
}

}  // namespace quillet
