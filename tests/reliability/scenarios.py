"""The crash trials. Each trial starts a piece of work, SIGKILLs the process that holds it after a
random delay, and checks an invariant that must hold wherever the kill landed: before the work,
in its middle or after it. The delay only decides how often the middle is hit, never whether a
trial passes.

- index: a forced index pass over a few thousand files; the database stays intact, the project
  holds either the previously committed rows or the new ones, and after a restart a pass completes.
- write: write_file at the editor's 2 MiB limit (kill the test host) and a 20 MiB replace through
  the same commit steps (kill a child process); the target holds the old or the new bytes.
- transfer: execute_file_operation copying and moving a tree; every source file stays at the
  source or the destination, byte-identical.
- render: prepare_word_document while a scripted LibreOffice (and the office process it starts)
  converts without end; no renderer process outlives the host, the working folder lies in the
  data folder's word-work and is gone after the next start, and the system temporary folder
  stays empty.
"""

import hashlib
import io
import os
import re
import shutil
import sqlite3
import subprocess
import time
import zipfile
from dataclasses import dataclass, field
from pathlib import Path

from host import TestHost

EDITOR_LIMIT_BYTES = 2_097_152
LARGE_WRITE_BYTES = 20 * 1024 * 1024
LEFTOVER_NAME = re.compile(r"^\.quillet-[A-Za-z0-9]{6}\.tmp$")
# How far past the measured length of the work a kill may land, so that some kills find it done.
KILL_WINDOW = 1.25


@dataclass
class Figures:
    scenario: str
    trials: int = 0
    kills: int = 0  # SIGKILLs that found the process running
    mid_work: int = 0  # of those, kills before the work had replied or finished
    corruptions: int = 0
    torn_files: int = 0
    lost_files: int = 0
    leaks: int = 0  # places where the canary key was found
    failures: int = 0  # a step of the test itself could not be carried out
    partial_copies: int = 0  # a destination file cut short by a killed copy (allowed)
    cut_operations: int = 0  # copies and moves that the kill left with some files done, not all
    leftovers_found: int = 0  # temporary files beside targets right after the kills
    leftovers_remaining: int = 0  # of those, still there after the next start
    listed_leftovers: int = 0  # temporary files that a listing showed (never allowed)
    survivors: int = 0  # trials whose renderer processes still ran long after the kill
    slowest_end: float = 0.0  # seconds from a kill until the last renderer process had gone
    problems: list = field(default_factory=list)

    def record_kill(self, was_alive, answered):
        if was_alive:
            self.kills += 1
            if not answered:
                self.mid_work += 1

    def fail(self, kind, text):
        setattr(self, kind, getattr(self, kind) + 1)
        self.problems.append(f"trial {self.trials}: {text}")


class Bench:
    """A data folder and a source folder with one project, for one scenario."""

    def __init__(self, context, name, project):
        self.context = context
        self.root = Path(context.work) / name
        self.data = self.root / "data"
        self.source = self.root / "library"
        self.project = self.source / project
        self.project.mkdir(parents=True)
        self.data.mkdir()
        self.project_id = None

    def start(self, environment=None):
        host = TestHost(self.context.host_binary, self.data, self.context.transcript, environment)
        if self.project_id is None:
            snapshot = host.ok("add_source", {"path": str(self.source)})
            self.project_id = snapshot["projects"][0]["id"]
            # Only the start of the host scans and indexes; no timed cycle runs while a trial
            # changes the files.
            settings = host.ok("bootstrap")["settings"]
            host.ok("save_settings", {"settings": {**settings, "scanIntervalSeconds": 0}})
        return host

    def database(self):
        return next(self.data.rglob("workspace.sqlite3"))


