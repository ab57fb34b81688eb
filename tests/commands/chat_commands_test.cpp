// The chat commands through the command table on a real workspace, with the loopback fake endpoint
// (or a scripted agent) answering the replies and a recording shell counting the events. The
// races between a finishing reply, a stop and a later send are made deterministic by holding the
// reply at the turn's seams, never by sleeping.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "ai/memory_keyring.h"
#include "base/json_codec.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
#include "fake_openai/fake_openai.h"
#include "runtime/runtime.h"
#include "support/app_state.h"
#include "support/eventually.h"
#include "support/fake_agent.h"
#include "support/limit_hold.h"
#include "support/proc_files.h"
#include "support/recording_shell.h"
#include "support/workspace_fixture.h"
#include "workspace/project_fixture.h"

namespace quillet::testing {
namespace {

using Json = nlohmann::json;

// Also the answer for a chat that exists but is asked for under another project, so a wrong scope
// looks the same as an unknown id.
constexpr const char* NOT_FOUND = "Conversation was not found in this assistant.";
constexpr const char* PENDING = "Wait for the current response or stop it first.";
constexpr const char* ARCHIVED =
    "This conversation is archived. Restore it before sending another message.";
constexpr const char* TOO_MANY =
    "Too many requests are running. Wait for a response or stop one first.";

// The nesting of the braces matters: it makes "choices" an array holding one object, whose
// "message" carries the text.
FakeReply answer(const std::string& text) {
    return {{"json", {{"choices", {{{"message", {{"content", text}}}}}}}}};
}

// A point a background thread stops at until the test lets it go.
class Gate {
public:
    // Works once per gate: a second set_value on the same promise throws. A test that runs another
    // turn therefore needs a new gate or must clear the hook first.
    void pass() {
        m_reached.set_value();
        m_opened.wait();
    }
    // The wait is bounded, so a thread that does not arrive fails the test instead of hanging it.
    // Waiting does not use up the future, so this may be asked again.
    bool reached() {
        return m_reached_future.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    }
    void open() { m_open.set_value(); }

private:
    std::promise<void> m_reached;
    // Initialised from the promise above it, so the declaration order of these members must stay:
    // the promise has to be constructed first. The same holds for the pair below.
    std::future<void> m_reached_future = m_reached.get_future();
    std::promise<void> m_open;
    std::shared_future<void> m_opened = m_open.get_future().share();
};

class ChatCommands : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        ASSERT_TRUE(m_fake.listening());
        m_source = add_source("s1", m_project.base().string());
        add_project("p1", m_source, "project");
        m_state = app_state_over(workspace());
        std::filesystem::create_directories(data_folder() / "ai");
        m_state->ai_store = std::make_shared<AiStore>((data_folder() / "ai").string());
        // The keyring is set through a free function, not on the state, so it would outlast this
        // fixture if TearDown did not set it back to null.
        set_app_keyring(std::make_shared<MemoryKeyring>());
        use_endpoint(m_fake.origin() + "/v1");
    }
    void TearDown() override {
        // Every turn must be gone before the workspace it points at.
        EXPECT_TRUE(eventually([&] {
            // An empty registry alone is not enough: a turn can be taken out of it while a thread
            // is still at work, so the busy blocking threads must also come down to zero.
            return m_state->running_chats->lock().value()->empty() &&
                   runtime::Runtime::shared().busy_blocking_threads() == 0;
        }));
        for (auto& task : m_tasks)
            EXPECT_TRUE(eventually([&] { return task.finished(); }));
        set_app_keyring(nullptr);
    }

    // Writes the settings row directly in the database, replacing an earlier one, so a test can
    // change the endpoint between two sends.
    void use_endpoint(const std::string& base_url) {
        Settings settings = default_settings();
        settings.ai_base_url = base_url;
        settings.ai_model = "m";
        // The JSON goes inside a single-quoted SQL literal, so each single quote in it is doubled:
        // it's becomes it''s.
        std::string quoted;
        for (char c : json::write_json(settings))
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        exec("INSERT OR REPLACE INTO kv(key,value) VALUES('settings','" + quoted + "')");
    }

