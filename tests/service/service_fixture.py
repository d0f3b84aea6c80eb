"""Starts kiosk-service on the virtual reader for a test and talks XFS4IoT to it through
python3-websockets (a client this project did not write)."""
import asyncio
import json
import os
import re
import resource
import subprocess
import tempfile
import threading

import websockets

SERVICE = os.environ.get("KIOSK_SERVICE", "build/default/service/kiosk-service-sim")
# "address" or "thread" when the service was built with that sanitizer.
SANITIZER = os.environ.get("KIOSK_SERVICE_SANITIZER", "")


class Service:
    def __init__(self, *flags, sim=True, memory_mb=None, descriptors=None):
        """memory_mb: the service's address space (ulimit -v), or its resident size under a
        sanitizer, which reserves more address space than that at start. descriptors: its
        (soft, hard) limit of open files (ulimit -n)."""
        self.folder = tempfile.TemporaryDirectory()
        env = dict(os.environ, RKPRINTER_DIR=os.path.join(self.folder.name, "printer"))
        if memory_mb and SANITIZER:
            variable = "ASAN_OPTIONS" if SANITIZER == "address" else "TSAN_OPTIONS"
            options = f"hard_rss_limit_mb={memory_mb}"
            if SANITIZER == "address":  # freed memory it holds back counts as resident
                options += ":quarantine_size_mb=32"
            env[variable] = f"{env.get(variable, '')}:{options}".lstrip(":")

        def limits():
            if memory_mb and not SANITIZER:
                size = memory_mb * 1024 * 1024
                resource.setrlimit(resource.RLIMIT_AS, (size, size))
            if descriptors:
                resource.setrlimit(resource.RLIMIT_NOFILE, descriptors)

        listen = () if "--listen" in flags else ("--listen", "127.0.0.1:0")
        self.process = subprocess.Popen(
            [SERVICE, *(["--sim"] if sim else []), *listen, *flags],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env,
            preexec_fn=limits)
        # The service's log (stderr) is read as it comes, as journald would: a pipe left full
        # would hold the service up.
        self._log = []
        self._log_reader = threading.Thread(target=self._read_log, daemon=True)
        self._log_reader.start()
        line = self.process.stdout.readline()
        if not line:
            self.process.wait(timeout=10)
            raise RuntimeError("kiosk-service did not start: " + self.log())
        self.port = int(re.search(r"http://\S+:(\d+)/", line).group(1))
        # With --metrics-listen: where it listens (port 0 there picks a free one too).
        metrics = re.search(r" metrics http://\S+:(\d+)/metrics", line)
        self.metrics_port = int(metrics.group(1)) if metrics else None
        self.printer_folder = env["RKPRINTER_DIR"]

    def _read_log(self):
        for line in self.process.stderr:
            self._log.append(line)

    def log(self):
        """What the service wrote to its log (stderr) so far."""
        return "".join(self._log)

    def url(self, service=""):
        return f"ws://127.0.0.1:{self.port}/xfs4iot/v1.0/{service}"

    def stop(self):
        self.process.terminate()
        code = self.process.wait(timeout=10)
        self._log_reader.join(timeout=10)
        errors = self.log()
        self.process.stdout.close()
        self.process.stderr.close()
        self.folder.cleanup()
        # SIGTERM ends it with 0; anything else (a sanitizer's report, a crash) fails the test.
        if code != 0:
            raise AssertionError(f"kiosk-service ended with {code}: {errors[-4000:]}")


class Client:
    """One WebSocket connection. Messages that arrive are kept, so a test can wait for the one
    it wants and then look at everything that came before it."""

    def __init__(self, ws):
        self.ws = ws
        self.received = []
        self.next_id = 1

    @classmethod
    async def open(cls, url, **options):
        return cls(await websockets.connect(url, max_size=None, **options))

    async def send(self, name, payload=None, request_id=None, timeout=None):
        if request_id is None:
            request_id = self.next_id
        self.next_id = max(self.next_id, request_id) + 1
        header = {"name": name, "requestId": request_id, "type": "command", "version": "1.0"}
        if timeout is not None:
            header["timeout"] = timeout
        await self.ws.send(json.dumps({"header": header, "payload": payload or {}}))
        return request_id

    async def send_raw(self, text):
        await self.ws.send(text)

    async def wait_for(self, match, seconds=10):
        """The first message (kept or new) for which match(header, payload) holds."""
        for message in self.received:
            if match(message["header"], message["payload"]):
                return message
        async def read():
            while True:
                message = json.loads(await self.ws.recv())
                self.received.append(message)
                if match(message["header"], message["payload"]):
                    return message
        return await asyncio.wait_for(read(), seconds)

    async def completion(self, request_id, seconds=10):
        return await self.wait_for(
            lambda h, p: h["type"] == "completion" and h["requestId"] == request_id, seconds)

    async def acknowledge(self, request_id, seconds=10):
        return await self.wait_for(
            lambda h, p: h["type"] == "acknowledge" and h["requestId"] == request_id, seconds)

    async def call(self, name, payload=None, timeout=None, seconds=10):
        request_id = await self.send(name, payload, timeout=timeout)
        return await self.completion(request_id, seconds)

    def of(self, request_id):
        return [m for m in self.received if m["header"].get("requestId") == request_id]

    async def close(self):
        await self.ws.close()
