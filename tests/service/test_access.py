"""Who may reach kiosk-service and how it is addressed: listen addresses, allowed origins,
settings given twice, the client token, the Host the publisher's addresses are built from, and
the publisher's path and version."""
import json
import os
import socket
import subprocess
import tempfile
import unittest
import urllib.error
import urllib.request

import websockets
from websockets.exceptions import InvalidStatusCode

from service_fixture import SERVICE, Client, Service

TOKEN = "k3y-" + "0123456789abcdef" * 3


def refusal(*flags):
    """Starts the service with flags that must be refused: its exit code and error text."""
    done = subprocess.run([SERVICE, "--sim", *flags], capture_output=True, text=True, timeout=10)
    return done.returncode, done.stderr


def lan_address():
    """An IPv4 address of this machine other than loopback, or None."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        probe.connect(("192.0.2.1", 9))  # no packet is sent; the route picks the address
        address = probe.getsockname()[0]
    except OSError:
        return None
    finally:
        probe.close()
    return None if address.startswith("127.") or address == "0.0.0.0" else address


def token_file(test, token=TOKEN, mode=0o600):
    """A token file in a folder of the test's own, removed after it."""
    folder = tempfile.TemporaryDirectory()
    test.addCleanup(folder.cleanup)
    path = os.path.join(folder.name, "token")
    with open(path, "w") as f:
        f.write(token + "\n")
    os.chmod(path, mode)
    return path