    // Goes through the real command table with the arguments as JSON text, so key lookup and
    // argument parsing are exercised along with the command body.
    commands::CommandReply call(const std::string& name, const Json& arguments) {
        commands::CommandEnvironment environment{m_state, runtime::AppHandle(m_shell)};
        return commands::testing::call(commands::command_table(), environment, name,
                                       arguments.dump());
    }
    // For calls that are expected to succeed. A refusal is recorded as a test failure and gives a
    // null value, because parsing the plain error sentence as JSON would throw.
    Json value(const std::string& name, const Json& arguments) {
        commands::CommandReply reply = call(name, arguments);
        EXPECT_TRUE(reply.ok()) << name << ": " << reply.text;
        return reply.ok() ? Json::parse(reply.text) : Json();
    }
    static Json scope(const std::string& chat, const Json& project = "p1") {
        return {{"chatId", chat}, {"projectId", project}};
    }
    // Returns as soon as the command has answered, while the assistant's reply is still to come;
    // tests wait for that through the shell's events or a gate. The raw reply is handed back so
    // that refusals can be compared.
    commands::CommandReply send(const std::string& chat, const std::string& prompt,
                                const Json& project = "p1") {
        Json arguments = scope(chat, project);
        arguments["prompt"] = prompt;
        arguments["includeOverview"] = false;
        return call("send_chat_message", arguments);
    }
    // Creating a chat emits an event of its own, which is why many tests empty the shell's record
    // right after this call.
    std::string create(const Json& project = "p1") {
        return value("create_chat", {{"projectId", project}})["id"];
    }
    // The chat's turn handle, kept so that teardown waits for an aborted turn too.
    runtime::TaskHandle turn_of(const std::string& chat) {
        // at() throws when the chat has no entry, so ask for the handle while the turn is known to
        // be registered, before a stop or the turn's end removes it.
        runtime::TaskHandle task = m_state->running_chats->lock().value()->at(chat).task;
        m_tasks.push_back(task);
        return task;
    }
    // The project is given as JSON text, quotes included, so that the global scope can be written
    // as a bare null.
    std::string changed(const std::string& chat, const std::string& project = "\"p1\"") {
        return R"(assistant-changed {"projectId":)" + project + R"(,"chatId":")" + chat + "\"}";
    }
    // Gives the messages in insertion order as role:status:content joined by bars. An empty
    // content leaves a trailing colon, as in "assistant:stopped:".
    std::string statuses(const std::string& chat) {
        return query(
            "SELECT group_concat(role||':'||status||':'||content,'|') FROM (SELECT * "
            "FROM chat_messages WHERE chat_id='" +
            chat + "' ORDER BY rowid)");
    }
    // Adds entries with no task behind them, to reach the limit on running chats without starting
    // turns. Nothing will remove them, so the test has to clear the registry before teardown waits
    // for it to be empty.
    void fill_registry(size_t count) {
        auto chats = m_state->running_chats->lock().value();
        for (size_t i = 0; i < count; ++i)
            (*chats)["other" + std::to_string(i)] = RunningChat{"m", "p1", {}};
    }

    FakeOpenAi m_fake;
    ProjectFolder m_project;
    Source m_source;
    std::shared_ptr<runtime::AppState> m_state;
    std::shared_ptr<RecordingShell> m_shell = std::make_shared<RecordingShell>();
    std::vector<runtime::TaskHandle> m_tasks;
};

