#include "inspector/name_rules.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(NameRules, PrivateNamesAndPaths) {
    struct Case {
        std::string_view name;
        EntryKind kind;
        bool is_private_name;
        bool is_private_path;
    };
    constexpr EntryKind FILE = EntryKind::File;
    constexpr EntryKind FOLDER = EntryKind::Folder;
    const Case cases[] = {
        {".env", FILE, true, true},
        {"prod.env", FILE, true, true},
        {"id_ed25519.pub", FILE, true, true},
        {"ID_RSA", FILE, true, true},
        {"db-password.txt", FILE, true, true},
        {"dump.sql", FILE, true, true},
        {"clients.csv", FILE, true, true},
        {"MyCredentials.md", FILE, true, true},
        {"Secrets", FOLDER, true, true},
        {"tokens.json", FILE, true, true},
        {"token.yaml", FILE, false, false},
        {"state.tfstate", FILE, true, true},
        {"archive.tar.GZ", FILE, true, true},
        {"notes.md", FILE, false, false},
        {"env", FILE, false, false},
        {"Build", FOLDER, true, true},
        {"build", FILE, false, false},
        {"node_modules", FOLDER, true, true},
        {"assets.zip", FOLDER, true, true},
        {"out.txt", FOLDER, false, false},
        // The Kelvin sign lower-cases to "k" only under full Unicode folding.
        {"server.\xE2\x84\xAA"
         "EY",
         FILE, true, true},
        // Stems before the first ".": private to every inspection but the approved extra file.
        {"Secure", FOLDER, false, true},
        {"private.md", FILE, false, true},
        {"invoices.2024.xlsx", FILE, false, true},
        {"CONFIDENTIAL", FILE, false, true},
        {"my-private.md", FILE, false, false},
        {"personally.md", FILE, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_private_name(c.name, c.kind), c.is_private_name) << c.name;
        EXPECT_EQ(is_private_path(c.name, c.kind), c.is_private_path) << c.name;
    }
}

TEST(NameRules, RootDocumentsAndSourceFiles) {
    using enum ProjectFileKind;
    struct Case {
        std::string_view name;
        std::optional<ProjectFileKind> kind;
        bool is_source;
    };
    const Case cases[] = {
        {"README", Primary, false},
        {"readme.txt", Primary, false},
        {"README.txt", Primary, false},
        {"PROJECT.md", Primary, false},
        {"Readme.rst", Primary, false},
        {"project.markdown", Primary, false},
        {"readme.json", std::nullopt, false},
        {"readme.md.bak", std::nullopt, false},
        {"Cargo.toml", Manifest, false},
        {"CMakeLists.txt", Manifest, false},
        {"Makefile", Manifest, false},
        {"build.gradle.kts", Manifest, false},
        {WEB_VIEW_SHELL_CONFIG_NAME, Manifest, false},
        {"App.csproj", Manifest, false},
        {"Game.uproject", Manifest, false},
        {"design.MD", Documentation, false},
        {"guide.adoc", Documentation, false},
        {"notes.txt", std::nullopt, false},
        {"package-lock.json", std::nullopt, false},
        {"main.CPP", std::nullopt, true},
        {"App.svelte", std::nullopt, true},
        {"c", std::nullopt, false},
        {"data.json", std::nullopt, false},
    };
    EXPECT_EQ(WEB_VIEW_SHELL_CONFIG_NAME.size(), 15u);
    for (const Case& c : cases) {
        EXPECT_EQ(classify_root_document(c.name), c.kind) << c.name;
        EXPECT_EQ(is_source_file(c.name), c.is_source) << c.name;
    }
}

}  // namespace
}  // namespace quillet
