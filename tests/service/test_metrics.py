"""kiosk-service's /metrics: the exposition passes Debian's promtool and carries the device
state, command, failure-cause, duration and card series with the terminal's labels; the token
guards it; --metrics-listen serves it apart; --no-metrics turns it off."""
import os
import subprocess
import tempfile
import unittest
import urllib.error

from fleet_fixture import PROMTOOL, free_port, samples, scrape, value, card_session
from service_fixture import Client, Service

IDENTITY = {"terminal": "kiosk-7", "site": "ward-3"}


class Metrics(unittest.IsolatedAsyncioTestCase):
    flags = ("--terminal-id", "kiosk-7", "--site", "ward-3")

    def setUp(self):
        self.service = Service(*self.flags)
        self.addCleanup(self.service.stop)

    async def reader(self):
        client = await Client.open(self.service.url("cardreader"))
        self.addAsyncCleanup(client.close)
        return client

    def metrics(self):
        text, kind = scrape(self.service.port)
        self.assertTrue(kind.startswith("text/plain; version=0.0.4"), kind)
        return text

    async def test_a_session_and_a_nak_show_in_series_promtool_accepts(self):
        client = await self.reader()
        await card_session(client)
        await client.call("TarnSim.Fault", {"fault": "nak", "count": 1})
        refused = await client.call("TarnReader.CardPosition")
        self.assertEqual(refused["header"]["completionCode"], "hardwareError")
        await client.call("TarnReader.CardPosition")
        text = self.metrics()
        check = subprocess.run([PROMTOOL, "check", "metrics"], input=text, text=True,
                               capture_output=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        for name, labels, _ in samples(text):
            self.assertEqual({k: labels.get(k) for k in IDENTITY}, IDENTITY, name)
        cases = [
            ("kiosk_device_state", {"device": "cardreader", "state": "online"}, 1),
            ("kiosk_device_state", {"device": "cardreader", "state": "offline"}, 0),
            ("kiosk_device_media", {"device": "cardreader", "media": "notPresent"}, 1),
            ("kiosk_commands_total",
             {"device": "cardreader", "command": "CardReader.ReadRawData", "completion": "success"},
             1),
            ("kiosk_commands_total", {"device": "cardreader", "command": "TarnReader.CardPosition",
                                      "completion": "hardwareError"}, 1),
            ("kiosk_library_failures_total", {"device": "cardreader", "cause": "nak"}, 1),
            ("kiosk_command_duration_seconds_count",
             {"device": "cardreader", "command": "CardReader.Move"}, 1),
            ("kiosk_card_events_total", {"event": "inserted"}, 1),
            ("kiosk_card_events_total", {"event": "ejected"}, 1),
            ("kiosk_card_events_total", {"event": "removed"}, 1),
            ("kiosk_card_events_total", {"event": "retained"}, 0),
        ]
        for name, labels, want in cases:
            with self.subTest(name=name, labels=labels):
                self.assertEqual(value(text, name, **labels), want)
        # The wait for the customer's card is in the duration of ReadRawData.
        self.assertIsNotNone(value(text, "kiosk_command_duration_seconds_bucket",
                                   command="CardReader.ReadRawData", le="+Inf"))

    async def test_unplugged_reader_is_offline_until_it_answers_again(self):
        client = await self.reader()
        await client.call("TarnReader.CardPosition")
        await client.call("TarnSim.Fault", {"fault": "silence"})
        lost = await client.call("TarnReader.CardPosition")
        self.assertEqual(lost["header"]["completionCode"], "hardwareError")
        text = self.metrics()
        self.assertEqual(value(text, "kiosk_device_state", device="cardreader", state="offline"), 1)
        self.assertGreaterEqual(
            value(text, "kiosk_library_failures_total", device="cardreader", cause="no_ack"), 1)
        await client.call("TarnSim.Fault", {"fault": "none"})
        back = await client.call("TarnReader.CardPosition")
        self.assertEqual(back["header"]["completionCode"], "success")
        text = self.metrics()
        self.assertEqual(value(text, "kiosk_device_state", device="cardreader", state="online"), 1)
        self.assertEqual(
            value(text, "kiosk_reader_reconnections_total", device="cardreader"), 1)

    async def test_retained_card_and_the_readers_count(self):
        client = await self.reader()
        await client.call("TarnSim.InsertCard", {"card": "pboc_debit_card"})
        await client.call("CardReader.ReadRawData", {"track2": True}, timeout=10000)
        retained = await client.call("CardReader.Move", {"to": "unit1"})
        self.assertEqual(retained["header"]["completionCode"], "success")
        storage = await client.call("Storage.GetStorage")
        text = self.metrics()
        self.assertEqual(value(text, "kiosk_card_events_total", event="retained"), 1)
        unit = storage["payload"]["storage"].get("unit1")
        if unit:  # the virtual reader keeps a count
            self.assertEqual(value(text, "kiosk_reader_retained_cards"),
                             unit["card"]["status"]["count"])


    async def test_printer_page(self):
        printer = await Client.open(self.service.url("printer"))
        self.addAsyncCleanup(printer.close)
        loaded = await printer.call("Printer.ControlMedia", {"mediaControl": {"load": True}})
        self.assertEqual(loaded["header"]["completionCode"], "success")
        text = self.metrics()
        self.assertEqual(value(text, "kiosk_device_media", device="printer", media="present"), 1)
        self.assertEqual(value(text, "kiosk_device_state", device="printer", state="online"), 1)


class AbsentBroker(unittest.IsolatedAsyncioTestCase):
    async def test_events_beyond_the_queue_are_dropped_and_counted(self):
        nobody = free_port()  # no broker listens there
        service = Service("--terminal-id", "k1", "--mqtt", f"mqtt://127.0.0.1:{nobody}")
        self.addCleanup(service.stop)
        client = await Client.open(service.url("cardreader"))
        self.addAsyncCleanup(client.close)
        # Two or three card events a session (a card taken from the gate just before the next
        # one comes is not seen go): past the queue's 1000 the rest are dropped, and the
        # commands never wait for the broker.
        for _ in range(600):
            await card_session(client)
        text, _ = scrape(service.port)
        self.assertEqual(value(text, "kiosk_mqtt_connected"), 0)
        cards = sum(v for n, _, v in samples(text) if n == "kiosk_card_events_total")
        self.assertGreaterEqual(value(text, "kiosk_card_events_total", event="inserted"), 600)
        # The events: every card event and the reader's first state (online).
        self.assertEqual(value(text, "kiosk_mqtt_dropped_events_total"), cards + 1 - 1000)


class Token(unittest.TestCase):
    def test_metrics_need_the_token_the_service_has(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        token = "t" * 40
        path = os.path.join(folder.name, "token")
        with open(os.open(path, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(token + "\n")
        service = Service("--token-file", path)
        self.addCleanup(service.stop)
        with self.assertRaises(urllib.error.HTTPError) as refused:
            scrape(service.port)
        self.assertEqual(refused.exception.code, 401)
        text, _ = scrape(service.port, headers={"Authorization": "Bearer " + token})
        self.assertIn("kiosk_card_events_total", text)


class Listeners(unittest.TestCase):
    def test_metrics_listen_serves_only_metrics(self):
        service = Service("--terminal-id", "k1", "--metrics-listen", "127.0.0.1:0")
        self.addCleanup(service.stop)
        port = service.metrics_port
        text, _ = scrape(port)
        self.assertEqual(value(text, "kiosk_card_events_total", event="inserted", terminal="k1"), 0)
        with self.assertRaises(urllib.error.HTTPError) as other:
            scrape(port, "/")
        self.assertEqual(other.exception.code, 404)
        self.assertIn("kiosk_card_events_total", scrape(service.port)[0])  # and still here

    def test_no_metrics(self):
        service = Service("--no-metrics")
        self.addCleanup(service.stop)
        with self.assertRaises(urllib.error.HTTPError) as gone:
            scrape(service.port)
        self.assertEqual(gone.exception.code, 404)

    def test_refused_settings(self):
        cases = [
            ("--terminal-id", "a/b"), ("--terminal-id", "kiosk+1"), ("--site", "x" * 65),
            ("--metrics-listen", "9100"), ("--mqtt", "http://broker"),
            ("--mqtt", "mqtt://user:pw@broker"), ("--mqtt", "mqtt://broker:0"),
            ("--mqtt-ca", "/etc/hostname"), ("--no-metrics", "--mqtt", "mqtt://broker"),
        ]
        for flags in cases:
            with self.subTest(flags=flags):
                run = subprocess.run([os.environ.get("KIOSK_SERVICE",
                                                     "build/default/service/kiosk-service"),
                                      "--sim", *flags], capture_output=True, text=True, timeout=10)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn(flags[-2] if flags[0] == "--no-metrics" else flags[0], run.stderr)


if __name__ == "__main__":
    unittest.main()
