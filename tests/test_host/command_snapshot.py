#!/usr/bin/env python3
"""A fixed run of commands through the test host, written out with everything that changes from
run to run masked, so that two builds can be compared by their answers.

The run builds a small library in a scratch folder (two projects, a text file, a three-page Word
document), points the local endpoint at the loopback fake endpoint, and calls a fixed list of
commands: the library and file commands, the AI preferences, the provider catalogs, connection
tests and sign-in refusals, a chat turn answered by the fake endpoint, the one-shot question, and
the whole visual Word parse (preparation with the installed renderer, pages, completion, the
assistant source), each with some of its refusals. Every answer is written as one JSON line:
{"step": ..., "command": ..., "answer": {...}}, followed by the requests the fake endpoint
received.

Usage:
  tests/test_host/command_snapshot.py [--build build/asan] --out FILE
  diff before.jsonl after.jsonl      # empty when the two builds answer alike

Masked: the scratch folder, the fake endpoint's port, ids the program makes up (chats, messages,
sessions, approvals, contexts), times, revisions and hashes, and the rendered PDF.
"""

import argparse
import base64
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reliability"))
from host import TestHost  # noqa: E402

# Bounded waits for a state; generous because sanitizer builds on a loaded machine are slow.
REPLY_DEADLINE_SECONDS = 300

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/'
    'package/2006/content-types"><Default Extension="rels" ContentType="application/'
    'vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType='
    '"application/xml"/><Override PartName="/word/document.xml" ContentType="application/'
    'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
RELATIONSHIPS = (
    '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.'
    'org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.'
    'openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/'
    'document.xml"/></Relationships>')
PAGE_BREAK = '<w:p><w:r><w:br w:type="page"/></w:r></w:p>'

# A JPEG data URL the page checks accept: the JPEG start marker and a few bytes.
PAGE_IMAGE = "data:image/jpeg;base64," + base64.b64encode(b"\xff\xd8\xff\xe0fake").decode()

# Keys whose values the program makes up at each run, and the index status, which depends on how
# far the index pass that adding the library started has come.
MASKED_KEYS = re.compile(
    r"^(id|chatId|messageId|assistantMessageId|sessionId|approvalId|contextId|actionId|"
    r"confirmationToken|revision|hash|documentHash|pdf|createdAt|updatedAt|modifiedAt|"
    r"lastOpenedAt|openedAt|addedAt|indexedAt|lastIndexedAt|startedAt|finishedAt|"
    r"lastScanAt|scannedAt|expiresAt|modified|mtime|size|durationMs|elapsedMs|indexStatus)$")
UUID = re.compile(r"\b[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\b")
ISO_TIME = re.compile(r"\b\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:?\d{2})?")


def docx(pages):
    """A minimal Word document with one paragraph per page."""
    body = PAGE_BREAK.join(f"<w:p><w:r><w:t>{text}</w:t></w:r></w:p>" for text in pages)
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        archive.writestr("[Content_Types].xml", CONTENT_TYPES)
        archive.writestr("_rels/.rels", RELATIONSHIPS)
        archive.writestr("word/document.xml",
                         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                         f'<w:document xmlns:w="{W}"><w:body>{body}</w:body></w:document>')
    return buffer.getvalue()


def write_library(root):
    alpha = os.path.join(root, "Alpha")
    beta = os.path.join(root, "Beta")
    os.makedirs(os.path.join(alpha, "notes"))
    os.makedirs(beta)
    with open(os.path.join(alpha, "PROJECT.md"), "w") as handle:
        handle.write("# Alpha\n\nA project about quarterly figures.\n")
    with open(os.path.join(alpha, "notes", "plan.txt"), "w") as handle:
        handle.write("First line of the plan.\nSecond line mentions figures.\n")
    with open(os.path.join(alpha, "Report.docx"), "wb") as handle:
        handle.write(docx(["First page", "Second page", "Third page"]))
    with open(os.path.join(beta, "README.md"), "w") as handle:
        handle.write("# Beta\n")


class Masker:
    def __init__(self, replacements):
        self.replacements = replacements

    def text(self, value):
        for old, new in self.replacements:
            value = value.replace(old, new)
        value = UUID.sub("<uuid>", value)
        return ISO_TIME.sub("<time>", value)

    def value(self, value, key=None):
        if key is not None and MASKED_KEYS.match(key) and value is not None:
            return f"<{key}>"
        if isinstance(value, dict):
            return {name: self.value(inner, name) for name, inner in value.items()}
        if isinstance(value, list):
            return [self.value(inner) for inner in value]
        if isinstance(value, str):
            return self.text(value)
        return value


