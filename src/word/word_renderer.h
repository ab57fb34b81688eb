// Rendering the private copy of a Word document to PDF with outside programs: a PowerShell
// script that drives Word first, LibreOffice with a throw-away profile when that leaves no PDF.
// Only the exit code and the PDF file count. Everything is written inside the working folder
// that the caller creates and removes; the program never touches the user's own profile.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/process.h"
#include "base/result.h"

namespace quillet::word {

// Names inside the working folder.
inline constexpr std::string_view RENDER_DOCUMENT = "document.docx";
inline constexpr std::string_view RENDER_OUTPUT = "document.pdf";
inline constexpr std::string_view RENDER_SCRIPT = "render.ps1";
inline constexpr std::string_view RENDER_PROFILE = "lo-profile";

inline constexpr std::string_view WORD_RENDERER = "Microsoft Word";
inline constexpr std::string_view LIBREOFFICE_RENDERER = "LibreOffice";

// Most bytes of an accepted PDF (24 MiB).
inline constexpr uint64_t MAX_RENDERED_PDF_BYTES = 25'165'824;
// How long one renderer process may run.
inline constexpr std::chrono::seconds RENDERER_TIME_LIMIT{120};

// On Linux only LibreOffice can render, so the sentences that would offer Word name LibreOffice.
inline constexpr std::string_view RENDERER_MISSING =
    "Visual parsing needs LibreOffice. Install it, then retry. Local text and formatting "
    "extraction remains available.";

// The Word automation script written as render.ps1: 31 ASCII lines, each ending in a line feed.
std::string word_render_script();

// Where renderers are looked up and how long each may run.
struct RendererSetup {
    ProcessEnvironment environment = ProcessEnvironment::of_this_process();
    std::chrono::milliseconds time_limit = RENDERER_TIME_LIMIT;
};

// The LibreOffice program to start: "libreoffice" found with find_on_path in the environment's
// PATH, or nothing.
std::optional<std::string> find_libreoffice(const ProcessEnvironment& environment);

// The file URL of `folder` ending with "/", bytes outside the unreserved set and "/"
// percent-encoded; nothing for a relative path.
std::optional<std::string> directory_file_url(std::string_view folder);

// The Word attempt: powershell.exe (as found on the path, else its bare name, which then fails
// to start) with the script and the document and PDF paths of `folder`.
ProcessCommand word_render_command(const std::string& folder, const RendererSetup& setup);

// The LibreOffice attempt for `folder`: its own profile under lo-profile, headless PDF export
// into the folder. Fails with "Could not create an isolated renderer profile." when the profile
// URL cannot be formed, and with RENDERER_MISSING when LibreOffice is not on the path.
Result<ProcessCommand> libreoffice_command(const std::string& folder, const RendererSetup& setup);

// Runs one renderer in a process group of its own with standard input on /dev/null and both
// outputs read and dropped, for at most `time_limit`; the whole group is killed before this
// returns on every path. Fails with "Could not start the document renderer: " + the system's
// text, "Word rendering timed out after two minutes." or "The document renderer could not
// export this Word document. Check that it opens without a password or repair dialog." for a
// non-zero exit. Waits without holding a thread of the caller.
asio::awaitable<Result<void>> run_document_renderer(ProcessCommand command,
                                                    std::chrono::milliseconds time_limit);

// Writes render.ps1 into `folder`; fails with the system's text. Blocking.
Result<void> write_render_script(const std::string& folder);

// Checks document.pdf in `folder` and returns it as Base64 without line breaks. Fails with "The
// renderer produced no PDF. Open this document in LibreOffice and check for errors.", "The rendered
// document exceeds 24 MiB. Compress images or split the Word document before visual parsing.",
// the system's text of the read, or "The renderer did not produce a valid PDF.". Blocking.
Result<std::string> read_rendered_pdf(const std::string& folder);

}  // namespace quillet::word
