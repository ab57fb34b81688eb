import { describe, expect, it } from "vitest";
import { ERROR_CATALOG, ERROR_CODES, isClassifiedCommand } from "./errorCatalog";
import {
  AppError,
  NO_DIAGNOSTICS,
  classifyUiError,
  describeError,
  errorText,
  toAppError,
} from "./errors";

describe("error catalog", () => {
  it("holds the 15 codes in order with their retry flags", () => {
    expect(ERROR_CODES).toHaveLength(15);
    const retryable = ERROR_CODES.filter((code) => ERROR_CATALOG[code].retryable);
    expect(retryable).toEqual([
      "database_busy",
      "ai_connection",
      "ai_rate_limit",
      "request_timeout",
    ]);
  });

  it.each([
    ["database_busy", "Workspace", "Workspace database busy"],
    ["ai_model_unavailable", "AI service", "No AI model loaded"],
    ["permission", "Sources", "Source access needs permission"],
    ["file_conflict", "Files", "File changed since this proposal"],
    ["unknown", "Assistant", "Assistant operation could not finish"],
  ] as const)("%s is %s / %s", (code, category, title) => {
    expect(ERROR_CATALOG[code]).toMatchObject({ category, title });
  });

  it.each([
    ["list_chats", true],
    ["decide_assistant_action", true],
    ["ai_preferences", true],
    ["ai_provider_catalog", true],
    ["set_ai_selection", false],
    ["save_ai_key", false],
    ["write_file", false],
    ["bootstrap", false],
  ])("command %s classified: %s", (command, classified) => {
    expect(isClassifiedCommand(command)).toBe(classified);
  });
});

describe("classifying a failure", () => {
  const classify = (failure: unknown) => classifyUiError(failure, describeError(failure));

  it.each([
    ["HTTP 401 beats a later text rule", "HTTP 401: write_project_file refused", "ai_auth"],
    ["status 403 from an object", { status: 403, message: "nope" }, "ai_auth"],
    ["proposal text", "No file changes were applied.", "file_action_invalid"],
    ["conflict marker", "CONFLICT: This file changed on disk. Reload it.", "file_conflict"],
    ["database lock", "Database lock failed. Restart the app.", "database_busy"],
    ["SQLITE_BUSY code in capitals", 'Request failed {"code":"SQLITE_BUSY"}', "database_busy"],
    ["sqlite locked variant code", { code: "sqlite_locked_sharedcache" }, "database_busy"],
    ["context length", "This model's maximum context length is 8192 tokens", "ai_context_limit"],
    ["status 413", { status: 413 }, "ai_context_limit"],
    ["model code", { error: { code: "model_not_found" } }, "ai_model_unavailable"],
    ["no models loaded", "No models loaded. Load one first.", "ai_model_unavailable"],
    ["invalid key", "Invalid API key provided", "ai_auth"],
    [
      "keyring access",
      "Cannot access the system keyring: the Secret Service is not available in this session (Could not connect: No such file or directory)",
      "ai_auth",
    ],
    ["keyring read", "Cannot read API key from the system keyring: Timeout was reached", "ai_auth"],
    ["keyring save", "Cannot save API key in the system keyring: Cannot open file", "ai_auth"],
    ["keyring removal", "Cannot remove API key: Permission denied (os error 13)", "ai_auth"],
    ["status 429", { statusCode: 429 }, "ai_rate_limit"],
    ["quota", "You exceeded your quota (insufficient_quota)", "ai_rate_limit"],
    ["expired source", "The source has expired.", "source_expired"],
    ["declined permission", "Permission was declined for 2 paths.", "permission"],
    ["source limit", "Select fewer files: more than 500 readable files.", "source_limit"],
    [
      "unknown code with timeout text",
      '{"code":"unknown","message":"request timed out"}',
      "request_timeout",
    ],
    ["status 504 in text", "upstream answered with status: 504", "request_timeout"],
    ["refused connection", "error sending request: connection refused", "ai_connection"],
    ["status 503", { httpStatus: 503 }, "ai_connection"],
    ["outside project", "The path is outside the project.", "file_access"],
    ["other 4xx status", { status: 422 }, "ai_request"],
    ["provider error text", "The AI endpoint returned an error.", "ai_request"],
    ["nothing recognisable", "Something odd happened.", "unknown"],
    ["no information", undefined, "unknown"],
  ])("%s", (_name, failure, code) => {
    expect(classify(failure)).toBe(code);
  });

  it("reads the status of an error object's embedded JSON", () => {
    expect(classify(new Error('Provider said {"error":{"status":401}}'))).toBe("ai_auth");
  });

  it("keeps a recognised code of the error object itself", () => {
    const failure = Object.assign(new Error("permission denied"), { code: "SQLITE_BUSY" });
    expect(classify(failure)).toBe("database_busy");
  });
});

