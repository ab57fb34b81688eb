// Scripted stand-ins for the document renderers (powershell.exe, libreoffice), put first on a
// test's search path. Each run logs its arguments and counts itself, then acts on the mode the
// test chose, so a test decides per renderer whether a PDF appears, which exit code follows, or
// whether the run hangs or waits for the test to let it finish.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/eventually.h"

namespace quillet::testing {

// The script behind every renderer: logs its arguments one per line to <name>.args, appends a
// line to <name>.runs, then acts on <name>.mode: "pdf" copies <name>.pdf to the output path and
// exits 0, "pdf-fail" does so and exits 1, "exit0"/"exit1" only exit, "hang" sleeps, "tree"
// starts a sleeping child of its own (as LibreOffice's launcher starts its office process),
// writes "<own pid> <child's pid>" to <name>.tree and waits, "gate" waits for one line on the
// FIFO <name>.gate and then acts as "pdf". The output path is <outdir>/document.pdf after
// "--outdir", otherwise the last argument.
inline constexpr std::string_view SCRIPTED_RENDERER = R"SH(#!/bin/sh
here=$(dirname "$0")
name=$(basename "$0")
printf '%s\n' "$@" > "$here/$name.args"
echo run >> "$here/$name.runs"
out=""
take=""
for a in "$@"; do
  if [ "$take" = 1 ]; then out="$a/document.pdf"; take=""; fi
  if [ "$a" = "--outdir" ]; then take=1; fi
  last="$a"
done
[ -z "$out" ] && out="$last"
case "$(cat "$here/$name.mode")" in
  pdf) cp "$here/$name.pdf" "$out"; exit 0;;
  pdf-fail) cp "$here/$name.pdf" "$out"; exit 1;;
  exit0) exit 0;;
  hang) exec sleep 600;;
  tree) sleep 600 & echo "$$ $!" > "$here/$name.tree.tmp"; mv "$here/$name.tree.tmp" "$here/$name.tree"; wait;;
  gate) read line < "$here/$name.gate"; cp "$here/$name.pdf" "$out"; exit 0;;
  *) exit 1;;
esac
)SH";

class ScriptedRenderers {
public:
    // Installs powershell.exe and libreoffice in `bin` (created), both failing with exit 1.
    explicit ScriptedRenderers(std::filesystem::path bin) : m_bin(std::move(bin)) {
        std::filesystem::create_directories(m_bin);
        for (const char* name : {"powershell.exe", "libreoffice"}) {
            write(name, SCRIPTED_RENDERER);
            std::filesystem::permissions(m_bin / name, std::filesystem::perms::owner_all);
            set(name, "exit1");
        }
    }

    // The value of PATH for a renderer setup: the scripts first, then the system's programs.
    std::string search_path() const { return m_bin.string() + ":/usr/bin:/bin"; }

    // What `name`'s next runs do, and the PDF bytes they copy.
    void set(const std::string& name, const std::string& mode, std::string_view pdf = {}) {
        write(name + ".mode", mode);
        write(name + ".pdf", pdf);
    }

    bool started(const std::string& name) const {
        return std::filesystem::exists(m_bin / (name + ".args"));
    }
    // The arguments of `name`'s last run, one per line.
    std::string arguments(const std::string& name) const { return read(name + ".args"); }
    // Forgets `name`'s last arguments, so started() answers for the runs to come.
    void forget_arguments(const std::string& name) const {
        std::filesystem::remove(m_bin / (name + ".args"));
    }
    // How many times `name` has run.
    int runs(const std::string& name) const {
        std::string log = read(name + ".runs");
        return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
    }

    // The pids a "tree" run of `name` wrote (the renderer and its child), once it has.
    std::optional<std::pair<long, long>> tree(const std::string& name) const {
        long renderer = 0;
        long child = 0;
        if (std::sscanf(read(name + ".tree").c_str(), "%ld %ld", &renderer, &child) != 2)
            return std::nullopt;
        return std::pair{renderer, child};
    }

    // Makes the FIFO that `name` waits on in "gate" mode.
    void make_gate(const std::string& name) const {
        ::mkfifo((m_bin / (name + ".gate")).c_str(), 0600);
    }
    // Waits (as eventually() does) until a run of `name` waits at its gate, and keeps it there
    // until open_gate(). False when no run reached the gate.
    bool wait_at_gate(const std::string& name) {
        std::string gate = (m_bin / (name + ".gate")).string();
        // A FIFO opens for writing without blocking only once a reader holds it open.
        return eventually([&] {
            m_gate = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return m_gate >= 0;
        });
    }
    // Lets the run waiting at the gate go on.
    void open_gate() {
        if (m_gate < 0)
            return;
        (void)!::write(m_gate, "go\n", 3);
        ::close(std::exchange(m_gate, -1));
    }

    ~ScriptedRenderers() { open_gate(); }
    ScriptedRenderers(const ScriptedRenderers&) = delete;
    ScriptedRenderers& operator=(const ScriptedRenderers&) = delete;

private:
    void write(const std::string& file, std::string_view bytes) const {
        std::ofstream(m_bin / file, std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string read(const std::string& file) const {
        std::ifstream in(m_bin / file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::filesystem::path m_bin;
    int m_gate = -1;  // the FIFO's write end while a run waits at the gate
};

}  // namespace quillet::testing
