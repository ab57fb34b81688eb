#include "inspector/project_document.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "inspector/inspector_privacy.h"
#include "support/workspace_fixture.h"
#include "workspace/project_fixture.h"

namespace quillet {
namespace {

class ProjectDocumentTest : public testing::WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        Source source = add_source("s1", m_project.base().string());
        add_project("p1", source, "project");
    }

    // The text (with "|truncated" when cut), "<nothing>", or "error: " + the sentence.
    std::string read(std::string_view path, size_t limit = 32000) {
        return describe(read_project_document(workspace(), "p1", path, limit));
    }
    std::string read_root(std::string_view name, size_t limit = 32000) {
        return describe(read_root_document(workspace(), "p1", name, limit));
    }
    static std::string describe(const Result<std::optional<ProjectDocument>>& read) {
        if (!read)
            return "error: " + read.error();
        if (!read->has_value())
            return "<nothing>";
        return (*read)->text + ((*read)->truncated ? "|truncated" : "");
    }

    testing::ProjectFolder m_project;
};

TEST_F(ProjectDocumentTest, RootDocumentNamesAreExact) {
    for (const char* name :
         {"README", "README.md", "readme.md", "PROJECT.md", "README.txt", "README.markdown"}) {
        m_project.file(name, std::string("text of ") + name);
        EXPECT_EQ(read_root(name), std::string("text of ") + name);
    }
    m_project.file("ReadMe.md", "mixed case");
    for (const char* name : {"ReadMe.md", "Readme.md", "docs/README.md", "README.MD", ""})
        EXPECT_EQ(read_root(name), "error: Select a supported root documentation file.") << name;
    EXPECT_EQ(describe(read_root_document(workspace(), "missing", "README.md", 100)),
              "error: Project not found. Refresh your library.");
}

TEST_F(ProjectDocumentTest, TheRulesOfEveryFolderOnThePathApply) {
    m_project.file(".gitignore", "PROJECT.md\nREADME.md\ndrafts/\n");
    m_project.file(".ignore", "!README.md\n");
    m_project.file("PROJECT.md", "ignored");
    m_project.file("README.md", "re-included");
    m_project.file("drafts/plan.md", "in an ignored folder");
    m_project.file("docs/.gitignore", "*.log.md\n");
    m_project.file("docs/run.log.md", "ignored below");
    m_project.file("docs/guide.md", "guide");
    m_project.file("Secure/notes.md", "private folder");
    m_project.file("node_modules/pkg/README.md", "generated folder");
    m_project.file(".config/notes.md", "hidden folder");
    m_project.file("docs/my-secrets.md", "private name");
    m_project.file("docs/invoices.2024.md", "private stem");
    m_project.file("docs/empty.md", "");
    m_project.folder("docs/folder.md");
    m_project.link("docs/linked.md", m_project.at("docs/guide.md"));
    m_project.file("outside.md", "outside");
    m_project.link("linked", m_project.base());
    ASSERT_EQ(::mkfifo(m_project.at("docs/pipe.md").c_str(), 0600), 0);

    EXPECT_EQ(read_root("PROJECT.md"), "<nothing>");
    EXPECT_EQ(read_root("README.md"), "re-included");
    EXPECT_EQ(read("docs/guide.md"), "guide");
    EXPECT_EQ(read("docs\\guide.md"), "guide");
    for (const char* path :
         {"drafts/plan.md", "docs/run.log.md", "Secure/notes.md", "node_modules/pkg/README.md",
          ".config/notes.md", "docs/my-secrets.md", "docs/invoices.2024.md", "docs/empty.md",
          "docs/folder.md", "docs/linked.md", "docs/pipe.md", "docs/missing.md", "docs",
          "linked/outside.md", "../outside.md", "/etc/passwd", ""})
        EXPECT_EQ(read(path), "<nothing>") << path;
}

TEST_F(ProjectDocumentTest, LimitsAndReadFailures) {
    // 40 KiB whose 32,768th byte starts a two-byte character: cut back before it.
    m_project.file("README.md", std::string(32767, 'a') + "\xC3\xA9" + std::string(8190, 'b'));
    EXPECT_EQ(read_root("README.md", 65536), std::string(32767, 'a') + "|truncated");
    EXPECT_EQ(read_root("README.md", 3), "aaa|truncated");

    m_project.file("exact.md", std::string(32768, 'x'));
    EXPECT_EQ(read("exact.md", 65536), std::string(32768, 'x'));

    // A limit of 0 never opens the file; any other limit reads it and fails as text.
    m_project.file("binary.md", std::string("a\0b", 3));
    EXPECT_EQ(read("binary.md", 0), "<nothing>");
    EXPECT_EQ(read("binary.md", 10), "error: Could not read binary.md: Expected text");
    m_project.file("docs/latin1.md", "caf\xE9");
    EXPECT_EQ(read("docs\\latin1.md"),
              "error: Could not read docs\\latin1.md: Invalid UTF-8 at byte 3.");

    m_project.file(".gitignore", std::string(65537, '#'));
    EXPECT_EQ(read("exact.md"),
              "error: Project ignore rules could not be read within inspection limits.");
}

TEST_F(ProjectDocumentTest, APrivateKeyWithholdsTheWholeDocument) {
    std::string filler(20000, 'z');
    m_project.file("key.md", "notes\n" + filler +
                                 "\n-----BEGIN OPENSSH PRIVATE KEY-----\r\nb3Blbg\n" + filler);
    EXPECT_EQ(read("key.md"), "<nothing>");
    m_project.file("public.md", "-----BEGIN PUBLIC KEY-----\nMIIB\n");
    EXPECT_EQ(read("public.md"), "-----BEGIN PUBLIC KEY-----\nMIIB\n");
}

TEST(ContainsPrivateKey, LooksForTheOpeningBoundaryOnOneLine) {
    struct Case {
        std::string_view text;
        bool expected;
    };
    const Case cases[] = {
        {"-----BEGIN PRIVATE KEY-----", true},
        {"x\n-----BEGIN RSA PRIVATE KEY-----\r\n", true},
        {"  -----BEGIN ENCRYPTED PRIVATE KEY-----  trailing", true},
        {"-----BEGIN EC PRIVATE KEY-----\nbody\n-----END EC PRIVATE KEY-----", true},
        {"-----BEGIN PUBLIC KEY-----", false},
        {"-----begin rsa private key-----", true},
        {"-----BEGIN PGP PRIVATE KEY BLOCK-----", true},
        {"-----BEGIN PGP PUBLIC KEY BLOCK-----", false},
        {"notes\nPuTTY-User-Key-File-3: ssh-ed25519\n", true},
        {"putty-user-key-file-2: ssh-rsa", true},
        {"-----BEGIN RSA\nPRIVATE KEY-----", false},
        {"PRIVATE KEY----- -----BEGIN ", false},
        {"-----END RSA PRIVATE KEY-----", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(contains_private_key(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace quillet
