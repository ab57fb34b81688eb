"""The test host as a child process of the reliability runner: start it on a data folder, wait
for its listening line, call commands over its loopback channel, and end it with SIGKILL or
SIGTERM. Everything the host prints and every reply it gives is kept, so a test can search it."""

import http.client
import json
import os
import re
import select
import signal
import subprocess
import threading

LISTENING = re.compile(r"^quillet-test-host listening on http://127\.0\.0\.1:(\d+)/ token (\S+)$")

# Bounded waits for states; generous because sanitizer builds on a loaded machine are slow.
START_DEADLINE_SECONDS = 120
CALL_DEADLINE_SECONDS = 600


class HostError(Exception):
    pass


class PendingCall:
    """A command whose request has been sent; the reply may or may not have arrived."""

    def __init__(self, connection):
        self.connection = connection

    def replied(self):
        """True when the host has answered (or closed the connection) already."""
        readable, _, _ = select.select([self.connection.sock], [], [], 0)
        return bool(readable)

    def close(self):
        self.connection.close()


class TestHost:
    """One run of the test host. `transcript` collects its output lines and the raw replies."""

    def __init__(self, binary, data_dir, transcript=None, environment=None):
        self.transcript = transcript if transcript is not None else []
        self.port = None
        self.token = None
        self._listening = threading.Event()
        self.process = subprocess.Popen(
            [binary],
            env={**os.environ, **(environment or {}), "QUILLET_DATA_DIR": str(data_dir)},
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
        )
        self._readers = [
            threading.Thread(target=self._read, args=(self.process.stdout, True), daemon=True),
            threading.Thread(target=self._read, args=(self.process.stderr, False), daemon=True),
        ]
        for reader in self._readers:
            reader.start()
        # The stdout reader sets the event on the listening line, or at end of output when the
        # host exits without one.
        if not self._listening.wait(START_DEADLINE_SECONDS) or self.port is None:
            self.kill()
            raise HostError("test host did not start:\n" + "\n".join(self.transcript[-20:]))

    def _read(self, stream, is_stdout):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            self.transcript.append(line)
            match = LISTENING.match(line.strip()) if is_stdout else None
            if match:
                self.port, self.token = int(match.group(1)), match.group(2)
                self._listening.set()
        if is_stdout:
            self._listening.set()

    def _connection(self, timeout=CALL_DEADLINE_SECONDS):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def _headers(self):
        return {"X-Quillet-Token": self.token, "Content-Type": "application/json"}

    def send(self, command, arguments):
        """Sends a command and returns without waiting for its reply."""
        connection = self._connection()
        body = json.dumps(arguments).encode()
        connection.request("POST", f"/__ipc/{command}", body, self._headers())
        return PendingCall(connection)

    def call(self, command, arguments=None):
        """Calls a command and returns the host's answer {"ok": ..., "value"|"error": ...}."""
        return self.request("POST", f"/__ipc/{command}", arguments or {})

    def request(self, method, path, body=None):
        connection = self._connection()
        try:
            payload = json.dumps(body).encode() if body is not None else None
            connection.request(method, path, payload, self._headers())
            text = connection.getresponse().read().decode("utf-8", "replace")
        finally:
            connection.close()
        self.transcript.append(text)
        return json.loads(text)

    def ok(self, command, arguments=None):
        """Calls a command that must succeed and returns its value."""
        answer = self.call(command, arguments)
        if not answer.get("ok"):
            raise HostError(f"{command} failed: {answer.get('error')}")
        return answer["value"]

    def alive(self):
        return self.process.poll() is None

    def kill(self):
        """SIGKILL; returns True when the process was still running."""
        was_alive = self.alive()
        if was_alive:
            self.process.send_signal(signal.SIGKILL)
        self._finish()
        return was_alive

    def stop(self):
        """SIGTERM and wait for the host to end; SIGKILL if it does not within the deadline."""
        if self.alive():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(START_DEADLINE_SECONDS)
            except subprocess.TimeoutExpired:
                self.process.kill()
        self._finish()

    def _finish(self):
        self.process.wait()
        for reader in self._readers:
            reader.join()