describe("describing a failure", () => {
  it("splits text and embedded object into lines", () => {
    expect(describeError('Request failed {"code":"SQLITE_BUSY"}')).toBe(
      "Request failed\ncode: SQLITE_BUSY",
    );
  });

  it("lists the known keys in order, then nested errors and details", () => {
    const failure = { message: "outer", status: 500, error: { code: "x" }, details: "more" };
    expect(describeError(failure)).toBe("status: 500\nmessage: outer\ncode: x\nmore");
  });

  it("describes nothing below depth 3", () => {
    const nested = {
      code: "a",
      error: { code: "b", error: { code: "c", error: { code: "d", error: { code: "e" } } } },
    };
    expect(describeError(nested)).toBe("code: a\ncode: b\ncode: c\ncode: d");
  });

  it.each([
    [42, "42"],
    [null, NO_DIAGNOSTICS],
    [true, NO_DIAGNOSTICS],
    [{}, NO_DIAGNOSTICS],
    ["plain text {not json}", "plain text {not json}"],
  ])("describes %j as %j", (value, text) => {
    expect(describeError(value)).toBe(text);
  });
});

describe("converting to AppError", () => {
  it("builds the catalog texts with the operation", () => {
    const error = toAppError("HTTP 429 Too Many Requests", "send_chat_message");
    expect(error).toBeInstanceOf(AppError);
    expect(error).toMatchObject({
      name: "AppError",
      code: "ai_rate_limit",
      title: "AI request limit reached",
      retryable: true,
      operation: "send_chat_message",
      technicalDetails: "HTTP 429 Too Many Requests",
    });
    expect(errorText(error)).toBe(ERROR_CATALOG.ai_rate_limit.message);
  });

  it.each([
    [
      "stop_chat",
      "Assistant operation could not finish",
      "The app could not complete this operation.",
    ],
    [
      "list_chats",
      "Conversations could not be opened",
      "The app could not load or update the saved conversations.",
    ],
    [
      "set_chat_archived",
      "Chat archive could not be updated",
      "The chat's archive status could not be changed.",
    ],
    [
      "decide_assistant_action",
      "File change could not be completed",
      "The app could not apply this proposed file change.",
    ],
    [
      "set_assistant_access",
      "Assistant access could not be updated",
      "The app could not load or save this project's Assistant access setting.",
    ],
    [
      "approve_assistant_sources",
      "Source could not be included",
      "The app could not prepare this source for the Assistant.",
    ],
    [
      "send_chat_message",
      "Assistant request failed",
      "The Assistant could not complete this request.",
    ],
  ])("an unmatched %s failure reads %j", (operation, title, message) => {
    expect(toAppError("Something odd happened.", operation)).toMatchObject({ title, message });
  });

  it("uses the first line of a Cursor failure as its message", () => {
    const error = toAppError("Cursor CLI is not signed in.\nexit status 1", "ai_provider_catalog");
    expect(error.message).toBe("Cursor CLI is not signed in.");
    expect(error.action).toMatch(
      /^Open Settings → AI connection → Cursor and use Test connection\./,
    );
  });

  it("removes NUL characters and cuts technical details at 2,400 characters", () => {
    const error = toAppError("a\u0000b" + "x".repeat(5000));
    expect(error.technicalDetails).toHaveLength(2400);
    expect(error.technicalDetails.startsWith("abx")).toBe(true);
  });

  it("gives a failure without information the code unknown and the fixed details", () => {
    expect(toAppError(undefined)).toMatchObject({
      code: "unknown",
      technicalDetails: NO_DIAGNOSTICS,
    });
  });

  it("returns an AppError unchanged unless an unknown one gains an operation", () => {
    const known = toAppError("connection refused");
    expect(toAppError(known, "list_chats")).toBe(known);
    const unknown = toAppError("odd");
    const regrouped = toAppError(unknown, "list_chats");
    expect(regrouped).not.toBe(unknown);
    expect(regrouped).toMatchObject({
      operation: "list_chats",
      title: "Conversations could not be opened",
    });
    expect(toAppError(regrouped, "stop_chat")).toBe(regrouped);
  });

  it("shows any other failure as its own sentence", () => {
    expect(errorText(new Error("Cannot open source directory"))).toBe(
      "Cannot open source directory",
    );
    expect(errorText("plain")).toBe("plain");
  });
});