TEST_F(ChatCommands, ChatsStayInTheirScopeAndTheNewestIsSelected) {
    std::string a = create();
    std::string global = create(nullptr);
    std::string b = create();
    // One event per creation, in order, with a null project for the global chat.
    EXPECT_EQ(m_shell->taken(),
              (std::vector<std::string>{changed(a), changed(global, "null"), changed(b)}));
    Json project_chats = value("list_chats", {{"projectId", "p1"}});
    ASSERT_EQ(project_chats.size(), 2u);
    EXPECT_EQ(project_chats[0]["id"], b);
    EXPECT_EQ(project_chats[0]["active"], true);
    EXPECT_EQ(project_chats[1]["active"], false);
    EXPECT_EQ(project_chats[0]["title"], "New conversation");
    Json global_chats = value("list_chats", {{"projectId", nullptr}});
    ASSERT_EQ(global_chats.size(), 1u);
    // The key must be present with a null value; leaving it out would not do.
    EXPECT_TRUE(global_chats[0].contains("projectId"));
    EXPECT_TRUE(global_chats[0]["projectId"].is_null());
    EXPECT_EQ(query("SELECT scope FROM chat_selection WHERE chat_id='" + global + "'"), "");
    EXPECT_EQ(value("list_chats", Json::object()).size(), 1u);  // a missing key is the global one
    EXPECT_TRUE(value("list_chats", {{"projectId", "nobody"}}).empty());

    // Three mismatches: a project chat asked for globally, a global chat asked for in a project,
    // and an unknown id. All four commands must give the same answer to each.
    for (const auto& [chat, project] : std::vector<std::pair<std::string, Json>>{
             {a, nullptr}, {global, "p1"}, {"nobody", "p1"}}) {
        for (const char* command : {"get_chat", "open_chat", "stop_chat", "delete_chat"}) {
            commands::CommandReply reply = call(command, scope(chat, project));
            EXPECT_EQ(reply.text, NOT_FOUND) << command;
        }
    }
    commands::CommandReply missing = call("create_chat", {{"projectId", "nobody"}});
    EXPECT_FALSE(missing.ok());
    // Still the three chats made above: the refused creation left no row.
    EXPECT_EQ(query("SELECT count(*) FROM chats"), "3");

    // Equal times: the later inserted first, both in the list and when the selection moves.
    exec("UPDATE chats SET updated_at=5");
    project_chats = value("list_chats", {{"projectId", "p1"}});
    EXPECT_EQ(project_chats[0]["id"], b);
    Json opened = value("open_chat", scope(a));
    EXPECT_EQ(opened["chat"]["active"], true);
    EXPECT_EQ(opened["messages"], Json::array());
    // Opening moved the selection to the first chat; archiving it must hand the selection back to
    // the other chat of the project.
    value("set_chat_archived", {{"chatId", a}, {"projectId", "p1"}, {"archived", true}});
    EXPECT_EQ(value("get_chat", scope(b))["chat"]["active"], true);
    // Neither opening nor archiving counts as activity, so the time set above stays.
    EXPECT_EQ(query("SELECT updated_at FROM chats WHERE id='" + a + "'"), "5");
    // Drops the events so far, so that the empty record checked at the end speaks for the two
    // reads and the open that follow.
    m_shell->taken();
    value("get_chat", scope(a));
    value("list_chats", {{"projectId", "p1"}});
    Json archived_open = value("open_chat", scope(a));  // archived, yet opened and selected
    EXPECT_EQ(archived_open["chat"]["archived"], true);
    EXPECT_EQ(archived_open["chat"]["active"], true);
    EXPECT_TRUE(m_shell->events().empty());
}

TEST_F(ChatCommands, AMalformedSourceListFailsTheViewButNotTheList) {
    std::string chat = create();
    exec("INSERT INTO chat_messages(id,chat_id,role,content,status,created_at) VALUES('u1','" +
         chat + "','user','hi','complete',1)");
    // The metadata is valid JSON but an object where a list is needed, so it is the shape that
    // fails and not the parsing.
    exec("INSERT INTO chat_message_sources(message_id,metadata,evidence) VALUES('u1','{}','[]')");
    commands::CommandReply view = call("get_chat", scope(chat));
    EXPECT_FALSE(view.ok());
    EXPECT_FALSE(view.text.empty());
    EXPECT_EQ(call("open_chat", scope(chat)).text, view.text);
    EXPECT_EQ(value("list_chats", {{"projectId", "p1"}}).size(), 1u);
    // With a list in the same row the view can be read again, which shows that the metadata was
    // the cause of the failure.
    exec(
        "UPDATE chat_message_sources SET metadata='[{\"path\":\"a.md\",\"directory\":false,"
        "\"fileCount\":1}]'");
    // Keys in record order; a message without file actions has no "actions" key.
    EXPECT_NE(
        call("get_chat", scope(chat))
            .text.find(
                R"({"id":"u1","role":"user","content":"hi","status":"complete","createdAt":1,)"
                R"("sources":[{"path":"a.md","directory":false,"fileCount":1}]}])"),
        std::string::npos);
}

