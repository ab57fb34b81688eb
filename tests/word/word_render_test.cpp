// Rendering with scripted renderers first on the search path (they log their arguments and write
// a chosen PDF, exit with a chosen code or hang), one real LibreOffice conversion, and the package
// scan that decides whether a document may be rendered at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/hash.h"
#include "runtime/task_context.h"
#include "support/limit_hold.h"
#include "support/run_task.h"
#include "support/scripted_renderers.h"
#include "support/temp_folder.h"
#include "word/docx_package.h"
#include "word/word_package_scan.h"
#include "word/word_parsing.h"
#include "word/word_renderer.h"

namespace quillet::word {
namespace {

namespace fs = std::filesystem;
using quillet::testing::DocxPackage;
using quillet::testing::run_task;
using quillet::testing::TempFolder;

// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// renderer reads it. Existing content is replaced.
void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, which then fails the caller's comparison.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the renderer against scripts in place of real programs. A test picks each script's
// behaviour with set(), calls render(), and then judges the result together with what the scripts
// logged, through started() and arguments(). The scripts and the document live in separate
// temporary folders.
class ScriptedRenderers : public ::testing::Test {
protected:
    void SetUp() override {
        // The space in the folder name shows whether paths stay one argument and whether the
        // profile URL is escaped.
        m_folder = (m_work.path() / "work folder").string();
        fs::create_directories(m_folder);
        write_file(fs::path(m_folder) / "document.docx", "docx bytes");
        m_setup.environment.set("PATH", m_renderers.search_path());
        // Long enough for a script to start on a loaded machine; the cases with a hung renderer
        // shorten it, since the hung attempt lasts exactly that long.
        m_setup.time_limit = std::chrono::seconds(60);
    }
    void set(const std::string& name, const std::string& mode, std::string_view pdf = {}) {
        m_renderers.set(name, mode, pdf);
    }
    bool started(const std::string& name) { return m_renderers.started(name); }
    std::string arguments(const std::string& name) { return m_renderers.arguments(name); }
    // Each call works in the same m_folder. A test that renders more than once has to delete
    // document.pdf in between, or the earlier result would still lie there.
    Result<RenderedPdf> render() {
        return run_task(render_document_pdf(m_folder, m_setup, &runtime::run_blocking_step));
    }

