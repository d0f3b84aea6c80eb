"""kiosk-service against hostile or careless clients: floods that never read, long names, idle
and keep-alive sockets, descriptor exhaustion, frames sent with the upgrade request, requestIds
that are not valid. After each, the service must be alive and serve a well-behaved client."""
import asyncio
import json
import os
import resource
import socket
import subprocess
import time
import unittest

import websockets

from service_fixture import SANITIZER, SERVICE, Client, Service

LONG_NAME = "Common." + "X" * 60000


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) // 1024
    raise AssertionError("no VmRSS")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def command(name, request_id, payload=None):
    return json.dumps({"header": {"name": name, "requestId": request_id, "type": "command",
                                  "version": "1.0"}, "payload": payload or {}})


class HostileTest(unittest.IsolatedAsyncioTestCase):
    flags = ()
    memory_mb = None
    descriptors = None

    def setUp(self):
        self.service = Service(*self.flags, memory_mb=self.memory_mb,
                               descriptors=self.descriptors)
        self.addCleanup(self.service.stop)

    async def reader(self, **options):
        client = await Client.open(self.service.url("cardreader"), **options)
        self.addAsyncCleanup(client.close)
        return client

    async def assert_served(self):
        """The service is alive and a new, well-behaved client gets its answer."""
        self.assertIsNone(self.service.process.poll(), "the service died")
        client = await self.reader()
        done = await client.call("Common.Status")
        self.assertEqual(done["header"]["completionCode"], "success")

    def idle_sockets(self, count):
        sockets = []
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", self.service.port))
            self.addCleanup(s.close)
            sockets.append(s)
        return sockets


class Requests(HostileTest):
    async def test_refusals_name_a_command_and_never_echo_a_long_name(self):
        client = await self.reader()
        cases = [
            # (message, status, requestId, name)
            ('{"header": {"name": "Common.Status", "type": "command"}}',
             "invalidRequestID", 0, "Common.Status"),
            ('{"header": {"name": "Common.Status", "requestId": -4, "type": "command"}}',
             "invalidRequestID", 0, "Common.Status"),
            ('{"header": {"name": "Common.Status", "requestId": 0, "type": "command"}}',
             "invalidRequestID", 0, "Common.Status"),
            ('{"header": {"name": "Common.Status", "requestId": "7", "type": "command"}}',
             "invalidRequestID", 0, "Common.Status"),
            ('{"header": {"name": "Common.Status", "requestId": 1.5, "type": "command"}}',
             "invalidRequestID", 0, "Common.Status"),
            ('{"header": {"name": "Common.Status", "requestId": 9007199254740992, "type": "command"}}',
             "invalidRequestID", 0, "Common.Status"),
            ('{"header": {"requestId": 5, "type": "command"}}', "invalidMessage", 5, None),
            ('{"header": {"name": 5, "requestId": 6, "type": "command"}}', "invalidMessage", 6, None),
            ('{"header": {"name": "", "requestId": 7, "type": "command"}}', "invalidMessage", 7, None),
            ("{not json", "invalidMessage", 0, None),
            (command(LONG_NAME, 8), "invalidMessage", 8, None),
        ]
        for text, status, request_id, name in cases:
            with self.subTest(text=text[:80]):
                client.received.clear()
                await client.send_raw(text)
                refused = await client.wait_for(lambda h, p: h["type"] == "acknowledge")
                header = refused["header"]
                self.assertEqual((header["status"], header["requestId"]), (status, request_id))
                self.assertTrue(header["name"])
                if name:
                    self.assertEqual(header["name"], name)
                self.assertLess(len(json.dumps(refused)), 1000)  # the long name is not echoed
        # Nothing follows a refusal: the next answer is the acknowledge of the next command.
        client.received.clear()
        await client.call("Common.Status")
        self.assertEqual([m["header"]["type"] for m in client.received
                          if m["header"]["type"] != "unsolicited"], ["acknowledge", "completion"])

    async def test_cancel_is_taken_with_every_slot_in_use(self):
        client = await self.reader()
        waiting = [await client.send("CardReader.ReadRawData", {"track2": True}) for _ in range(32)]
        for request_id in waiting:
            await client.acknowledge(request_id)
        refused = await client.send("Common.Status")
        self.assertEqual((await client.acknowledge(refused))["header"]["status"], "tooManyRequests")
        cancel = await client.send("Common.Cancel")
        self.assertNotIn("status", (await client.acknowledge(cancel))["header"])
        self.assertEqual((await client.completion(cancel))["header"]["completionCode"], "success")
        for request_id in waiting:
            done = await client.completion(request_id)
            self.assertEqual(done["header"]["completionCode"], "canceled")


