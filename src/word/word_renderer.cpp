// PDF rendering through Word or LibreOffice. See word_renderer.h.
#include "word/word_renderer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/fs.h"
#include "base/fs_read.h"
#include "base/hash.h"
#include "base/os_error.h"
#include "base/process_async.h"

namespace quillet::word {

namespace {

// Standard output and error of a renderer are read to their end and dropped; this only bounds
// what is held meanwhile.
constexpr size_t RENDERER_OUTPUT_KEEP = 1'048'576;

// Taking an unsigned char makes bytes of 0x80 and above compare as large positive numbers, so they
// fail every range and get percent-encoded. The ranges are spelled out so the answer doesn't
// depend on the locale.
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

// The two parameters are bound by position, so their order must match the last two arguments in
// word_render_command. Both variables start as $null so that the cleanup can tell how far the
// script got. The nested finally blocks still quit Word when closing the document throws, and
// still release each COM object when its Close or Quit throws.
std::string word_render_script() {
    return "param([string]$InputPath, [string]$OutputPath)\n"
           "$ErrorActionPreference = 'Stop'\n"
           "$wordApp = $null\n"
           "$wordDoc = $null\n"
           "try {\n"
           "    $wordApp = New-Object -ComObject Word.Application\n"
           "    $wordApp.Visible = $false\n"
           "    $wordApp.DisplayAlerts = 0\n"
           "    $wordApp.AutomationSecurity = 3\n"
           "    $wordApp.Options.UpdateLinksAtOpen = $false\n"
           "    $wordApp.Options.UpdateFieldsAtPrint = $false\n"
           "    $wordApp.Options.UpdateLinksAtPrint = $false\n"
           "    $no = $false\n"
           "    $yes = $true\n"
           "    $wordDoc = $wordApp.Documents.Open([ref]$InputPath, [ref]$no, [ref]$yes, "
           "[ref]$no)\n"
           "    $wordDoc.ExportAsFixedFormat($OutputPath, 17, $false)\n"
           "} finally {\n"
           "    try {\n"
           "        if ($wordDoc -ne $null) {\n"
           "            try { $doNotSave = 0; $wordDoc.Close([ref]$doNotSave) }\n"
           "            finally { "
           "[void][System.Runtime.InteropServices.Marshal]::FinalReleaseComObject($wordDoc) }\n"
           "        }\n"
           "    } finally {\n"
           "        if ($wordApp -ne $null) {\n"
           "            try { $doNotSave = 0; $wordApp.Quit([ref]$doNotSave) }\n"
           "            finally { "
           "[void][System.Runtime.InteropServices.Marshal]::FinalReleaseComObject($wordApp) }\n"
           "        }\n"
           "    }\n"
           "    [GC]::Collect()\n"
           "    [GC]::WaitForPendingFinalizers()\n"
           "}\n";
}

std::optional<std::string> find_libreoffice(const ProcessEnvironment& environment) {
    return find_on_path("libreoffice", environment.get("PATH").value_or(""));
}

std::optional<std::string> directory_file_url(std::string_view folder) {
    if (folder.empty() || folder.front() != '/')
        return std::nullopt;
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string url = "file://";
    // The unsigned type also keeps the table indexes below within 0 to 15. The byte 0xC3, for
    // example, gives HEX[12] and HEX[3], so "%C3"; a multi-byte UTF-8 character is encoded one
    // byte at a time.
    for (unsigned char c : folder) {
        if (is_unreserved(c) || c == '/') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += HEX[c >> 4];
            url += HEX[c & 15];
        }
    }
    if (url.back() != '/')
        url += '/';
    return url;
}

ProcessCommand word_render_command(const std::string& folder, const RendererSetup& setup) {
    ProcessCommand command;
    command.program = find_on_path("powershell.exe", setup.environment.get("PATH").value_or(""))
                          .value_or("powershell.exe");
    // Everything after the script path is handed to the script itself, document first and PDF
    // second.
    command.arguments = {"-NoProfile",
                         "-NonInteractive",
                         "-ExecutionPolicy",
                         "Bypass",
                         "-File",
                         join_path(folder, RENDER_SCRIPT),
                         join_path(folder, RENDER_DOCUMENT),
                         join_path(folder, RENDER_OUTPUT)};
    command.working_folder = folder;
    // The command has its own environment value, so clearing PATH below leaves `setup` as it was
    // for a later LibreOffice lookup.
    command.environment = setup.environment;
    // A bare name that was not found must not be found by the start's own search either, which
    // falls back to a default PATH when the environment has none.
    if (command.program.find('/') == std::string::npos)
        command.environment.set("PATH", "");
    return command;
}

Result<ProcessCommand> libreoffice_command(const std::string& folder, const RendererSetup& setup) {
    // The profile is settled before the program lookup, so a relative folder gives the profile
    // error even when LibreOffice is missing too.
    auto profile = directory_file_url(join_path(folder, RENDER_PROFILE));
    if (!profile)
        return fail(std::string("Could not create an isolated renderer profile."));
    auto program = find_libreoffice(setup.environment);
    if (!program)
        return fail(std::string(RENDERER_MISSING));
    ProcessCommand command;
    command.program = *program;
    // The separate profile keeps this run apart from a LibreOffice the user already has open. No
    // output name is passed: LibreOffice takes the input's base name, so document.docx becomes
    // document.pdf in the output folder. RENDER_DOCUMENT and RENDER_OUTPUT must therefore keep the
    // same stem.
    command.arguments = {"-env:UserInstallation=" + *profile,
                         "--headless",
                         "--nologo",
                         "--nodefault",
                         "--norestore",
                         "--convert-to",
                         "pdf:writer_pdf_Export",
                         "--outdir",
                         folder,
                         join_path(folder, RENDER_DOCUMENT)};
    command.working_folder = folder;
    command.environment = setup.environment;
    return command;
}

// The command is taken by value because a coroutine can outlive its caller's arguments while
// suspended.
asio::awaitable<Result<void>> run_document_renderer(ProcessCommand command,
                                                    std::chrono::milliseconds time_limit) {
    RunLimits limits;
    limits.stdout_limit = RENDERER_OUTPUT_KEEP;
    limits.stderr_keep = 0;
    // The deadline is a fixed point in time, set when the coroutine body starts to run, not when
    // the awaitable is created.
    limits.deadline = std::chrono::steady_clock::now() + time_limit;
    auto run = run_process_async(std::move(command), std::nullopt, std::move(limits));
    std::expected<ProcessOutput, ProcessFailure> outcome = co_await std::move(run);
    if (!outcome) {
        const ProcessFailure& failure = outcome.error();
        if (failure.kind == ProcessFailureKind::TimedOut)
            co_return fail(std::string("Word rendering timed out after two minutes."));
        // Too much output gives the same sentence as a non-zero exit, so a caller can't tell the
        // two apart.
        if (failure.kind == ProcessFailureKind::OutputTooLarge)
            co_return fail(
                std::string("The document renderer could not export this Word document. Check "
                            "that it opens without a password or repair dialog."));
        // A failure without detail text is reported as a cancelled wait, so the sentence never
        // ends after the colon.
        co_return fail(
            "Could not start the document renderer: " +
            (failure.detail.empty() ? std::string("the wait was cancelled") : failure.detail));
    }
    // Success here means only a zero exit code; whether a usable PDF exists is left to
    // read_rendered_pdf.
    if (outcome->exit_code != 0)
        co_return fail(
            std::string("The document renderer could not export this Word document. Check that "
                        "it opens without a password or repair dialog."));
    co_return Result<void>();
}

Result<void> write_render_script(const std::string& folder) {
    // O_TRUNC drops the content of an existing script, so no old tail remains after the new text.
    // Mode 0600 limits a newly created file to its owner.
    auto file = TRY(open_no_follow(join_path(folder, RENDER_SCRIPT),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    return write_all(file.get(), word_render_script());
}

Result<std::string> read_rendered_pdf(const std::string& folder) {
    std::string path = join_path(folder, RENDER_OUTPUT);
    struct stat metadata{};
    // Any failure of stat, not just a missing file, ends in this sentence.
    if (::stat(path.c_str(), &metadata) != 0)
        return fail(
            std::string("The renderer produced no PDF. Open this document in LibreOffice and "
                        "check for errors."));
    // The limit is inclusive: 25,165,824 bytes pass and one more is refused. Checking the size
    // first gives an oversized PDF its own sentence before anything is read.
    if (static_cast<uint64_t>(metadata.st_size) > MAX_RENDERED_PDF_BYTES)
        return fail(
            std::string("The rendered document exceeds 24 MiB. Compress images or split the Word "
                        "document before visual parsing."));
    // The limit is passed again because the file could have grown since the stat call.
    auto bytes = read_regular_file_limited(path, MAX_RENDERED_PDF_BYTES);
    if (!bytes)
        return fail(std::move(bytes).error());
    // Only the leading signature is compared; a damaged PDF that starts with it still passes.
    if (bytes->size() < 5 || !bytes->starts_with("%PDF-"))
        return fail(std::string("The renderer did not produce a valid PDF."));
    // Base64 turns each 3 bytes into 4 characters, so a PDF at the limit becomes 33,554,432
    // characters.
    return base64_encode(*bytes);
}

}  // namespace quillet::word