    // Must stay above m_renderers, which is initialised from its path. Members are built in
    // declaration order and destroyed in reverse, so the folder also outlasts the scripts' object.
    TempFolder m_bin;
    quillet::testing::ScriptedRenderers m_renderers{m_bin.path()};
    TempFolder m_work;
    std::string m_folder;
    word::RendererSetup m_setup;
};

// No mode is set for powershell.exe here, yet its logged arguments show that it was tried before
// LibreOffice took over.
TEST_F(ScriptedRenderers, WordFirstThenLibreOfficeWithTheirExactArguments) {
    set("libreoffice", "pdf", "%PDF-1.7 office");
    auto office = render();
    // GoogleTest evaluates the streamed part only when the check fails, so error() is not called
    // on a success.
    ASSERT_TRUE(office) << office.error();
    EXPECT_EQ(office->renderer, "LibreOffice");
    // The result carries the PDF as base64 text and not as raw bytes.
    EXPECT_EQ(office->pdf, base64_encode("%PDF-1.7 office"));
    // The log holds one argument per line, so a path that had been split at its space would show
    // as two lines.
    EXPECT_EQ(arguments("powershell.exe"),
              "-NoProfile\n-NonInteractive\n-ExecutionPolicy\nBypass\n-File\n" + m_folder +
                  "/render.ps1\n" + m_folder + "/document.docx\n" + m_folder + "/document.pdf\n");
    // The profile is passed as a URL, where the space becomes %20, while --outdir and the document
    // keep the plain path. It lies inside the work folder, so each work folder has a profile of
    // its own.
    std::string profile_url = "file://" + m_work.path().string() + "/work%20folder/lo-profile/";
    EXPECT_EQ(arguments("libreoffice"),
              "-env:UserInstallation=" + profile_url +
                  "\n--headless\n--nologo\n--nodefault\n--norestore\n--convert-to\n"
                  "pdf:writer_pdf_Export\n--outdir\n" +
                  m_folder + "\n" + m_folder + "/document.docx\n");
    std::string script = read_text(fs::path(m_folder) / "render.ps1");
    // Pins the length of the script that the renderer writes into the work folder, so a line added
    // there has to be counted here too.
    EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 31);
    // PowerShell accepts a param block only ahead of a script's other statements, so it has to
    // open the file. Its two parameters receive the document and PDF paths, in the order they were
    // passed above.
    EXPECT_TRUE(script.starts_with("param([string]$InputPath, [string]$OutputPath)\n"));
}

// The PDF found in the folder decides the outcome, not the exit code. With either mode the result
// is credited to Word and LibreOffice is not started.
TEST_F(ScriptedRenderers, APdfLeftByWordIsWordsWhateverItsExitCode) {
    for (const char* mode : {"pdf", "pdf-fail"}) {
        // Without this the second round could succeed on the PDF left by the first. The log is
        // cleared for the same reason, since started() would otherwise report an earlier round.
        fs::remove(fs::path(m_folder) / "document.pdf");
        m_renderers.forget_arguments("libreoffice");
        set("powershell.exe", mode, "%PDF-word");
        auto rendered = render();
        ASSERT_TRUE(rendered) << rendered.error();
        EXPECT_EQ(rendered->renderer, "Microsoft Word");
        EXPECT_FALSE(started("libreoffice"));
    }
}

TEST_F(ScriptedRenderers, FailuresOfTheLibreOfficeAttemptAndThePdfChecks) {
    const std::string no_pdf =
        "The renderer produced no PDF. Open this document in LibreOffice and check for errors.";
    const std::string missing =
        "Visual parsing needs LibreOffice. Install it, then retry. Local text and formatting "
        "extraction remains available.";
    struct Case {
        std::string mode;
        std::string pdf;
        std::string expected;  // empty: accepted
    };
    // A failing exit and a hang both give the message about installing LibreOffice, while exit 0
    // without a file gives the one about a missing PDF. "%PDF" is refused because the signature
    // includes the dash. The limit is 24 * 1024 * 1024 = 25,165,824 bytes: five signature bytes
    // plus limit - 5 others meet it exactly and pass, and one byte more is refused.
    const Case cases[] = {
        {"exit1", "", missing},
        {"hang", "", missing},
        {"exit0", "", no_pdf},
        {"pdf", "%PDF", "The renderer did not produce a valid PDF."},
        {"pdf", "<html>", "The renderer did not produce a valid PDF."},
        {"pdf", "%PDF-" + std::string(25'165'824 - 5, 'x'), ""},
        {"pdf", "%PDF-" + std::string(25'165'824 - 4, 'x'),
         "The rendered document exceeds 24 MiB. Compress images or split the Word document "
         "before visual parsing."},
    };
    for (const Case& c : cases) {
        fs::remove(fs::path(m_folder) / "document.pdf");
        m_renderers.forget_arguments("libreoffice");
        set("libreoffice", c.mode, c.pdf);
        // The hung LibreOffice runs under a limit that passes almost at once but acts only once
        // it has started (Word's attempt before it ends by itself).
        std::optional<ScopedProcessLimitHold> hold;
        // Set again in each round, because the hang case leaves it at one millisecond.
        m_setup.time_limit = std::chrono::seconds(60);
        if (c.mode == "hang") {
            m_setup.time_limit = std::chrono::milliseconds(1);
            // Built in place for this one case and released when the round ends, so the other
            // cases run without a hold.
            hold.emplace(
                quillet::testing::process_hold_until([&] { return started("libreoffice"); }));
        }
        auto rendered = render();
        // Shows that the outcome comes from LibreOffice's attempt and not from Word's before it.
        EXPECT_TRUE(started("libreoffice")) << c.mode;
        if (c.expected.empty()) {
            EXPECT_TRUE(rendered) << c.mode;
        } else {
            // Stops the test here on an unexpected success, since the next line reads the error.
            ASSERT_FALSE(rendered) << c.mode;
            EXPECT_EQ(rendered.error(), c.expected) << c.mode;
        }
    }
}

TEST_F(ScriptedRenderers, AHungWordAttemptIsKilledAndLibreOfficeFollows) {
    set("powershell.exe", "hang");
    set("libreoffice", "pdf", "%PDF-after");
    // The limit passes almost at once. It ends Word's attempt once Word has started; the same
    // limit then bounds LibreOffice's attempt, which only copies a file and is let run to its end.
    m_setup.time_limit = std::chrono::milliseconds(1);
    // Declared before the hold, whose callback refers to it, so that it is still there when the
    // hold is destroyed.
    bool word_ended = false;
    // The callback returns true once, at the first poll that finds Word's script started. From
    // then on word_ended makes it false, so LibreOffice's attempt is not cut off although the same
    // one-millisecond limit has long passed.
    ScopedProcessLimitHold hold(quillet::testing::process_hold_until(
        [&] { return !word_ended && (word_ended = started("powershell.exe")); }));
    auto rendered = render();
    // Without this check the test would also pass if Word's attempt had failed for some other
    // reason than the limit.
    EXPECT_TRUE(word_ended);
    ASSERT_TRUE(rendered) << rendered.error();
    EXPECT_EQ(rendered->renderer, "LibreOffice");
}

TEST(DocumentRenderer, OutcomesOfOneRun) {
    TempFolder folder;
    word::RendererSetup setup;
    // A run that ends by itself gets a minute, ample for a shell to start on a loaded machine;
    // only the run meant to hang gets a short limit, which it outlasts whatever the load.
    auto run = [&](std::string program, std::vector<std::string> arguments,
                   std::chrono::milliseconds limit = std::chrono::minutes(1)) {
        // The arguments go to the program as a list, so the shell scripts below need no quoting of
        // their own.
        ProcessCommand command{std::move(program), std::move(arguments), folder.path().string(),
                               setup.environment};
        return run_task(word::run_document_renderer(std::move(command), limit));
    };
    EXPECT_TRUE(run("/bin/sh", {"-c", "exit 0"}));
    EXPECT_EQ(run("/bin/sh", {"-c", "exit 3"}).error(),
              "The document renderer could not export this Word document. Check that it opens "
              "without a password or repair dialog.");
    // The shell waits for a child of its own, so the limit has to end a renderer that has started
    // another process. The message is fixed text: it speaks of two minutes although this run was
    // given 300 ms.
    EXPECT_EQ(run("/bin/sh", {"-c", "sleep 600 & wait"}, std::chrono::milliseconds(300)).error(),
              "Word rendering timed out after two minutes.");
    // A program that cannot be started is a different failure from one that runs and exits badly.
    // The text after the colon is left open.
    EXPECT_TRUE(run("/nonexistent/renderer", {})
                    .error()
                    .starts_with("Could not start the document renderer: "));
    // An empty search path finds nothing, not even sh, so no default folders are tried.
    EXPECT_EQ(find_on_path("sh", ""), std::nullopt);
}

// The paragraph in the middle holds nothing but a page break, so the count of two does not depend
// on fonts or page size.
std::string two_page_docx() {
    return DocxPackage()
        .body(quillet::testing::paragraph("First page") +
              R"(<w:p><w:r><w:br w:type="page"/></w:r></w:p>)" +
              quillet::testing::paragraph("Second page"))
        .bytes();
}

TEST(DocumentRenderer, RealLibreOfficeRendersTwoPages) {
    word::RendererSetup setup;
    // Both programs are looked up in the environment the renderer will use. An unset PATH counts
    // as empty and leads to a skip.
    if (!word::find_libreoffice(setup.environment) ||
        !find_on_path("pdfinfo", setup.environment.get("PATH").value_or("")))
        GTEST_SKIP() << "LibreOffice or poppler-utils is not installed";
    TempFolder home;
    TempFolder work;
    // A fresh home makes the profile check below meaningful: a LibreOffice folder there could come
    // only from this run.
    setup.environment.set("HOME", home.path().string());
    write_file(work.path() / "document.docx", two_page_docx());
    auto rendered =
        run_task(render_document_pdf(work.path().string(), setup, &runtime::run_blocking_step));
    ASSERT_TRUE(rendered) << rendered.error();
    EXPECT_EQ(rendered->renderer, "LibreOffice");
    EXPECT_FALSE(fs::exists(home.path() / ".config/libreoffice")) << "the user's profile was used";
    // The page count is taken from the file left in the work folder, so that file has to outlast
    // the render call.
    auto pages = run_process({"pdfinfo",
                              {(work.path() / "document.pdf").string()},
                              work.path().string(),
                              setup.environment},
                             std::nullopt, {});
    ASSERT_TRUE(pages);
    std::string_view info = pages->stdout_bytes;
    // The leading newline ties the match to the start of a line, so "Pages:" further along in
    // another line is not taken.
    size_t line = info.find("\nPages:");
    ASSERT_NE(line, std::string::npos) << info;
    // The 7 skips the newline and "Pages:", and the length ends at the next newline. From
    // "\nPages:   2\n" this leaves "   2", and the next line strips the blanks.
    std::string_view count = info.substr(line + 7, info.find('\n', line + 1) - line - 7);
    EXPECT_EQ(count.substr(count.find_first_not_of(' ')), "2") << info;
}

// Each case is a small archive and the start of the error expected for it. The scan reports the
// first offending entry in archive order, so the two cases that hold both a macro and an external
// image differ only in which comes first.
TEST(WordPackageScan, RefusalsAndPassesInArchiveOrder) {
    const std::string rels_head =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    // Builds a relationships part with one entry, whose type and target mode come from the case.
    auto rels = [&](std::string attributes) {
        return rels_head + "<Relationship Id=\"r1\" " + attributes + "/></Relationships>";
    };
    auto fields = [](std::string content) {
        return quillet::testing::document_xml("<w:p>" + content + "</w:p>");
    };
    // One run per piece of instruction text, so a case can split a field name over two runs.
    auto instr = [](std::string text) {
        return "<w:r><w:instrText>" + text + "</w:instrText></w:r>";
    };
    const std::string hyperlink_type =
        R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink")";
    const std::string image_type =
        R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image")";
    const std::string links(word::EXTERNAL_RELATIONSHIP_REFUSAL);
    const std::string macro(word::MACRO_REFUSAL);
    const std::string field(word::EXTERNAL_FIELD_REFUSAL);
    struct Case {
        std::string label;
        std::vector<std::pair<std::string, std::string>> entries;
        std::string expected;  // empty: passes
    };
    // TargetMode counts only when spelled "External", and then any type but hyperlink is refused,
    // a missing type included. The macro part is matched in either case and also inside a .rels
    // name, while vbaData.xml passes. Field names match in either case, are joined across runs
    // ("INCLUDE" and "TEXT"), and are also read from fldSimple in a header.
    const Case cases[] = {
        {"external hyperlink",
         {{"word/_rels/document.xml.rels", rels(hyperlink_type + R"( TargetMode="External")")}},
         ""},
        {"external image",
         {{"word/_rels/document.xml.rels", rels(image_type + R"( TargetMode="External")")}},
         links},
        {"external without type",
         {{"word/_rels/document.xml.rels", rels(R"(TargetMode="External")")}},
         links},
        {"other mode",
         {{"word/_rels/document.xml.rels", rels(image_type + R"( TargetMode="external")")}},
         ""},
        {"macro", {{"word/vbaProject.bin", "x"}}, macro},
        {"macro rels", {{"word/_rels/VBAPROJECT.bin.rels", rels(hyperlink_type)}}, macro},
        {"vbaData", {{"word/vbaData.xml", "<x/>"}}, ""},
        {"relationship before macro",
         {{"a.rels", rels(image_type + R"( TargetMode="External")")}, {"word/vbaProject.bin", "x"}},
         links},
        {"macro before relationship",
         {{"word/vbaProject.bin", "x"}, {"a.rels", rels(image_type + R"( TargetMode="External")")}},
         macro},
        {"hyperlink field",
         {{"word/document.xml", fields(instr(R"( HYPERLINK "https://x" )"))}},
         ""},
        {"lower-case includepicture",
         {{"word/document.xml", fields(instr(R"( includepicture "a.png" )"))}},
         field},
        {"split includetext",
         {{"word/document.xml", fields(instr("INCLUDE") + instr("TEXT"))}},
         field},
        {"fldSimple DDEAUTO",
         {{"word/header1.xml",
           quillet::testing::word_part_xml("w:hdr", R"(<w:fldSimple w:instr="DDEAUTO x"/>)")}},
         field},
        {"dtd in rels",
         {{"x.rels", "<!DOCTYPE r [<!ENTITY e \"x\">]><r/>"}},
         "Word XML could not be parsed completely: "},
    };
    for (const Case& c : cases) {
        DocxPackage package;
        // Entries go in as listed, because their order decides which refusal is reported.
        for (const auto& [name, content] : c.entries)
            package.add(name, content);
        auto scanned = word::scan_word_package(package.bytes());
        if (c.expected.empty()) {
            EXPECT_TRUE(scanned) << c.label << ": " << scanned.error();
        } else {
            ASSERT_FALSE(scanned) << c.label;
            // Only the start is compared, since the parse failure continues with details after its
            // colon.
            EXPECT_TRUE(scanned.error().starts_with(c.expected))
                << c.label << ": " << scanned.error();
        }
    }
}

}  // namespace
}  // namespace quillet::word
