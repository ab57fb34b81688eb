// Shared set-up of the Assistant journeys: the loopback fake endpoint as the AI provider of both
// assistant modes, a project view on the test host, and helpers to script the fake's replies.
import { spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { DEADLINE_MS, TEST_HOST } from "../harness.mjs";
import { startProjectView } from "./projectView.mjs";

/** Starts the loopback fake endpoint; answers its origin, its control requests and `stop()`. */
export async function startFakeEndpoint() {
  const child = spawn(join(dirname(TEST_HOST), "quillet-fake-openai"), [], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  const lines = createInterface({ input: child.stdout });
  const origin = await new Promise((done, fail) => {
    const timer = setTimeout(() => fail(new Error("the fake endpoint did not start")), DEADLINE_MS);
    lines.on("line", (line) => {
      const match = /listening on (http:\/\/127\.0\.0\.1:\d+)\/?$/.exec(line.trim());
      if (match) {
        clearTimeout(timer);
        done(match[1]);
      }
    });
  });
  const control = async (path, body) => {
    const answer = await fetch(`${origin}/__fake/${path}`, {
      method: body === undefined ? "GET" : "POST",
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return answer.json();
  };
  return {
    origin,
    control,
    /** Queues one chat completion answering `content`, sent after `delayMs`. */
    queueReply: (content, delayMs = 0) =>
      control("replies", {
        replies: [
          {
            path: "/v1/chat/completions",
            delayMs,
            json: {
              id: "fake-completion",
              object: "chat.completion",
              choices: [
                { index: 0, message: { role: "assistant", content }, finish_reason: "stop" },
              ],
            },
          },
        ],
      }),
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((done) => child.once("exit", done));
      child.kill("SIGTERM");
      await exited;
    },
  };
}

/**
 * A project view whose two assistant modes send to the fake endpoint's model. The page is
 * reloaded after the settings change so its snapshot carries them. `close()` ends everything.
 */
export async function startAssistantView(projects, options) {
  const fake = await startFakeEndpoint();
  const view = await startProjectView(projects, options);
  const { settings } = await view.value("bootstrap");
  const endpoint = { enabled: true, baseUrl: `${fake.origin}/v1`, model: "fake-model" };
  await view.value("save_settings", {
    settings: {
      ...settings,
      aiBaseUrl: endpoint.baseUrl,
      aiModel: endpoint.model,
      aiProviders: settings.aiProviders?.map((entry) =>
        entry.provider === "local" ? { ...entry, ...endpoint } : entry,
      ),
      aiProvider: "local",
    },
  });
  for (const mode of ["assistant", "globalAssistant"]) {
    await view.value("set_ai_selection", {
      mode,
      choice: { provider: "local", model: "fake-model" },
    });
  }
  await view.page.reload();
  await view.page.getByRole("complementary", { name: "Project library" }).waitFor();
  return {
    ...view,
    fake,
    /** How many times the page has called a command so far. */
    count: (name) => view.commands.filter((command) => command.name === name).length,
    async close() {
      await view.close();
      await fake.stop();
    },
  };
}
