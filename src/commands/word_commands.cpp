// The visual Word parsing commands. See word_commands.h.
#include "commands/word_commands.h"

#include <utility>

#include "assistant/source_extraction.h"
#include "assistant/source_registries.h"
#include "runtime/task_context.h"

namespace quillet::commands {

word::WordParsing word_parsing_of(const runtime::AppState& state) {
    return word::WordParsing{state.workspace,
                             state.ai_store,
                             state.word_sessions,
                             state.word_clock,
                             state.word_work_folder,
                             &assistant::check_visual_word_eligibility,
                             runtime::task_context(runtime::AppHandle())};
}

asio::awaitable<Result<WordParseSession>> prepare_word_document(runtime::AppState& state,
                                                                ProjectId project_id,
                                                                ProjectPath path,
                                                                std::string instructions) {
    auto preparation = word::prepare_word_parse(word_parsing_of(state), std::move(project_id.value),
                                                std::move(path.value), std::move(instructions),
                                                word::RendererSetup());
    Result<WordParseSession> session = co_await std::move(preparation);
    co_return session;
}

asio::awaitable<Result<std::string>> parse_word_page(runtime::AppState& state, ProjectId project_id,
                                                     WordSessionId id, uint64_t page,
                                                     uint64_t total_pages, std::string page_text,
                                                     std::string image) {
    auto parsing = word::parse_word_page(word_parsing_of(state), std::move(project_id.value),
                                         std::move(id.value), page, total_pages,
                                         std::move(page_text), std::move(image));
    Result<std::string> markdown = co_await std::move(parsing);
    co_return markdown;
}

Result<WordDocumentResult> complete_word_document(runtime::AppState& state,
                                                  const ProjectId& project_id,
                                                  const WordSessionId& id, uint64_t total_pages) {
    return word::complete_word_parse(word_parsing_of(state), project_id.value, id.value,
                                     total_pages);
}

Result<SourcePreparation> prepare_word_source(runtime::AppState& state, const ProjectId& project_id,
                                              const WordSessionId& id) {
    auto file = [&](WorkspaceState& workspace, const std::string& path, const std::string& markdown,
                    const std::vector<std::string>& warnings) -> Result<SourcePreparation> {
        assistant::SourceRegistries registries{*state.source_approvals, *state.prepared_sources,
                                               state.source_clock};
        return assistant::attach_visual_word_result(registries, workspace, project_id.value, path,
                                                    markdown, warnings);
    };
    return word::file_word_parse(word_parsing_of(state), project_id.value, id.value, file);
}

}  // namespace quillet::commands