TEST_F(ChatCommands, ASendStoresBothMessagesAndTheReplyFollows) {
    std::string chat = create();
    // Created later, so it is the newest and selected chat until the send moves the first one
    // ahead of it.
    std::string other = create();
    m_shell->taken();
    // Queued before the send, because the turn may reach the endpoint as soon as the command has
    // stored the messages.
    m_fake.queue({answer("The answer.")});
    commands::CommandReply sent = send(chat, "  first   question\n");
    ASSERT_TRUE(sent.ok()) << sent.text;
    Json view = Json::parse(sent.text);
    // The title has its inner spaces collapsed, while the stored message is only trimmed at both
    // ends and keeps the three spaces between its words.
    EXPECT_EQ(view["chat"]["title"], "first question");
    EXPECT_EQ(view["chat"]["pending"], true);
    EXPECT_EQ(view["chat"]["active"], true);
    ASSERT_EQ(view["messages"].size(), 2u);
    EXPECT_EQ(view["messages"][0]["content"], "first   question");
    EXPECT_EQ(view["messages"][1]["status"], "pending");
    EXPECT_EQ(view["messages"][1]["content"], "");
    // Both messages and the chat carry one and the same time, so the order of the two messages
    // cannot be told from it.
    EXPECT_EQ(view["messages"][0]["createdAt"], view["messages"][1]["createdAt"]);
    EXPECT_EQ(view["chat"]["updatedAt"], view["messages"][0]["createdAt"]);
    EXPECT_EQ(query("SELECT count(*) FROM chat_message_sources"), "0");

    // Two events: one from the send and one from the stored reply. The second shows that the final
    // text is in the database.
    ASSERT_TRUE(m_shell->wait_for(2));
    EXPECT_EQ(m_shell->events(), (std::vector<std::string>{changed(chat), changed(chat)}));
    EXPECT_EQ(statuses(chat), "user:complete:first   question|assistant:complete:The answer.");
    Json body = Json::parse(m_fake.requests().at(0).body);
    EXPECT_EQ(body["max_tokens"], 8192);
    EXPECT_EQ(body["tools"].size(), 1u);
    EXPECT_EQ(value("list_chats", {{"projectId", "p1"}})[1]["id"], other);

    // The global assistant: no tools, the smaller budget.
    std::string global = create(nullptr);
    m_fake.queue({answer("Global.")});
    ASSERT_TRUE(send(global, "hello", nullptr).ok());
    // The record was not emptied since the first send, so the count goes on: two events from that
    // chat, one for creating the global chat, and two for its send and reply make five.
    ASSERT_TRUE(m_shell->wait_for(5));
    body = Json::parse(m_fake.requests().at(1).body);
    EXPECT_EQ(body["max_tokens"], 2048);
    EXPECT_FALSE(body.contains("tools"));
}

