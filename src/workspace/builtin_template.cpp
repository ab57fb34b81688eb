// The built-in template. Its two folders under "Secure" follow the convention that the default
// "private" exclusion list keeps folders named "Secure" out of the index and of AI context.
#include "workspace/builtin_template.h"

namespace quillet {

std::vector<Template> default_templates() {
    Template standard;
    standard.id = "default";
    standard.name = "Standard project";
    standard.directories = {"Docs",          "Design",       "Project info", "Invoices",
                            "Secure/Access", "Secure/Other", "Backups",      "App"};
    standard.files = {TemplateFile{"PROJECT.md", std::string(DEFAULT_PROJECT_MD)}};
    return {standard};
}

}  // namespace quillet
