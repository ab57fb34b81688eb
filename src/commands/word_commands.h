// The visual Word parsing commands: each fills the parse's inputs from the program's state and
// hands over to the Word parse (word/word_parsing.h), which holds the workflow and its limits.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <string>

#include "base/result.h"
#include "records/assistant_sources.h"
#include "records/identifiers.h"
#include "records/word.h"
#include "runtime/app_state.h"
#include "word/word_parsing.h"

namespace quillet::commands {

// The parse's inputs from the program's state: its workspace, AI store, sessions, clock and
// working folder, the assistant's eligibility check, and the runtime's task context.
word::WordParsing word_parsing_of(const runtime::AppState& state);

// The command prepare_word_document: word::prepare_word_parse with the program's own renderers.
asio::awaitable<Result<WordParseSession>> prepare_word_document(runtime::AppState& state,
                                                                ProjectId project_id,
                                                                ProjectPath path,
                                                                std::string instructions);

// The command parse_word_page: word::parse_word_page.
asio::awaitable<Result<std::string>> parse_word_page(runtime::AppState& state, ProjectId project_id,
                                                     WordSessionId id, uint64_t page,
                                                     uint64_t total_pages, std::string page_text,
                                                     std::string image);

// The command complete_word_document: word::complete_word_parse. Blocking.
Result<WordDocumentResult> complete_word_document(runtime::AppState& state,
                                                  const ProjectId& project_id,
                                                  const WordSessionId& id, uint64_t total_pages);

// The command prepare_word_source: word::file_word_parse, the Markdown filed as an assistant
// source (attach_visual_word_result) while the session lock is held. Blocking.
Result<SourcePreparation> prepare_word_source(runtime::AppState& state, const ProjectId& project_id,
                                              const WordSessionId& id);

}  // namespace quillet::commands
