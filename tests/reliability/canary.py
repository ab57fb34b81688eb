"""The canary key: store a unique key through save_ai_key, drive every command of the command table
through the test host (successes and failures), then look for the key everywhere except the
keyring: every file under the data folder (the database, its WAL and shared-memory files
included) and the project folders, every reply and error text, every event, and the host's
output. Only the key's own field ever receives it, so an error that echoes a wrongly placed value
back to its sender is not mistaken for a leak of the stored key. A command in the table that this
test does not drive fails the test, so the list grows with the table."""

import base64
import http.client
import json
import re
import secrets
import threading
from pathlib import Path

from host import TestHost

COMMAND_NAME = re.compile(r'(?:run_command|blocking)<[^;]*?>\(\s*"([a-z_]+)"')


def table_commands(source_root):
    text = (Path(source_root) / "src" / "commands" / "command_table.h").read_text()
    return sorted(set(COMMAND_NAME.findall(text)))


def collect_events(host, sink, connected):
    """Reads the host's event stream into `sink` until the host ends; sets `connected` once the
    stream is open."""
    connection = http.client.HTTPConnection("127.0.0.1", host.port, timeout=None)
    connection.request("GET", f"/__ipc/events?token={host.token}")
    response = connection.getresponse()
    connected.set()
    try:
        for line in response:
            sink.append(line.decode("utf-8", "replace"))
    except (OSError, http.client.HTTPException):
        pass


