// The page's shell object, `window.__QUILLET__`, installed by a user script at document start in
// the top frame of the program's own origin, before any page script runs. It is the page's only
// way to the program: commands (`invoke`), back-end events (`listen`), and the current window
// (`window.show()`, `window.destroy()`, `window.onCloseRequested(handler)`).
#pragma once

#include <string_view>

namespace quillet::platform {

// Name of the script message handler (window.webkit.messageHandlers.<name>).
inline constexpr char BRIDGE_HANDLER[] = "quillet";

// The function body that delivers one event: called with the arguments `name` (text) and
// `payload` (JSON text); returns true when a listener of that event took it.
inline constexpr char DELIVER_EVENT_BODY[] =
    "const deliver = window.__QUILLET_DELIVER__;"
    "return typeof deliver === 'function' ? deliver(name, payload) : false;";

// The function body that hands the window's close request to the page; returns true when a close
// handler took it (the page then destroys the window when it is ready).
inline constexpr char CLOSE_REQUEST_BODY[] =
    "const request = window.__QUILLET_CLOSE_REQUESTED__;"
    "return typeof request === 'function' ? request() : false;";

// Messages to the program are the JSON text of {kind: "invoke", command, args[, known]} or
// {kind: "window", operation: "show" | "destroy"}. Every reply is the JSON text of
// {ok: true, value} or {ok: false, error}; a failure rejects the page's promise with the error
// sentence (a string). The library snapshot, which the page asks for every few seconds, is kept
// with the tag of its answer and the tags of its members: the next call of the same command with
// the same arguments sends them as `known` and `knownParts`. An answer that says the same is only
// {ok: true, same: true, tag}, for which the kept value is returned again; otherwise an object
// answer comes as {ok: true, tag, parts: [{name, tag[, value]}]}, where a member without a value
// is the kept one, the very same object.
inline constexpr std::string_view SHELL_SCRIPT = R"js((function () {
  "use strict";
  if (window.__QUILLET__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.quillet;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const listeners = new Map();
  const closeHandlers = new Set();

  // Commands whose last answer is kept, by command and arguments.
  const KEPT_COMMANDS = new Set(["bootstrap"]);
  const kept = new Map();

  // Messages and replies cross as JSON text, so that object members keep the order in which
  // the page wrote them.
  function call(message, keptAs) {
    const held = keptAs === undefined ? undefined : kept.get(keptAs);
    if (keptAs !== undefined) {
      message.known = held ? held.tag : "";
      message.knownParts = held && held.parts ? Object.fromEntries(held.parts) : {};
    }
    let sent;
    try {
      sent = post(JSON.stringify(message));
    } catch (error) {
      return Promise.reject(String(error && error.message ? error.message : error));
    }
    return Promise.resolve(sent).then(function (text) {
      let reply = null;
      try {
        reply = JSON.parse(text);
      } catch (_error) {
        reply = null;
      }
      if (reply && reply.ok === true && keptAs !== undefined && typeof reply.tag === "string") {
        if (reply.same === true) {
          if (held && held.tag === reply.tag) return held.value;
        } else if (Array.isArray(reply.parts)) {
          const value = assemble(reply.parts, held);
          if (value) {
            kept.set(keptAs, { tag: reply.tag, value: value.object, parts: value.tags });
            return value.object;
          }
        } else {
          const value = reply.value === undefined ? null : reply.value;
          kept.set(keptAs, { tag: reply.tag, value: value, parts: null });
          return value;
        }
        reply = null;
      }
      if (reply && reply.ok === true) return reply.value === undefined ? null : reply.value;
      throw reply && typeof reply.error === "string" ? reply.error : "The program gave no answer.";
    });
  }

  // The object of an answer sent member by member; a member without a value is the one held
  // under the same tag. Nothing when a member is neither sent nor held.
  function assemble(parts, held) {
    const object = {};
    const tags = new Map();
    for (const part of parts) {
      if (!part || typeof part.name !== "string" || typeof part.tag !== "string") return null;
      let member;
      if (Object.prototype.hasOwnProperty.call(part, "value")) {
        member = part.value;
      } else if (
        held &&
        held.parts &&
        held.parts.get(part.name) === part.tag &&
        Object.prototype.hasOwnProperty.call(held.value, part.name)
      ) {
        member = held.value[part.name];
      } else {
        return null;
      }
      Object.defineProperty(object, part.name, {
        value: member,
        enumerable: true,
        writable: true,
        configurable: true,
      });
      tags.set(part.name, part.tag);
    }
    return { object: object, tags: tags };
  }

  function deliver(name, payloadJson) {
    const subscribed = listeners.get(name);
    if (!subscribed || subscribed.size === 0) return false;
    let payload = null;
    try {
      payload = JSON.parse(payloadJson);
    } catch (_error) {
      payload = null;
    }
    for (const handler of Array.from(subscribed)) {
      try {
        handler(payload);
      } catch (error) {
        setTimeout(function () {
          throw error;
        }, 0);
      }
    }
    return true;
  }

  function closeRequested() {
    if (closeHandlers.size === 0) return false;
    for (const handler of Array.from(closeHandlers)) {
      try {
        handler();
      } catch (error) {
        setTimeout(function () {
          throw error;
        }, 0);
      }
    }
    return true;
  }

  const currentWindow = Object.freeze({
    show: function () {
      return call({ kind: "window", operation: "show" }).then(function () {});
    },
    destroy: function () {
      return call({ kind: "window", operation: "destroy" }).then(function () {});
    },
    onCloseRequested: function (handler) {
      if (typeof handler !== "function") throw new TypeError("A close handler must be a function.");
      const entry = function () {
        handler();
      };
      closeHandlers.add(entry);
      return function () {
        closeHandlers.delete(entry);
      };
    },
  });

  const shell = Object.freeze({
    invoke: function (command, args) {
      const name = String(command);
      const message = { kind: "invoke", command: name, args: args === undefined ? {} : args };
      let keptAs;
      if (KEPT_COMMANDS.has(name)) {
        try {
          keptAs = name + "\n" + JSON.stringify(message.args);
        } catch (_error) {
          keptAs = undefined;
        }
      }
      return call(message, keptAs);
    },
    listen: function (event, handler) {
      if (typeof handler !== "function") return Promise.reject("A listener must be a function.");
      const name = String(event);
      let subscribed = listeners.get(name);
      if (!subscribed) {
        subscribed = new Set();
        listeners.set(name, subscribed);
      }
      const entry = function (payload) {
        handler(payload);
      };
      subscribed.add(entry);
      return Promise.resolve(function () {
        subscribed.delete(entry);
      });
    },
    window: currentWindow,
  });
  Object.defineProperty(window, "__QUILLET_DELIVER__", { value: deliver });
  Object.defineProperty(window, "__QUILLET_CLOSE_REQUESTED__", { value: closeRequested });
  Object.defineProperty(window, "__QUILLET__", { value: shell, enumerable: true });
})();
)js";

}  // namespace quillet::platform