TEST_F(ChatCommands, RefusedSendsLeaveNothingBehind) {
    std::string chat = create();
    std::string archived = create();
    std::string pending = create();
    exec("UPDATE chats SET archived=1 WHERE id='" + archived + "'");
    exec("INSERT INTO chat_messages(id,chat_id,role,content,status,created_at) VALUES('w','" +
         pending + "','assistant','','pending',1)");
    // Seven entries here and the pending chat's own make eight, which is the limit: a chat without
    // an entry would be the ninth.
    fill_registry(7);
    (*m_state->running_chats->lock().value())[pending] = RunningChat{"w", "p1", {}};
    m_shell->taken();
    struct Case {
        std::string chat;
        std::string prompt;
        std::string error;
    };
    // The order of the rules shows in the answers: the registry is already full, yet the unknown
    // and the archived chat get their own sentences, so those checks come before the count.
    for (const Case& c : std::vector<Case>{
             {chat, " \n\t", "Write a message first."},
             {chat, std::string("hi\0", 3), "Enter text up to 20,000 bytes."},
             {chat, std::string(20'001, 'x'), "Enter text up to 20,000 bytes."},
             {"nobody", "hi", NOT_FOUND},
             {archived, "hi", ARCHIVED},
             {chat, "hi", TOO_MANY},    // a ninth chat
             {pending, "hi", PENDING},  // registered: past the count, then the pending rule
         }) {
        EXPECT_EQ(send(c.chat, c.prompt).text, c.error) << c.error;
    }
    // Archived comes before the provider: an unusable endpoint does not change the answer.
    use_endpoint("");
    EXPECT_EQ(send(archived, "hi").text, ARCHIVED);
    // Makes room again, so that the next send gets past the count and fails on the unusable
    // endpoint.
    m_state->running_chats->lock().value()->clear();
    EXPECT_FALSE(send(chat, "hi").ok());
    // The one row is the pending message inserted above, so none of the refused sends stored
    // anything.
    EXPECT_EQ(query("SELECT count(*) FROM chat_messages"), "1");
    EXPECT_TRUE(m_shell->events().empty());
}

TEST_F(ChatCommands, StopArchiveAndDeleteFollowTheirRules) {
    std::string chat = create();
    std::string other = create();
    // A known old time, so that a later check can tell whether a command touched the chat.
    exec("UPDATE chats SET updated_at=7");
    exec(
        "INSERT INTO chat_messages(id,chat_id,role,content,status,created_at) VALUES"
        "('u1','" +
        chat +
        "','user','first words','complete',1),"
        "('a1','" +
        chat + "','assistant','','pending',1)");
    m_shell->taken();

    // No turn is registered for this chat, so the stored pending message is what blocks both
    // archiving and deleting a message.
    EXPECT_EQ(
        call("set_chat_archived", {{"chatId", chat}, {"projectId", "p1"}, {"archived", true}}).text,
        "Stop the current response before archiving or restoring this conversation.");
    EXPECT_EQ(
        call("delete_chat_message", {{"chatId", chat}, {"projectId", "p1"}, {"messageId", "u1"}})
            .text,
        "Stop the current response before deleting a message.");
    EXPECT_TRUE(m_shell->events().empty());

    // A pending message without a registered turn is stopped all the same.
    Json stopped = value("stop_chat", scope(chat));
    EXPECT_EQ(stopped["messages"][1]["status"], "stopped");
    EXPECT_EQ(stopped["messages"][1]["content"], "");
    EXPECT_GT(stopped["chat"]["updatedAt"].get<int64_t>(), 7);
    // Without a pending message nothing changes, and the event still goes out.
    Json again = value("stop_chat", scope(other));
    EXPECT_EQ(again["chat"]["updatedAt"], 7);
    EXPECT_EQ(m_shell->taken(), (std::vector<std::string>{changed(chat), changed(other)}));

    // Deleting the first user message re-titles the chat and keeps its time; an unknown id
    // deletes nothing and still succeeds.
    exec("UPDATE chats SET updated_at=9, title='first words' WHERE id='" + chat + "'");
    value("delete_chat_message", {{"chatId", chat}, {"projectId", "p1"}, {"messageId", "nobody"}});
    value("delete_chat_message", {{"chatId", chat}, {"projectId", "p1"}, {"messageId", "u1"}});
    Json summary = value("get_chat", scope(chat))["chat"];
    EXPECT_EQ(summary["title"], "New conversation");
    EXPECT_EQ(summary["updatedAt"], 9);
    EXPECT_EQ(statuses(chat), "assistant:stopped:");
    // One event for each of the two deletions, the unknown id included.
    EXPECT_EQ(m_shell->taken(), (std::vector<std::string>{changed(chat), changed(chat)}));

    // Archiving the selected chat selects the latest other one; with none left, nothing.
    value("open_chat", scope(chat));
    Json archived =
        value("set_chat_archived", {{"chatId", chat}, {"projectId", "p1"}, {"archived", true}});
    EXPECT_EQ(archived["archived"], true);
    EXPECT_EQ(archived["active"], false);
    EXPECT_EQ(value("get_chat", scope(other))["chat"]["active"], true);
    value("set_chat_archived", {{"chatId", other}, {"projectId", "p1"}, {"archived", true}});
    // Both chats of the project are archived now, so the scope has no selection row left.
    EXPECT_EQ(query("SELECT count(*) FROM chat_selection"), "0");
    // Restoring selects only in a scope without a selection.
    EXPECT_EQ(value("set_chat_archived",
                    {{"chatId", chat}, {"projectId", "p1"}, {"archived", false}})["active"],
              true);
    EXPECT_EQ(value("set_chat_archived",
                    {{"chatId", other}, {"projectId", "p1"}, {"archived", false}})["active"],
              false);
    // The time set before the deletion has survived opening, archiving and restoring.
    EXPECT_EQ(query("SELECT updated_at FROM chats WHERE id='" + chat + "'"), "9");

    // Deleting the selected chat selects the newest remaining one.
    value("delete_chat", scope(chat));
    // Deleting the chat takes its messages with it.
    EXPECT_EQ(query("SELECT count(*) FROM chat_messages"), "0");
    EXPECT_EQ(value("list_chats", {{"projectId", "p1"}})[0]["active"], true);
}

TEST_F(ChatCommands, DeleteAbortsOnlyATurnOfTheSameScope) {
    std::string chat = create();
    (*m_state->running_chats->lock().value())[chat] = RunningChat{"a1", "elsewhere", {}};
    // The entry has the chat's id but belongs to another project, so the chat is deleted while the
    // entry stays. It is cleared by hand because no turn stands behind it.
    value("delete_chat", scope(chat));
    EXPECT_TRUE(m_state->running_chats->lock().value()->contains(chat));
    m_state->running_chats->lock().value()->clear();
}

// Holding the reply before its finishing step: a stop that takes the registry first wins, and
// nothing the endpoint said is stored; a stop after the reply was stored changes nothing.
TEST_F(ChatCommands, AStopAndAFinishingReplyNeverBothWin) {
    for (bool stop_first : {true, false}) {
        SCOPED_TRACE(stop_first);
        auto gate = std::make_shared<Gate>();
        // The hook holds its own share of the gate, so the gate lives as long as a turn's thread
        // may still wait on it.
        m_state->chat_turn.before_finish = [gate] { gate->pass(); };
        std::string chat = create();
        m_shell->taken();
        m_fake.queue({answer("Late.")});
        ASSERT_TRUE(send(chat, "hi").ok());
        // Taken before the stop, which removes the registry entry that the handle is read from.
        runtime::TaskHandle task = turn_of(chat);
        ASSERT_TRUE(gate->reached());
        if (stop_first) {
            Json view = value("stop_chat", scope(chat));
            EXPECT_EQ(view["messages"][1]["status"], "stopped");
            gate->open();
            EXPECT_TRUE(eventually([&] { return task.finished(); }));
            EXPECT_EQ(statuses(chat), "user:complete:hi|assistant:stopped:");
            // The send and the stop account for both events; the reply that lost adds none.
            EXPECT_EQ(m_shell->taken(), (std::vector<std::string>{changed(chat), changed(chat)}));
        } else {
            gate->open();
            ASSERT_TRUE(m_shell->wait_for(2));
            int64_t updated = value("get_chat", scope(chat))["chat"]["updatedAt"].get<int64_t>();
            Json view = value("stop_chat", scope(chat));
            EXPECT_EQ(view["messages"][1]["status"], "complete");
            EXPECT_EQ(view["chat"]["updatedAt"], updated);
            EXPECT_EQ(statuses(chat), "user:complete:hi|assistant:complete:Late.");
            // The stop changes nothing here but still sends its event, so there are three: send,
            // reply and stop.
            EXPECT_EQ(m_shell->taken(),
                      (std::vector<std::string>{changed(chat), changed(chat), changed(chat)}));
        }
        m_state->chat_turn.before_finish = nullptr;
    }
}

// A reply the endpoint sends after the stop is never used: the turn ends without storing or
// emitting anything.
TEST_F(ChatCommands, AReplyArrivingAfterAStopStoresNothing) {
    auto held = std::make_shared<Gate>();
    // Blocks the endpoint and not the turn: the request has arrived, but its answer waits until
    // the gate opens.
    m_fake.set_reply_hook([held](const FakeRequest&) -> std::optional<FakeReply> {
        held->pass();
        return answer("Too late.");
    });
    std::string chat = create();
    m_shell->taken();
    ASSERT_TRUE(send(chat, "hi").ok());
    runtime::TaskHandle task = turn_of(chat);
    ASSERT_TRUE(held->reached());
    value("stop_chat", scope(chat));
    // The turn must end while the endpoint is still held, which shows that a stop does not wait
    // for the answer.
    EXPECT_TRUE(eventually([&] { return task.finished(); }));
    held->open();
    EXPECT_EQ(statuses(chat), "user:complete:hi|assistant:stopped:");
    EXPECT_EQ(m_shell->taken(), (std::vector<std::string>{changed(chat), changed(chat)}));
    m_fake.set_reply_hook(nullptr);
}

// The first reply is stored but has not left the registry when a second send registers its own
// turn: the old turn's exit leaves the new entry in place.
TEST_F(ChatCommands, ALaterSendsEntrySurvivesTheOldTurnsExit) {
    auto gate = std::make_shared<Gate>();
    m_state->chat_turn.after_finish = [gate] { gate->pass(); };
    std::string chat = create();
    m_fake.queue({answer("One.")});
    ASSERT_TRUE(send(chat, "one").ok());
    ASSERT_TRUE(gate->reached());
    // The first turn is standing at this gate. Without clearing the hook, the second turn would
    // pass the same gate, which works once.
    m_state->chat_turn.after_finish = nullptr;
    auto second_gate = std::make_shared<Gate>();
    // Keeps the second turn from finishing, so its entry must still be in the registry when the
    // first turn leaves.
    m_state->chat_turn.before_finish = [second_gate] { second_gate->pass(); };
    m_fake.queue({answer("Two.")});
    Json view = Json::parse(send(chat, "two").text);
    // Index 3 is the second reply: question, answer, question, answer.
    std::string second_message = view["messages"][3]["id"];
    gate->open();
    ASSERT_TRUE(second_gate->reached());
    // The four events are the creation, the two sends and the first reply. The second reply is
    // held before its finishing step and cannot be among them.
    EXPECT_TRUE(eventually([&] { return m_shell->count("assistant-changed") >= 4; }));
    EXPECT_EQ(m_state->running_chats->lock().value()->at(chat).pending_message_id, second_message);
    second_gate->open();
    EXPECT_TRUE(eventually([&] { return m_state->running_chats->lock().value()->empty(); }));
    EXPECT_EQ(
        statuses(chat),
        "user:complete:one|assistant:complete:One.|user:complete:two|assistant:complete:Two.");
    m_state->chat_turn.before_finish = nullptr;
}

// The final update fails (a trigger refuses it): the turn reports the failure, then the change,
// leaves the message pending and the registry empty, and the next send meets the pending rule.
TEST_F(ChatCommands, AFailedFinalUpdateLeavesTheMessagePending) {
    // The trigger refuses a change to complete or failed but not the insert of the pending
    // message, so the send succeeds and the turn's last write fails.
    exec(
        "CREATE TRIGGER refuse_final BEFORE UPDATE OF status ON chat_messages "
        "WHEN NEW.status IN ('complete','failed') BEGIN SELECT RAISE(ABORT,'refused'); END");
    std::string chat = create();
    m_shell->taken();
    m_fake.queue({answer("Unsaved.")});
    ASSERT_TRUE(send(chat, "hi").ok());
    ASSERT_TRUE(m_shell->wait_for(3));
    std::vector<std::string> events = m_shell->taken();
    ASSERT_EQ(events.size(), 3u);
    // The end of the sentence, "refused", is the text that the trigger raises.
    EXPECT_EQ(events[1], R"(maintenance-error "Could not save the assistant response: refused")");
    EXPECT_EQ(events[2], changed(chat));
    EXPECT_TRUE(m_state->running_chats->lock().value()->empty());
    EXPECT_EQ(statuses(chat), "user:complete:hi|assistant:pending:");
    // The registry is empty, so this refusal comes from the stored pending message alone.
    EXPECT_EQ(send(chat, "again").text, PENDING);
}

TEST_F(ChatCommands, AnEndpointThatNeverAnswersTimesOut) {
    // The limit passes almost at once, but ends the turn only once the request has reached the
    // endpoint, so it is the unanswered request that the limit ends.
    m_state->chat_turn.provider_limit = std::chrono::milliseconds(1);
    // The answer is delayed by 600,000 ms, which is ten minutes, so it cannot arrive before the
    // limit.
    m_fake.queue({{{"delayMs", 600'000}, {"json", {{"choices", Json::array()}}}}});
    std::string chat = create();
    m_shell->taken();
    ScopedTimeLimitHold hold(hold_until([&] { return !m_fake.requests().empty(); }));
    ASSERT_TRUE(send(chat, "hi").ok());
    ASSERT_TRUE(m_shell->wait_for(2));
    EXPECT_EQ(m_fake.requests().size(), 1u);
    // The sentence says 90 seconds although the limit was set to one millisecond: its text does
    // not follow the configured value.
    EXPECT_EQ(statuses(chat),
              "user:complete:hi|assistant:failed:The AI request timed out after 90 seconds. No "
              "file changes were applied.");
    EXPECT_EQ(m_shell->events(), (std::vector<std::string>{changed(chat), changed(chat)}));
}

TEST_F(ChatCommands, AHungCursorIsEndedAtTheLimit) {
    FakeAgentBin agents;
    agents.link("cursor-agent");
    // The status call reports a signed-in user, so the reply gets as far as the print call, which
    // starts a grandchild and then hangs.
    agents.scenario(
        {{"cursor-agent",
          {{"status", {{"stdout", R"({"isAuthenticated":true,"hasRefreshToken":true})"}}},
           {"print", {{"hang", true}, {"grandchild", true}}}}}});
    // The folder of fake agents goes in front, so its cursor-agent is found before one installed
    // on the machine.
    std::string path = agents.bin().string() + ":" + getenv("PATH");
    // Copied into a string before setenv, which may invalidate the pointer that getenv returned.
    std::string saved_path = getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    value("set_ai_selection", {{"mode", "assistant"}, {"choice", {{"provider", "cursor"}}}});
    // The limit passes almost at once, but ends the reply only once the agent has started its
    // grandchild, however long a busy machine takes to start them.
    m_state->chat_turn.provider_limit = std::chrono::milliseconds(1);
    std::string chat = create();
    m_shell->taken();
    ScopedTimeLimitHold hold(hold_until([&] { return agents.logged("grandchild"); }));
    commands::CommandReply sent = send(chat, "hi");
    // Put back before the assertions, since a failing ASSERT leaves the function at once and the
    // changed PATH would reach later tests.
    setenv("PATH", saved_path.c_str(), 1);
    ASSERT_TRUE(sent.ok()) << sent.text;
    ASSERT_TRUE(m_shell->wait_for(2));
    EXPECT_EQ(statuses(chat), "user:complete:hi|assistant:failed:The Cursor request timed out.");
    // Ending the agent process alone would leave its children running, so the logged process ids
    // are checked until they are gone.
    std::vector<Json> grandchildren = agents.events("grandchild");
    ASSERT_FALSE(grandchildren.empty());
    for (const Json& grandchild : grandchildren)
        EXPECT_TRUE(eventually([&] { return process_gone(grandchild["pid"]); }));
}

TEST_F(ChatCommands, DisconnectingTheSourceAbortsItsRunningTurn) {
    auto held = std::make_shared<Gate>();
    m_fake.set_reply_hook([held](const FakeRequest&) -> std::optional<FakeReply> {
        held->pass();
        return answer("Never stored.");
    });
    std::string chat = create();
    // A chat without a project, given an entry by hand, to show that disconnecting a source leaves
    // global turns alone.
    std::string global = create(nullptr);
    (*m_state->running_chats->lock().value())[global] = RunningChat{"g", std::nullopt, {}};
    m_shell->taken();
    ASSERT_TRUE(send(chat, "hi").ok());
    runtime::TaskHandle task = turn_of(chat);
    ASSERT_TRUE(held->reached());
    ASSERT_TRUE(call("set_source_connected", {{"id", "s1"}, {"connected", false}}).ok());
    EXPECT_TRUE(eventually([&] { return task.finished(); }));
    held->open();
    {
        // The inner block limits how long the registry lock is held, so it is free again for later
        // users, teardown among them.
        auto chats = m_state->running_chats->lock().value();
        EXPECT_FALSE(chats->contains(chat));
        EXPECT_TRUE(chats->contains(global));
        chats->clear();
    }
    // Unlike a stop, the disconnect ends the turn without settling its message, and the send's
    // event stays the only one for the chat.
    EXPECT_EQ(statuses(chat), "user:complete:hi|assistant:pending:");
    EXPECT_EQ(m_shell->count("assistant-changed"), 1u);
    m_fake.set_reply_hook(nullptr);
}

// A registry lock that a failed holder left poisoned skips the pruning; the source change has
// committed and the command still succeeds.
TEST_F(ChatCommands, APoisonedRegistrySkipsThePruning) {
    // The exception leaves the block while the guard is held, and its unwinding is what marks the
    // lock as poisoned.
    try {
        auto chats = m_state->running_chats->lock().value();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(m_state->running_chats->poisoned());
    EXPECT_TRUE(call("set_source_connected", {{"id", "s1"}, {"connected", false}}).ok());
    EXPECT_EQ(query("SELECT connected FROM sources WHERE id='s1'"), "0");
    // A command that needs the registry itself cannot skip it and reports the poisoned lock.
    EXPECT_EQ(call("stop_chat", scope("any")).text, "poisoned lock: another task failed inside");
    // Teardown locks the registry and takes its value, so it needs a fresh one.
    m_state->running_chats = std::make_shared<Guarded<RunningChats>>();
}

}  // namespace
}  // namespace quillet::testing