class Run:
    def __init__(self, host, masker, out):
        self.host = host
        self.masker = masker
        self.out = out

    def call(self, step, command, arguments=None):
        answer = self.host.call(command, arguments or {})
        record = {"step": step, "command": command, "answer": self.masker.value(answer)}
        self.out.write(json.dumps(record, sort_keys=True) + "\n")
        self.out.flush()
        return answer

    def value(self, step, command, arguments=None):
        answer = self.call(step, command, arguments)
        if not answer.get("ok"):
            raise SystemExit(f"{step}: {command} failed: {answer.get('error')}")
        return answer["value"]


def wait_for_reply(host, chat_id, project_id):
    """Polls the chat (unrecorded) until its reply is no longer pending."""
    deadline = time.monotonic() + REPLY_DEADLINE_SECONDS
    while time.monotonic() < deadline:
        view = host.call("get_chat", {"chatId": chat_id, "projectId": project_id})
        messages = view.get("value", {}).get("messages", [])
        if view.get("ok") and messages and messages[-1].get("status") != "pending":
            return
        time.sleep(0.2)
    raise SystemExit("the chat reply did not arrive")


def scenario(run, library, fake_origin):
    settings = run.value("start", "bootstrap")["settings"]
    run.value("library", "add_source", {"path": library})
    projects = run.value("library", "bootstrap")["projects"]
    ids = {project["name"]: project["id"] for project in projects}
    alpha = ids["Alpha"]
    run.call("library", "list_directory", {"projectId": alpha, "path": ""})
    run.call("library", "read_file", {"projectId": alpha, "path": "notes/plan.txt"})
    run.call("library", "read_file", {"projectId": alpha, "path": "missing.txt"})
    run.call("library", "index_defaults")
    run.call("library", "git_info", {"projectId": alpha})
    run.call("library", "get_assistant_access", {"projectId": alpha})

    # Before any endpoint is enabled.
    run.call("ai", "ai_preferences")
    run.call("ai", "ask_ai", {"projectId": alpha, "prompt": "Hello", "includeOverview": False})
    run.call("word", "prepare_word_document",
             {"projectId": alpha, "path": "Report.docx", "instructions": ""})

    providers = [
        {**entry, "enabled": True, "baseUrl": f"{fake_origin}/v1", "model": "fake-model"}
        if entry["provider"] == "local" else entry
        for entry in settings["aiProviders"]
    ]
    run.value("ai", "save_settings", {"settings": {**settings, "aiProviders": providers}})
    run.call("ai", "set_ai_selection",
             {"mode": "assistant", "choice": {"provider": "local", "model": "fake-model"}})
    run.call("ai", "set_ai_selection",
             {"mode": "assistant", "choice": {"provider": "claude", "model": None}})
    run.call("ai", "save_preferred_local_models", {"provider": "local", "models": ["a", "b"]})
    run.call("ai", "save_preferred_local_models", {"provider": "codex", "models": []})
    run.call("ai", "ai_preferences")

    for provider in ["local", "openai", "codex", "claude", "cursor"]:
        run.call("provider", "ai_provider_catalog", {"provider": provider})
    for provider in ["local", "cursor"]:
        run.call("provider", "test_ai_provider", {"provider": provider})
    for provider, sign_in in [("local", True), ("codex", False)]:
        run.call("provider", "open_ai_provider", {"provider": provider, "signIn": sign_in})

    run.call("ai", "ask_ai", {"projectId": alpha, "prompt": "Hello", "includeOverview": True})
    run.call("ai", "ask_ai", {"projectId": alpha, "prompt": "", "includeOverview": False})

    # A chat turn answered by the fake endpoint, and the refusals around it.
    chat = run.value("chat", "create_chat", {"projectId": alpha})
    run.call("chat", "send_chat_message",
             {"chatId": chat["id"], "projectId": alpha, "prompt": "", "includeOverview": False})
    run.call("chat", "send_chat_message",
             {"chatId": chat["id"], "projectId": alpha, "prompt": "Summarise the plan.",
              "includeOverview": True})
    wait_for_reply(run.host, chat["id"], alpha)
    run.call("chat", "get_chat", {"chatId": chat["id"], "projectId": alpha})
    run.call("chat", "list_chats", {"projectId": alpha})
    global_chat = run.value("chat", "create_chat", {})
    run.call("chat", "send_chat_message",
             {"chatId": global_chat["id"], "prompt": "Which projects exist?",
              "includeOverview": False})
    wait_for_reply(run.host, global_chat["id"], None)
    run.call("chat", "open_chat", {"chatId": global_chat["id"]})
    run.call("chat", "stop_chat", {"chatId": global_chat["id"]})
    run.call("chat", "set_chat_archived",
             {"chatId": chat["id"], "projectId": alpha, "archived": True})
    run.call("chat", "send_chat_message",
             {"chatId": chat["id"], "projectId": alpha, "prompt": "Again",
              "includeOverview": False})
    run.call("chat", "delete_chat", {"chatId": global_chat["id"]})

    # The visual Word parse: its refusals, then a whole document.
    run.call("word", "prepare_word_document",
             {"projectId": alpha, "path": "Report.docx", "instructions": "x" * 4001})
    run.call("word", "prepare_word_document",
             {"projectId": alpha, "path": "notes/plan.txt", "instructions": ""})
    session = run.call("word", "prepare_word_document",
                       {"projectId": alpha, "path": "Report.docx", "instructions": "Keep tables."})
    page = {"projectId": alpha, "id": "missing", "page": 1, "totalPages": 2, "pageText": "First",
            "image": PAGE_IMAGE}
    run.call("word", "parse_word_page", page)
    run.call("word", "parse_word_page", {**page, "totalPages": 501})
    run.call("word", "parse_word_page", {**page, "image": "data:image/png;base64,AAAA"})
    run.call("word", "parse_word_page", {**page, "image": "data:image/jpeg;base64,@@@"})
    run.call("word", "complete_word_document", {"projectId": alpha, "id": "missing",
                                                "totalPages": 2})
    if session.get("ok"):
        session_id = session["value"]["id"]
        for number in [1, 2]:
            run.call("word", "parse_word_page",
                     {**page, "id": session_id, "page": number, "pageText": f"Page {number}"})
        run.call("word", "parse_word_page", {**page, "id": session_id, "totalPages": 3})
        run.call("word", "complete_word_document",
                 {"projectId": alpha, "id": session_id, "totalPages": 2})
        run.call("word", "prepare_word_source", {"projectId": alpha, "id": session_id})
        run.call("word", "prepare_word_document",
                 {"projectId": alpha, "path": "Report.docx", "instructions": "Keep tables."})