class Frames(HostileTest):
    async def test_frames_sent_with_the_upgrade_request_are_read(self):
        key = "dGhlIHNhbXBsZSBub25jZQ=="
        upgrade = (f"GET /xfs4iot/v1.0/cardreader HTTP/1.1\r\nHost: 127.0.0.1:{self.service.port}\r\n"
                   f"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                   "Sec-WebSocket-Version: 13\r\n\r\n").encode()
        frames = b"".join(masked_text(command("Common.Status", n)) for n in (1, 2))
        reader, writer = await asyncio.open_connection("127.0.0.1", self.service.port)
        self.addCleanup(writer.close)
        writer.write(upgrade + frames)  # one write: the frames ride with the request
        await writer.drain()
        response = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 5)
        self.assertIn(b" 101 ", response.split(b"\r\n")[0])
        completed = set()
        while completed != {1, 2}:
            header = json.loads(await asyncio.wait_for(read_text(reader), 5))["header"]
            if header["type"] == "completion":
                completed.add(header["requestId"])


def masked_text(text):
    data = text.encode()
    mask = os.urandom(4)
    assert len(data) < 65536
    length = bytes([0x80 | len(data)]) if len(data) < 126 else bytes([0xFE]) + len(data).to_bytes(2, "big")
    return bytes([0x81]) + length + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data))


async def read_text(reader):
    first, second = await reader.readexactly(2)
    length = second & 0x7F
    if length == 126:
        length = int.from_bytes(await reader.readexactly(2), "big")
    elif length == 127:
        length = int.from_bytes(await reader.readexactly(8), "big")
    payload = await reader.readexactly(length)
    if first & 0x0F != 1:
        return await read_text(reader)
    return payload.decode()


class Flood(HostileTest):
    memory_mb = 400

    async def flooder(self):
        """A client that sends and never reads (its library stops reading the socket)."""
        ws = await websockets.connect(self.service.url("cardreader"), max_queue=1,
                                      read_limit=4096, max_size=None)
        self.addAsyncCleanup(ws.close)
        return ws

    async def test_name_flood_ends_that_connection_not_the_service(self):
        flooders = [await self.flooder() for _ in range(4)]
        ends = await asyncio.gather(*(self.flood(ws) for ws in flooders))
        # Each flooding connection was closed for what it left unread.
        self.assertEqual(ends, ["closed"] * 4)
        self.assertLess(resident_mb(self.service.process.pid), self.memory_mb)
        await self.assert_served()

    async def flood(self, ws):
        """Long names, then commands with larger answers, until the service closes the
        connection (or two minutes have passed)."""
        deadline = time.monotonic() + 120
        n = 0
        try:
            while time.monotonic() < deadline:
                n += 1
                await ws.send(command(LONG_NAME if n <= 800 else "Common.Capabilities", n))
            return "open"
        except websockets.exceptions.ConnectionClosed:
            return "closed"


class IdleSockets(HostileTest):
    async def test_idle_and_keep_alive_sockets_leave_room_for_a_client(self):
        self.idle_sockets(64)
        for s in self.idle_sockets(64):  # keep-alive HTTP: one page each, then silence
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n")
            s.settimeout(5)
            self.assertTrue(s.recv(65536).startswith(b"HTTP/1.1 200"))
        await self.assert_served()

    async def test_a_socket_that_sends_no_request_is_closed_soon(self):
        (idle,) = self.idle_sockets(1)
        idle.settimeout(15)
        self.assertEqual(idle.recv(1), b"")


class Descriptors(HostileTest):
    descriptors = (128, 128)

    async def test_idle_sockets_beyond_the_descriptor_limit_leave_room_for_a_client(self):
        self.idle_sockets(200)
        await self.assert_served()

    async def test_running_out_of_descriptors_does_not_spin_the_loop(self):
        # Fewer descriptors than the service planned for at start: accepts fail.
        resource.prlimit(self.service.process.pid, resource.RLIMIT_NOFILE, (48, 128))
        self.idle_sockets(200)
        time.sleep(0.5)
        before = cpu_seconds(self.service.process.pid)
        time.sleep(2)
        self.assertLess(cpu_seconds(self.service.process.pid) - before, 1.0)
        await self.assert_served()


class DescriptorLimitAtStart(unittest.TestCase):
    def test_max_connections_beyond_the_descriptor_limit_is_refused(self):
        def limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (100, 100))
        refused = subprocess.run(
            [SERVICE, "--sim", "--listen", "127.0.0.1:0", "--max-connections", "200"],
            preexec_fn=limit, capture_output=True, text=True, timeout=10)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("--max-connections 200 needs", refused.stderr)
        self.assertIn("ulimit -n", refused.stderr)

    def test_a_low_soft_limit_is_raised_when_the_hard_limit_allows(self):
        service = Service("--max-connections", "200", descriptors=(64, 4096))
        self.addCleanup(service.stop)
        with open(f"/proc/{service.process.pid}/limits") as limits:
            soft = next(line for line in limits if line.startswith("Max open files")).split()[3]
        self.assertGreaterEqual(int(soft), 200)


if __name__ == "__main__":
    unittest.main()