class Startup(unittest.TestCase):
    def assert_refused(self, flags, words):
        code, error = refusal(*flags)
        self.assertEqual(code, 2, error)
        self.assertIn(words, error)

    def test_bad_listen_addresses_are_refused_with_the_reason(self):
        for listen, words in [
            ("256.1.1.1:80", "256.1.1.1 is not a valid IP address"),
            ("kiosk.example:80", "kiosk.example is not a valid IP address"),
            ("127.0.0.1: 80", 'must be a number from 0 to 65535: " 80"'),
            ("127.0.0.1:65536", "must be a number from 0 to 65535"),
            ("127.0.0.1", "--listen must be HOST:PORT"),
            ("::1:5846", "[::1]:5846"),
        ]:
            with self.subTest(listen=listen):
                self.assert_refused(["--listen", listen], words)

    def test_addresses_other_machines_reach_need_allow_remote_and_a_token(self):
        for listen in ["0.0.0.0:0", "[::]:0", "192.0.2.7:0"]:
            with self.subTest(listen=listen):
                self.assert_refused(["--listen", listen], "--allow-remote")
        self.assert_refused(["--listen", "0.0.0.0:0", "--allow-remote"], "needs --token-file")

    def test_null_file_and_malformed_origins_are_refused_with_the_reason(self):
        for origin, words in [
            ("null", "sandboxed iframes"),
            ("file://", "file:// pages"),
            ("file:///usr/share/kiosk/index.html", "file:// pages"),
            ("*", "every web page"),
            ("http://kiosk.local/", "without a path or a trailing slash"),
            ("kiosk.local", "http://HOST[:PORT]"),
        ]:
            with self.subTest(origin=origin):
                self.assert_refused(["--allow-origin", origin], "is refused: ")
                self.assert_refused(["--allow-origin", origin], words)

    def test_a_setting_given_twice_is_an_error(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = os.path.join(folder.name, "config.json")
        for text, words in [
            ('{"listen": "127.0.0.1:0", "listen": "0.0.0.0:0"}', "setting listen is given twice"),
            ('{"sim": true, "printer": "A", "sim": true}', "setting sim is given twice"),
            ('{"listen": ["127.0.0.1:0", "127.0.0.1:1"]}', "listen takes one value, not a list"),
        ]:
            with self.subTest(config=text):
                with open(path, "w") as f:
                    f.write(text)
                self.assert_refused(["--config", path], words)
        self.assert_refused(["--listen", "127.0.0.1:0", "--listen", "127.0.0.1:1"],
                            "--listen is given twice")

    def test_token_files_others_may_read_or_weak_tokens_are_refused(self):
        for token, mode, words in [
            (TOKEN, 0o644, "other users may read or change"),
            (TOKEN, 0o620, "other users may read or change"),
            ("short", 0o600, "must be 32 to 512 characters"),
            (TOKEN + " x", 0o600, "must be 32 to 512 characters"),
        ]:
            with self.subTest(token=token, mode=oct(mode)):
                self.assert_refused(["--token-file", token_file(self, token, mode)], words)
        self.assert_refused(["--token-file", "/nonexistent/token"], "cannot read")


class Addressing(unittest.IsolatedAsyncioTestCase):
    async def asyncSetUp(self):
        self.service = Service("--listen", "localhost:0")
        self.addCleanup(self.service.stop)

    async def services(self, url):
        client = await Client.open(url)
        self.addAsyncCleanup(client.close)
        request_id = await client.send("ServicePublisher.GetServices")
        done = await client.completion(request_id)
        return client, done

    async def test_localhost_listens_on_loopback(self):
        client = await Client.open(f"ws://127.0.0.1:{self.service.port}/xfs4iot/v1.0/cardreader")
        self.addAsyncCleanup(client.close)
        done = await client.call("Common.Status")
        self.assertEqual(done["header"]["completionCode"], "success")

    async def test_publisher_answers_with_or_without_the_slash_and_uses_the_clients_host(self):
        for host in ["127.0.0.1", "localhost"]:
            for path in ["/xfs4iot/v1.0", "/xfs4iot/v1.0/", "/XFS4IoT/v1.0"]:
                with self.subTest(host=host, path=path):
                    _, done = await self.services(f"ws://{host}:{self.service.port}{path}")
                    uris = sorted(s["serviceURI"] for s in done["payload"]["services"])
                    root = f"ws://{host}:{self.service.port}/xfs4iot/v1.0/"
                    self.assertEqual(uris, [root + "cardreader", root + "printer"])

    async def test_replies_carry_the_version_the_command_named(self):
        client = await Client.open(f"ws://127.0.0.1:{self.service.port}/xfs4iot/v1.0")
        self.addAsyncCleanup(client.close)
        for version, expected in [("2.0", "2.0"), ("1.1", "1.1"), ("two", "1.0")]:
            with self.subTest(version=version):
                request_id = client.next_id
                client.next_id += 1
                await client.send_raw(json.dumps({"header": {
                    "name": "ServicePublisher.GetServices", "requestId": request_id,
                    "type": "command", "version": version}, "payload": {}}))
                await client.completion(request_id)
                self.assertEqual([m["header"]["version"] for m in client.of(request_id)],
                                 [expected, expected])

    def raw_upgrade(self, host_lines):
        with socket.create_connection(("127.0.0.1", self.service.port), timeout=5) as s:
            s.sendall(("GET /xfs4iot/v1.0/ HTTP/1.1\r\n" + host_lines +
                       "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                       "Sec-WebSocket-Version: 13\r\n\r\n").encode())
            return s.recv(4096).decode(errors="replace")

    def test_a_bad_host_gets_400(self):
        for lines in ["Host: evil.example/x?y\r\n", "Host: a b\r\n", "Host: [::1\r\n",
                      "Host: 127.0.0.1:99999\r\n", "", "Host: a\r\nHost: b\r\n"]:
            with self.subTest(host=lines):
                self.assertTrue(self.raw_upgrade(lines).startswith("HTTP/1.1 400"))
        self.assertTrue(self.raw_upgrade(f"Host: kiosk.local:{self.service.port}\r\n")
                        .startswith("HTTP/1.1 101"))


class Token(unittest.IsolatedAsyncioTestCase):
    async def asyncSetUp(self):
        self.service = Service("--token-file", token_file(self))
        self.addCleanup(self.service.stop)
        self.http = f"http://127.0.0.1:{self.service.port}"

    async def test_a_client_without_the_right_token_gets_401(self):
        for url, headers in [
            (self.service.url("cardreader"), None),
            (self.service.url("cardreader") + "?token=" + TOKEN[:-1] + "x", None),
            (self.service.url("cardreader"), {"Authorization": "Bearer " + TOKEN + "x"}),
            (self.service.url(), {"Authorization": "Basic " + TOKEN}),
        ]:
            with self.subTest(url=url, headers=headers):
                with self.assertRaises(InvalidStatusCode) as refused:
                    await websockets.connect(url, extra_headers=headers)
                self.assertEqual(refused.exception.status_code, 401)
                self.assertIn("Bearer", refused.exception.headers["WWW-Authenticate"])

    async def test_the_token_in_the_address_or_a_header_lets_the_client_in(self):
        by_address = await Client.open(self.service.url("cardreader") + "?token=" + TOKEN)
        self.addAsyncCleanup(by_address.close)
        by_header = await Client.open(self.service.url("cardreader"),
                                      extra_headers={"Authorization": "Bearer " + TOKEN})
        self.addAsyncCleanup(by_header.close)
        for client in (by_address, by_header):
            self.assertEqual((await client.call("Common.Status"))["header"]["completionCode"],
                             "success")

    async def test_the_publisher_hands_the_token_on_only_to_who_gave_it_in_the_address(self):
        listed = {}
        for headers, query in [({"Authorization": "Bearer " + TOKEN}, ""),
                               (None, "?token=" + TOKEN)]:
            client = await Client.open(self.service.url() + query, extra_headers=headers)
            self.addAsyncCleanup(client.close)
            done = await client.call("ServicePublisher.GetServices")
            listed[query] = sorted(s["serviceURI"] for s in done["payload"]["services"])
            self.assertEqual(listed[query], [self.service.url("cardreader") + query,
                                             self.service.url("printer") + query])
        follow = await Client.open(listed["?token=" + TOKEN][0])  # a plain client follows it
        self.addAsyncCleanup(follow.close)

    def test_the_page_is_served_with_its_token_only_to_who_gives_it(self):
        with self.assertRaises(urllib.error.HTTPError) as refused:
            urllib.request.urlopen(self.http + "/")
        self.assertEqual(refused.exception.code, 401)
        refused.exception.close()
        with urllib.request.urlopen(self.http + "/?token=" + TOKEN) as page:
            self.assertIn(f'<meta name="kiosk-token" content="{TOKEN}">', page.read().decode())
            self.assertEqual(page.headers["Referrer-Policy"], "no-referrer")
        with urllib.request.urlopen(self.http + "/kiosk.js") as script:  # no secret in it
            self.assertNotIn(TOKEN, script.read().decode())


@unittest.skipUnless(lan_address(), "this machine has no address other than loopback")
class Network(unittest.IsolatedAsyncioTestCase):
    """--allow-remote on every address, reached at the machine's own non-loopback address."""

    async def asyncSetUp(self):
        self.service = Service("--listen", "0.0.0.0:0", "--allow-remote",
                               "--token-file", token_file(self))
        self.addCleanup(self.service.stop)
        self.host = f"{lan_address()}:{self.service.port}"
        self.root = f"ws://{self.host}/xfs4iot/v1.0/"

    async def test_clients_from_the_network_need_the_token(self):
        with self.assertRaises(InvalidStatusCode) as refused:
            await websockets.connect(self.root + "cardreader")
        self.assertEqual(refused.exception.status_code, 401)
        # The page at the address the browser used is an allowed origin once a token is required.
        client = await Client.open(self.root + "?token=" + TOKEN, origin=f"http://{self.host}")
        self.addAsyncCleanup(client.close)
        done = await client.call("ServicePublisher.GetServices")
        uris = sorted(s["serviceURI"] for s in done["payload"]["services"])
        self.assertEqual(uris, [self.root + "cardreader?token=" + TOKEN,
                                self.root + "printer?token=" + TOKEN])
        reader = await Client.open(uris[0])
        self.addAsyncCleanup(reader.close)
        self.assertEqual((await reader.call("Common.Status"))["header"]["completionCode"],
                         "success")


if __name__ == "__main__":
    unittest.main()
