// Every command body and handler that the command table names: those of commands/ and the
// subsystems' own bodies that the table names directly. Callers that run commands
// through command_table() (dispatch.h) include this instead of the table itself: the table's
// initializer instantiates every command's argument and reply codecs, which each including file
// would otherwise compile again.
#pragma once

#include "commands/ai_commands.h"
#include "commands/assistant_commands.h"
#include "commands/assistant_source_commands.h"
#include "commands/chat_commands.h"
#include "commands/choose_directory.h"
#include "commands/file_commands.h"
#include "commands/index_commands.h"
#include "commands/index_defaults.h"
#include "commands/inspector_commands.h"
#include "commands/integration_commands.h"
#include "commands/library_commands.h"
#include "commands/provider_commands.h"
#include "commands/settings_commands.h"
#include "commands/source_commands.h"
#include "commands/tool_commands.h"
#include "commands/word_commands.h"
#include "integrations/git_info.h"
#include "workspace/project_creation.h"
#include "workspace/project_file_access.h"
#include "workspace/project_labels.h"
#include "workspace/templates.h"