def random_text(rng, size):
    """ASCII text of exactly `size` bytes: a random block repeated, so that two such texts differ
    all along and any mix of them matches neither."""
    block = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz      \n") for _ in range(4093))
    return (block * (size // len(block) + 1))[:size]


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        for chunk in iter(lambda: stream.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def count_leftovers(folder, remove=False):
    """The write temporary files below `folder`; with `remove`, they are deleted as well."""
    found = 0
    for parent, _, names in os.walk(folder):
        for name in names:
            if LEFTOVER_NAME.match(name):
                found += 1
                if remove:
                    os.unlink(os.path.join(parent, name))
    return found


def kill_after(rng, seconds, host, pending):
    """Waits a random part of the work's measured length, then SIGKILLs the host."""
    time.sleep(rng.uniform(0, KILL_WINDOW * seconds))
    answered = pending.replied()
    was_alive = host.kill()
    pending.close()
    return was_alive, answered


def timed(work):
    started = time.monotonic()
    work()
    return time.monotonic() - started


# ---------------------------------------------------------------------------------------------
# Index pass


def database_state(path, project_id):
    """(problems, indexed rows) read the way the next start would see them."""
    connection = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        problems = [row[0] for row in connection.execute("PRAGMA integrity_check")]
        problems = [] if problems == ["ok"] else problems
        problems += [repr(row) for row in connection.execute("PRAGMA foreign_key_check")]
        rows = frozenset(
            connection.execute(
                "SELECT path, directory, size FROM files WHERE project_id = ?", (project_id,)
            )
        )
    finally:
        connection.close()
    return problems, rows


def wait_for_pass(host, project_id, since_millis, deadline_seconds=600):
    """Waits for the pass that every start runs to commit the project; returns "indexed", or what
    the statistics last said."""
    deadline = time.monotonic() + deadline_seconds
    last = "no statistics"
    while time.monotonic() < deadline:
        for stats in host.ok("index_statistics"):
            if stats["projectId"] != project_id:
                continue
            # An interrupted pass shows as an error until the new pass commits.
            if stats["status"] == "indexed" and stats["lastIndexed"] >= since_millis:
                return "indexed"
            last = f"{stats['status']}: {stats['message']}"
        time.sleep(0.2)  # polling for a state, bounded by the deadline
    return f"no pass committed within {deadline_seconds} s; last {last}"


def write_tree(rng, folder, files, per_folder=20):
    for number in range(files):
        sub = folder / f"d{number // per_folder:04d}"
        sub.mkdir(parents=True, exist_ok=True)
        (sub / f"f{number:05d}.txt").write_text(random_text(rng, rng.randint(200, 4000)))


def churn(rng, project, trial):
    """Changes the tree so that the next pass must commit rows that differ from the last ones."""
    for old in project.glob("churn-*"):
        shutil.rmtree(old)
    write_tree(rng, project / f"churn-{trial}", 30, per_folder=10)
    for path in rng.sample(sorted(project.glob("d*/f*.txt")), 10):
        with open(path, "a") as stream:
            stream.write(random_text(rng, rng.randint(1, 500)))


def index_scenario(context, figures):
    rng = context.rng
    bench = Bench(context, "index", "big")
    write_tree(rng, bench.project, context.files)
    host = bench.start()
    arguments = {"projectId": bench.project_id}
    host.ok("reindex_project", arguments)
    seconds = timed(lambda: host.ok("reindex_project", arguments))
    _, committed = database_state(bench.database(), bench.project_id)
    print(f"  index: {context.files} files, a forced pass takes {seconds:.2f} s")

    for trial in range(context.trials):
        figures.trials += 1
        churn(rng, bench.project, trial)
        pending = host.send("reindex_project", arguments)
        figures.record_kill(*kill_after(rng, seconds, host, pending))
        problems, at_kill = database_state(bench.database(), bench.project_id)
        if problems:
            figures.fail("corruptions", f"database check after the kill: {problems[:5]}")

        restarted_at = int(time.time() * 1000)
        host = bench.start()
        outcome = wait_for_pass(host, bench.project_id, restarted_at)
        if outcome != "indexed":
            figures.fail("corruptions", f"the pass after the restart did not complete: {outcome}")
            continue
        problems, fresh = database_state(bench.database(), bench.project_id)
        if problems:
            figures.fail("corruptions", f"database check after the new pass: {problems[:5]}")
        marker = (f"churn-{trial}/d0000/f00000.txt", 0)
        if not any((path, directory) == marker for path, directory, _ in fresh):
            figures.fail("corruptions", "the pass after the restart missed the new files")
        if at_kill not in (committed, fresh):
            figures.fail(
                "corruptions",
                f"after the kill the index held {len(at_kill)} rows, neither the committed "
                f"{len(committed)} nor the new {len(fresh)}",
            )
        committed = fresh
    host.stop()


# ---------------------------------------------------------------------------------------------
# File writes


def check_replaced(figures, target, old_digest, new_digest, what):
    if not target.exists():
        figures.fail("lost_files", f"{what}: the target is gone")
        return None
    digest = sha256(target)
    if digest not in (old_digest, new_digest):
        figures.fail("torn_files", f"{what}: the target holds neither the old nor the new bytes")
    return digest


def write_scenario(context, figures):
    rng = context.rng
    bench = Bench(context, "write", "docs")
    text_target = bench.project / "notes.md"
    large_target = bench.project / "large.bin"
    large_content = bench.root / "large-content.bin"
    text_target.write_text(random_text(rng, EDITOR_LIMIT_BYTES))
    large_target.write_bytes(rng.randbytes(LARGE_WRITE_BYTES))

    def write_arguments(content):
        return {
            "projectId": bench.project_id,
            "path": text_target.name,
            "content": content,
            "revision": None,
            "force": True,
        }

    def start_large_write():
        """Starts the child on the content written to `large_content` beforehand."""
        return subprocess.Popen(
            [context.large_write_child, str(bench.project), large_target.name, str(large_content)],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
        )

    host = bench.start()
    first = write_arguments(random_text(rng, EDITOR_LIMIT_BYTES))
    text_seconds = timed(lambda: host.ok("write_file", first))
    large_content.write_bytes(rng.randbytes(LARGE_WRITE_BYTES))
    large_seconds = timed(lambda: start_large_write().wait())
    print(f"  write: write_file takes {text_seconds:.2f} s, 20 MiB replace {large_seconds:.2f} s")

    for trial in range(context.trials):
        figures.trials += 1
        content = random_text(rng, EDITOR_LIMIT_BYTES)
        old_digest = sha256(text_target)
        pending = host.send("write_file", write_arguments(content))
        figures.record_kill(*kill_after(rng, text_seconds, host, pending))
        new_digest = hashlib.sha256(content.encode()).hexdigest()
        check_replaced(figures, text_target, old_digest, new_digest, "write_file")

        old_digest = sha256(large_target)
        large_content.write_bytes(rng.randbytes(LARGE_WRITE_BYTES))
        new_digest = sha256(large_content)
        child = start_large_write()
        time.sleep(rng.uniform(0, KILL_WINDOW * large_seconds))
        was_alive = child.poll() is None
        child.kill()
        finished = child.communicate()[0] == b"replaced\n"
        figures.record_kill(was_alive, finished)
        check_replaced(figures, large_target, old_digest, new_digest, "20 MiB replace")

        figures.leftovers_found += count_leftovers(bench.project)
        # The next start (and a listing) is where stale temporary files may be removed.
        host = bench.start()
        entries = host.ok("list_directory", {"projectId": bench.project_id, "path": ""})
        for entry in entries:
            if LEFTOVER_NAME.match(entry["name"]):
                figures.fail("listed_leftovers", f"the listing shows {entry['name']}")
        figures.leftovers_remaining += count_leftovers(bench.project, remove=True)
    host.stop()


# ---------------------------------------------------------------------------------------------
# Copies and moves


def manifest(folder):
    """{path relative to folder: (size, digest)} of every file below it."""
    files = {}
    for parent, _, names in os.walk(folder):
        for name in names:
            path = Path(parent) / name
            files[str(path.relative_to(folder))] = (path.stat().st_size, sha256(path))
    return files


def is_prefix_of(path, original):
    with open(path, "rb") as part, open(original, "rb") as whole:
        return whole.read(os.path.getsize(path)) == part.read()


def check_copy(figures, tree, copies, expected):
    for relative, (_, digest) in expected.items():
        source, copy = tree / relative, copies / relative
        if not source.exists() or sha256(source) != digest:
            figures.fail("lost_files", f"copy: source {relative} is gone or changed")
        if copy.exists() and sha256(copy) != digest:
            if is_prefix_of(copy, source):
                figures.partial_copies += 1
            else:
                figures.fail("torn_files", f"copy: {relative} differs from its source")
    copied = manifest(copies)
    for relative in copied:
        if relative not in expected:
            figures.fail("corruptions", f"copy: unexpected file {relative}")
    if 0 < len(copied) < len(expected):
        figures.cut_operations += 1


def check_move(figures, tree, moved, expected):
    if 0 < sum(len(names) for _, _, names in os.walk(moved)) < len(expected):
        figures.cut_operations += 1
    for relative, (_, digest) in expected.items():
        places = [folder / relative for folder in (tree, moved) if (folder / relative).exists()]
        if not places:
            figures.fail("lost_files", f"move: {relative} is at neither place")
        elif len(places) > 1:
            figures.fail("corruptions", f"move: {relative} is at both places")
        elif sha256(places[0]) != digest:
            figures.fail("torn_files", f"move: {relative} changed")


def undo_transfer(tree, copies, moved):
    for entry in list(copies.iterdir()):
        if entry.is_dir():
            shutil.rmtree(entry)
        else:
            entry.unlink()
    for entry in list(moved.iterdir()):
        os.rename(entry, tree / entry.name)


def transfer_scenario(context, figures):
    rng = context.rng
    bench = Bench(context, "transfer", "site")
    tree, copies, moved = (bench.project / name for name in ("tree", "copies", "moved"))
    for folder in (copies, moved):
        folder.mkdir()
    for number in range(30):
        for file in range(6):
            path = tree / f"part-{number:02d}" / f"file-{file}.bin"
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(rng.randbytes(rng.randint(1, 100_000)))
    for number in range(4):
        (tree / f"large-{number}.bin").write_bytes(rng.randbytes(rng.randint(1, 2) << 20))
    expected = manifest(tree)
    paths = [f"tree/{name}" for name in sorted(os.listdir(tree))]

    def request(kind, destination):
        return {"kind": kind, "paths": paths, "destination": destination}

    def execute_arguments(host, kind, destination):
        arguments = {"projectId": bench.project_id, "request": request(kind, destination)}
        preview = host.ok("preview_file_operation", arguments)
        return {**arguments, "confirmationToken": preview["confirmationToken"]}

    host = bench.start()
    seconds = {}
    for kind, destination in (("copy", "copies"), ("move", "moved")):
        arguments = execute_arguments(host, kind, destination)
        seconds[kind] = timed(lambda: host.ok("execute_file_operation", arguments))
    host.stop()
    undo_transfer(tree, copies, moved)
    print(
        f"  transfer: {len(expected)} files, {len(paths)} items; copy takes "
        f"{seconds['copy']:.2f} s, move {seconds['move']:.2f} s"
    )

    for trial in range(context.trials):
        figures.trials += 1
        for kind, destination, check in (
            ("copy", copies, check_copy),
            ("move", moved, check_move),
        ):
            host = bench.start()
            arguments = execute_arguments(host, kind, destination.name)
            pending = host.send("execute_file_operation", arguments)
            figures.record_kill(*kill_after(rng, seconds[kind], host, pending))
            check(figures, tree, destination, expected)
            figures.leftovers_found += count_leftovers(bench.project, remove=True)
            undo_transfer(tree, copies, moved)


# ---------------------------------------------------------------------------------------------
# Word rendering

WORK_FOLDER_NAME = re.compile(r"^\.tmp[A-Za-z0-9]{6}$")
# A renderer process counts as a survivor when it is still running this long after the kill;
# the program ends them within moments, the bound only allows for a loaded machine.
SURVIVOR_DEADLINE_SECONDS = 30
# The stand-in for LibreOffice: it records its own pid and that of the office process it starts,
# lets that process "convert" for a moment, then writes the PDF. Once the file "hang" exists the
# conversion never ends by itself, so only the end of the program can end it.
SCRIPTED_LIBREOFFICE = """#!/bin/sh
here=$(dirname "$0")
if [ -e "$here/hang" ]; then sleep 600 & else sleep 0.5 & fi
echo "$$ $!" >> "$here/renderers"
wait
out=""
take=""
for a in "$@"; do
  if [ "$take" = 1 ]; then out="$a/document.pdf"; take=""; fi
  if [ "$a" = "--outdir" ]; then take=1; fi
done
printf '%%PDF-1.4 scripted' > "$out"
"""


def small_docx():
    document = (
        '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
        "<w:body><w:p><w:r><w:t>Quarterly figures</w:t></w:r></w:p></w:body></w:document>"
    )
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as package:
        package.writestr(
            "[Content_Types].xml",
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="xml" ContentType="application/xml"/></Types>',
        )
        package.writestr("word/document.xml", document)
    return buffer.getvalue()


def process_alive(pid):
    """True while `pid` is a live process (a zombie waiting for its parent counts as gone)."""
    try:
        with open(f"/proc/{pid}/stat") as stream:
            stat = stream.read()
    except OSError:
        return False
    return stat[stat.rfind(")") + 2 : stat.rfind(")") + 3] not in ("Z", "")


def work_folders(folder):
    if not folder.is_dir():
        return []
    return [entry for entry in os.listdir(folder) if WORK_FOLDER_NAME.match(entry)]


def render_scenario(context, figures):
    rng = context.rng
    bench = Bench(context, "render", "reports")
    (bench.project / "report.docx").write_bytes(small_docx())
    tools = bench.root / "bin"
    temporary = bench.root / "tmp"
    tools.mkdir()
    temporary.mkdir()
    office = tools / "libreoffice"
    office.write_text(SCRIPTED_LIBREOFFICE)
    office.chmod(0o700)
    renderers = tools / "renderers"
    environment = {
        "PATH": f"{tools}:{os.environ.get('PATH', '/usr/bin:/bin')}",
        "TMPDIR": str(temporary),
    }
    word_work = bench.data / "word-work"

    def start():
        host = bench.start(environment)
        settings = host.ok("bootstrap")["settings"]
        for entry in settings["aiProviders"]:
            if entry["provider"] == "local":
                entry.update(enabled=True, baseUrl="http://127.0.0.1:9/v1", model="vision")
        host.ok("save_settings", {"settings": settings})
        choice = {"provider": "local", "model": "vision"}
        host.ok("set_ai_selection", {"mode": "wordParser", "choice": choice})
        return host

    def arguments(instructions):
        # Other instructions each time, so that no session is reused and every call renders.
        return {"projectId": bench.project_id, "path": "report.docx", "instructions": instructions}

    host = start()
    seconds = timed(lambda: host.ok("prepare_word_document", arguments("measured")))
    print(f"  render: a preparation with the scripted renderer takes {seconds:.2f} s")
    (tools / "hang").write_text("")

    for trial in range(context.trials):
        figures.trials += 1
        renderers.write_text("")
        pending = host.send("prepare_word_document", arguments(f"trial {trial}"))
        figures.record_kill(*kill_after(rng, seconds, host, pending))
        killed_at = time.monotonic()
        started = [int(pid) for line in renderers.read_text().split("\n") for pid in line.split()]
        while any(process_alive(pid) for pid in started):
            if time.monotonic() - killed_at > SURVIVOR_DEADLINE_SECONDS:
                break
            time.sleep(0.05)  # polling for the processes' end, bounded by the deadline
        figures.slowest_end = max(figures.slowest_end, time.monotonic() - killed_at)
        alive = [pid for pid in started if process_alive(pid)]
        if alive:
            figures.fail("survivors", f"renderer processes {alive} outlived the host")
            for pid in alive:
                os.kill(pid, 9)
        figures.leftovers_found += len(work_folders(word_work))

        host = start()
        remaining = work_folders(word_work)
        figures.leftovers_remaining += len(remaining)
        if remaining:
            figures.fail("failures", f"working folders {remaining} survived the next start")
        if os.listdir(temporary):
            figures.fail("failures", f"the temporary folder holds {os.listdir(temporary)}")
            for entry in os.listdir(temporary):
                shutil.rmtree(temporary / entry, ignore_errors=True)
    host.stop()