def canary_scenario(context, figures):
    root = Path(context.work) / "canary"
    data, library = root / "data", root / "library"
    project = library / "alpha"
    (project / "docs").mkdir(parents=True)
    data.mkdir()
    (project / "notes.md").write_text("hello canary-free world\n")
    (project / "docs" / "plan.md").write_text("plan\n")
    (project / "pixel.png").write_bytes(b"\x89PNG\r\n\x1a\n" + b"\0" * 16)
    (project / "table.csv").write_text("name;count\nalpha;1\n")

    key = "qk-canary-" + secrets.token_hex(20)
    host = TestHost(context.host_binary, data, context.transcript)
    events = []
    connected = threading.Event()
    event_reader = threading.Thread(
        target=collect_events, args=(host, events, connected), daemon=True
    )
    event_reader.start()
    if not connected.wait(60):
        figures.fail("failures", "canary: the event stream did not open")
    answers = []
    driven = set()

    def call(command, arguments=None):
        driven.add(command)
        answer = host.call(command, arguments)
        answers.append((command, answer))
        if answer.get("error", "").startswith("Command not found:"):
            figures.fail("failures", f"canary: {command} is not a command of the host")
        return answer

    def value(command, arguments=None):
        answer = call(command, arguments)
        if not answer.get("ok"):
            figures.fail("failures", f"canary: {command} failed: {answer.get('error')}")
            raise AssertionError(f"{command} failed")
        return answer["value"]

    # The key goes only into save_ai_key's own field: accepted, refused for a provider that takes
    # no key, for an unknown provider, for a malformed key and for a key of the wrong type.
    value("save_ai_key", {"provider": "openai", "key": key})
    value("save_ai_key", {"provider": "groq", "key": f"  {key}  "})
    for arguments in (
        {"provider": "codex", "key": key},
        {"provider": "no-such-provider", "key": key},
        {"provider": "openai", "key": key + "\nsecond line"},
        {"provider": "openai", "key": [key]},
        {"provider": 7, "key": key},
        {"key": key},
    ):
        if call("save_ai_key", arguments).get("ok"):
            figures.fail("failures", f"canary: save_ai_key accepted {sorted(arguments)}")

    snapshot = value("bootstrap")
    providers = {entry["provider"]: entry for entry in snapshot["settings"].get("aiProviders", [])}
    if not providers.get("openai", {}).get("hasKey"):
        figures.fail("failures", "canary: the saved key is not reported as present")

    snapshot = value("add_source", {"path": str(library)})
    source_id = snapshot["sources"][0]["id"]
    project_id = snapshot["projects"][0]["id"]
    call("add_source", {"path": str(root / "missing")})
    value("scan_sources")
    value("set_source_connected", {"id": source_id, "connected": False})
    value("set_source_connected", {"id": source_id, "connected": True})

    files = {"projectId": project_id}
    value("list_directory", {**files, "path": ""})
    call("list_directory", {**files, "path": "../outside"})
    revision = value("read_file", {**files, "path": "notes.md"})["revision"]
    call("read_file", {**files, "path": "missing.md"})
    value("read_image", {**files, "path": "pixel.png"})
    call("read_image", {**files, "path": "notes.md"})
    value("examine_file", {**files, "path": "table.csv"})
    call("examine_file", {**files, "path": "pixel.png"})  # binary, refused as text
    write = {**files, "path": "notes.md", "content": "updated\n", "force": False}
    value("write_file", {**write, "revision": revision})
    call("write_file", {**write, "revision": revision})  # now a conflict
    value("create_entry", {**files, "path": "drafts", "directory": True})
    value("create_entry", {**files, "path": "drafts/a.md", "directory": False})
    call("create_entry", {**files, "path": "drafts/a.md", "directory": False})
    for kind, paths, destination in (
        ("copy", ["notes.md"], "drafts"),
        ("move", ["docs/plan.md"], "drafts"),
        ("delete", ["drafts/a.md"], None),
    ):
        request = {"kind": kind, "paths": paths, "destination": destination}
        preview = value("preview_file_operation", {**files, "request": request})
        token = preview["confirmationToken"]
        value("execute_file_operation", {**files, "request": request, "confirmationToken": token})
    stale = {**files, "request": {"kind": "delete", "paths": ["notes.md"], "destination": None}}
    call("execute_file_operation", {**stale, "confirmationToken": "0" * 64})

    value("get_assistant_access", files)
    value("set_assistant_access", {**files, "mode": "write"})
    call("set_assistant_access", {**files, "mode": "Full"})
    value("set_assistant_access", {**files, "mode": "readOnly"})
    decision = {"chatId": "no-such-chat", "actionId": "no-such-action", "approve": True}
    call("decide_assistant_action", {**files, **decision})

    prepared = value("prepare_assistant_sources", {**files, "paths": ["notes.md", "drafts"]})
    source_ids = [source["id"] for source in prepared["sources"]]
    call("prepare_assistant_sources", {**files, "paths": []})
    (project / ".env").write_text("MODE=canary\n")
    waiting = value("prepare_assistant_sources", {**files, "paths": [".env"]})
    answer = {**files, "approvalId": waiting["approval"]["id"]}
    value("approve_assistant_sources", {**answer, "allow": False})
    call("approve_assistant_sources", {**answer, "allow": True})  # already answered
    value("discard_assistant_sources", {**files, "sourceIds": source_ids + ["no-such-source"]})

    value("index_defaults")
    value("reindex_project", files)
    value("rebuild_index")
    value("index_status")
    value("index_statistics")
    for mode in ("filename", "folder", "content"):
        value("search_files", {"query": "updated", "projectId": project_id, "mode": mode})
    call("search_files", {"query": "x", "projectId": None, "mode": "nonsense"})
    value("search_folders", {"query": "drafts"})
    value("clear_project_index", files)

    settings = value("bootstrap")["settings"]
    value("save_settings", {"settings": settings})
    call("save_settings", {"settings": {**settings, "scanIntervalSeconds": -1}})
    template = {
        "id": "t1",
        "name": "Notes",
        "directories": ["a"],
        "files": [{"path": "a/b.md", "content": "b"}],
    }
    value("save_template", {"template": template})
    value("delete_template", {"id": "t1"})
    call("delete_template", {"id": "default"})
    new_project = {"sourceId": source_id, "name": "beta", "templateId": "default", "client": ""}
    created = value("create_project", new_project)
    call("create_project", new_project)  # the folder exists now
    value("update_project", {"id": created["id"], "patch": {"alias": "B", "pinned": True}})
    value("touch_project", {"id": created["id"]})
    call("touch_project", {"id": "no-such-project"})

    value("ai_preferences")
    call("ask_ai", {**files, "prompt": "  ", "includeOverview": False})
    # Visual Word parsing without an endpoint or a session: each step answers with its refusal.
    call("prepare_word_document", {**files, "path": "notes.md", "instructions": ""})
    call("prepare_word_document", {**files, "path": "notes.md", "instructions": "x" * 4001})
    page = {**files, "id": "no-such-session", "page": 1, "totalPages": 1, "pageText": "[]"}
    call("parse_word_page", {**page, "image": "data:image/jpeg;base64,/9j/"})
    call("parse_word_page", {**page, "totalPages": 501, "image": ""})
    call("complete_word_document", {**files, "id": "no-such-session", "totalPages": 1})
    call("prepare_word_source", {**files, "id": "no-such-session"})
    value("set_ai_selection", {"mode": "assistant", "choice": {"provider": "local", "model": "m"}})
    call("set_ai_selection", {"mode": "inspector", "choice": ["claude", None]})
    value("save_preferred_local_models", {"provider": "ollama", "models": ["a", "b", "a"]})
    call("save_preferred_local_models", {"provider": "codex", "models": []})
    scan = {"level": "standard", "inputKib": 16, "focus": "", "additionalFile": "",
            "excludePatterns": []}
    inspect = {**files, "profileId": None, "options": scan}
    value("set_ai_selection", {"mode": "inspector", "choice": {"provider": "local", "model": "m"}})
    review = value("prepare_inspector_context", inspect)
    call("prepare_inspector_context", {**inspect, "options": {**scan, "inputKib": 97}})
    value("discard_inspector_context", {"contextId": review["id"]})
    value("discard_inspector_context", {"contextId": review["id"]})
    call("draft_project_overview", {**files, "contextId": review["id"]})  # discarded: refused
    review = value("prepare_inspector_context", inspect)
    # Nothing listens at the inspector's endpoint: an inspectable failure, or a refusal.
    call("draft_project_overview", {**files, "contextId": review["id"]})
    overview = {**files, "content": "# Alpha\n", "revision": None}
    call("apply_project_overview", overview)  # no grant yet: refused before any question
    host.request("POST", "/__test/dialogs", {"answers": ["no", "yes", "yes", "yes"]})
    granted = [value("set_inspector_write_access", {**files, "enabled": True}) for _ in "ab"]
    if granted != [False, True] or not value("get_inspector_write_access", files):
        figures.fail("failures", f"canary: the inspector grant went {granted}")
    if value("apply_project_overview", overview) is None:
        figures.fail("failures", "canary: the confirmed PROJECT.md save wrote nothing")
    call("apply_project_overview", overview)  # confirmed, but PROJECT.md exists now: a conflict
    value("set_inspector_write_access", {**files, "enabled": False})

    chat = value("create_chat", files)
    value("create_chat", {"projectId": None})
    call("create_chat", {"projectId": "no-such-project"})
    value("list_chats", files)
    thread = {**files, "chatId": chat["id"]}
    value("open_chat", thread)
    value("get_chat", thread)
    call("get_chat", {"projectId": None, "chatId": chat["id"]})  # another scope
    message = {"prompt": " \n ", "includeOverview": False, "sourceIds": None,
               "scopeProjectIds": []}
    call("send_chat_message", {**thread, **message})  # blank: refused before anything runs
    value("stop_chat", thread)
    value("set_chat_archived", {**thread, "archived": True})
    call("send_chat_message", {**thread, **message, "prompt": "hello"})  # archived
    value("set_chat_archived", {**thread, "archived": False})
    value("delete_chat_message", {**thread, "messageId": "no-such-message"})
    value("delete_chat", thread)
    call("delete_chat", thread)

    host.request("POST", "/__test/dialogs", {"answers": [str(library)]})
    value("choose_directory")
    value("ai_provider_catalog", {"provider": "custom"})
    value("ai_provider_catalog", {"provider": "claude"})
    call("ai_provider_catalog", {"provider": "nobody"})
    call("test_ai_provider", {"provider": "codex"})
    call("test_ai_provider", {"provider": "cursor"})
    # No agent is installed for the host: every sign-in is refused before anything starts.
    call("open_ai_provider", {"provider": "openai", "signIn": True})
    call("open_ai_provider", {"provider": "codex", "signIn": False})
    value("open_external_url", {"url": "https://example.com/quillet"})
    # Git, tool launching and detection start nothing in the host (its launchers only record).
    value("git_info", files)
    call("git_info", {"projectId": "missing"})
    value("launch_tool", {**files, "toolId": "explorer", "path": "docs"})
    call("launch_tool", {**files, "toolId": "cmd", "path": "notes.md"})
    value("detect_supported_tools")
    call("open_external_url", {"url": "file:///etc/passwd"})
    cursor_settings = root / "cursor-settings.json"
    groups = [{"groupName": "Canary", "projects": [{"path": str(project)}, {"path": "rel"}]}]
    cursor_settings.write_text(json.dumps({"dashboard.projectData": groups}))
    integration = {
        "id": "0b7e4a1c-2d3f-4a5b-8c9d-0e1f2a3b4c5d",
        "providerId": "cursor-dashboard",
        "name": "Canary dashboard",
        "enabled": True,
        "configVersion": 1,
        "config": {"settingsPath": str(cursor_settings)},
    }
    value("integration_catalog")
    value("save_integration", {"integration": integration})
    call("save_integration", {"integration": {**integration, "configVersion": 2}})
    value("list_integrations")
    dashboard = value("integration_workspace", {"id": integration["id"]})
    opened = {"id": integration["id"], "projectId": dashboard["groups"][0]["projects"][0]["id"]}
    value("open_integration_project", opened)
    call("open_integration_project", {**opened, "projectId": "missing"})
    host.request("POST", "/__test/dialogs", {"answers": [str(cursor_settings)]})
    field = {"providerId": "cursor-dashboard", "fieldKey": "settingsPath"}
    value("choose_integration_file", field)
    call("choose_integration_file", {**field, "fieldKey": "name"})
    value("remove_integration", {"id": integration["id"]})
    call("remove_integration", {"id": "not-a-uuid"})
    host.request("GET", "/__test/log")
    value("remove_source", {"id": source_id})
    call("remove_source", {"id": source_id})
    value("bootstrap")
    host.stop()
    event_reader.join(timeout=60)  # the stream ends with the host

    missing = sorted(set(table_commands(context.source_root)) - driven)
    for command in missing:
        figures.fail("failures", f"canary: the test does not drive the command {command}")
    print(f"  canary: drove {len(driven)} commands: {', '.join(sorted(driven))}")

    # The key in clear, and the two encodings a careless writer might use.
    needles = [key.encode(), base64.b64encode(key.encode()), key.encode().hex().encode()]
    places = {}
    for folder in (data, library):
        for path in sorted(folder.rglob("*")):
            if path.is_file():
                places[str(path)] = path.read_bytes()
        places[f"names under {folder}"] = "\n".join(map(str, folder.rglob("*"))).encode()
    places["host output and replies"] = "\n".join(context.transcript).encode()
    places["replies"] = json.dumps(answers).encode()
    places["events"] = "".join(events).encode()
    for where, content in places.items():
        if any(needle in content for needle in needles):
            figures.fail("leaks", f"canary: the stored key was found in {where}")
    figures.trials += 1
    print(f"  canary: searched {len(places)} places for the key")