def write_endpoint_requests(out, masker, fake_origin):
    """What the fake endpoint was asked, in order: method, path and body (headers left out)."""
    with urllib.request.urlopen(f"{fake_origin}/__fake/requests") as response:
        requests = json.load(response)["requests"]
    for request in requests:
        body = request["body"]
        try:
            body = json.loads(body) if body else None
        except ValueError:
            pass
        record = {"step": "endpoint", "method": request["method"], "path": request["path"],
                  "body": masker.value(body)}
        out.write(json.dumps(record, sort_keys=True) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--build", default=os.path.join(root, "build", "asan"))
    parser.add_argument("--out", required=True)
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)

    scratch = tempfile.mkdtemp(prefix="quillet-snapshot-")
    fake = None
    host = None
    try:
        library = os.path.join(scratch, "library")
        data = os.path.join(scratch, "data")
        os.makedirs(data)
        write_library(library)
        fake = subprocess.Popen([os.path.join(build, "quillet-fake-openai")],
                                stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        line = fake.stdout.readline().decode().strip()
        match = re.match(r"quillet-fake-openai listening on (http://127\.0\.0\.1:(\d+))/$", line)
        if not match:
            raise SystemExit(f"the fake endpoint did not start: {line!r}")
        fake_origin, fake_port = match.group(1), match.group(2)
        # The home folder holds the agents' own folders; a scratch one keeps the run alike.
        home = os.path.join(scratch, "home")
        os.makedirs(home)
        host = TestHost(os.path.join(build, "quillet-test-host"), data,
                        environment={"HOME": home})
        masker = Masker([(scratch, "<scratch>"), (fake_port, "<port>")])
        with open(arguments.out, "w") as out:
            scenario(Run(host, masker, out), library, fake_origin)
            write_endpoint_requests(out, masker, fake_origin)
    finally:
        if host is not None:
            host.stop()
        if fake is not None:
            fake.terminate()
            fake.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
