"""XFS4IoT protocol of kiosk-service on the virtual reader: envelope, acknowledge and refusal,
events, completion codes, cancel, timeouts, queueing, origins and malformed messages."""
import asyncio
import base64
import json
import os
import sys
import time
import unittest
import urllib.error
import urllib.request

import websockets

from service_fixture import Client, Service

# The Python module's table of result texts, which the build writes from the library's.
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "python"))
from tarn.library_tables import READER_CODES  # noqa: E402

TRACK2 = "6212340000000000012=49121200000000000"


def b64(data):
    return base64.b64encode(data).decode()


class ServiceTest(unittest.IsolatedAsyncioTestCase):
    flags = ()

    def setUp(self):
        self.service = Service(*self.flags)
        self.addCleanup(self.service.stop)  # after the clients' cleanups

    async def reader(self, **options):
        client = await Client.open(self.service.url("cardreader"), **options)
        self.addAsyncCleanup(client.close)
        return client

    async def printer(self):
        client = await Client.open(self.service.url("printer"))
        self.addAsyncCleanup(client.close)
        return client


class Envelope(ServiceTest):
    async def test_publisher_lists_both_services_with_the_bound_port(self):
        client = await Client.open(self.service.url())
        self.addAsyncCleanup(client.close)
        done = await client.call("ServicePublisher.GetServices")
        self.assertEqual(done["header"]["completionCode"], "success")
        uris = sorted(s["serviceURI"] for s in done["payload"]["services"])
        self.assertEqual(uris, [self.service.url("cardreader"), self.service.url("printer")])

    async def test_command_gets_one_acknowledge_then_one_completion(self):
        client = await self.reader()
        request_id = await client.send("Common.Status")
        done = await client.completion(request_id)
        messages = client.of(request_id)
        self.assertEqual([m["header"]["type"] for m in messages], ["acknowledge", "completion"])
        for m in messages:
            self.assertEqual(m["header"]["name"], "Common.Status")
            self.assertEqual(m["header"]["version"], "1.0")
        self.assertNotIn("status", messages[0]["header"])
        self.assertEqual(done["payload"]["cardReader"]["media"], "notPresent")
        self.assertEqual(done["payload"]["common"]["device"], "online")

    async def test_malformed_messages_are_refused_and_the_connection_stays_usable(self):
        client = await self.reader()
        cases = [
            ("{not json", 0),
            ("[1, 2]", 0),
            ('{"payload": {}}', 0),
            ('{"header": {"name": "Common.Status", "requestId": 11, "type": "event"}}', 11),
            ('{"header": {"name": 5, "requestId": 12, "type": "command"}}', 12),
            ('{"header": {"name": "Common.Status", "requestId": 13, "type": "command", "timeout": -1}}', 13),
            ('{"header": {"name": "Common.Status", "requestId": 14, "type": "command"}, "payload": [1]}', 14),
            ('\u0000\u00ff', 0),
        ]
        for text, request_id in cases:
            with self.subTest(text=text):
                client.received.clear()
                await client.send_raw(text)
                refused = await client.wait_for(lambda h, p: h["type"] == "acknowledge")
                self.assertEqual(refused["header"]["status"], "invalidMessage")
                self.assertEqual(refused["header"]["requestId"], request_id)
                self.assertTrue(refused["header"]["errorDescription"])
        client.received.clear()
        done = await client.call("Common.Status")
        self.assertEqual(done["header"]["completionCode"], "success")
        # Nothing but the refusals came before: no completion for a refused message.
        self.assertEqual([m["header"]["type"] for m in client.received
                          if m["header"]["type"] != "unsolicited"], ["acknowledge", "completion"])

    async def test_unknown_commands_and_wrong_payload_types_complete_with_errors(self):
        client = await self.reader()
        cases = [
            ("CardReader.Fly", {}, "unsupportedCommand", None),
            ("Printer.PrintRaw", {}, "unsupportedCommand", None),  # not on this endpoint
            ("CardReader.ReadRawData", {"track2": "yes"}, "invalidData", "payload.track2"),
            ("CardReader.ReadRawData", {}, "invalidData", "no data source"),
            ("CardReader.Move", {"to": "moon"}, "invalidData", "payload.to"),
            ("CardReader.ChipPower", {"chipPower": "hot"}, "invalidData", "payload.chipPower"),
            ("CardReader.ChipIO", {"chipData": "***"}, "invalidData", "payload.chipData"),
            ("CardReader.ChipIO", {"chipData": b64(b"\x00" * 300)}, "invalidData", "more than 291"),
            ("CardReader.ChipPower", {"chipPower": "cold", "interface": "sam", "sam": 9}, "invalidData", "payload.sam"),
            ("TarnPboc.GetField55", {"amount": "12a"}, "invalidData", "payload.amount"),
            ("TarnPboc.GetField55", {"amount": 12}, "invalidData", "payload.amount"),
            ("TarnPboc.CompleteOnline", {"issuerData": "XYZ"}, "invalidData", "payload.issuerData"),
            ("Common.Cancel", {"requestIds": "all"}, "invalidData", "payload.requestIds"),
            ("TarnSim.InsertCard", {"card": "../../etc/passwd"}, "invalidData", "payload.card"),
        ]
        for name, payload, code, text in cases:
            with self.subTest(name=name, payload=payload):
                done = await client.call(name, payload)
                self.assertEqual(done["header"]["completionCode"], code)
                if text:
                    self.assertIn(text, done["header"]["errorDescription"])

    async def test_duplicate_request_ids_are_refused(self):
        client = await self.reader()
        waiting = await client.send("CardReader.ReadRawData", {"track2": True})
        await client.acknowledge(waiting)
        await client.send("Common.Status", request_id=waiting)
        finished = await client.call("Common.Status")
        reused = finished["header"]["requestId"]
        await client.send("Common.Capabilities", request_id=reused)
        # The outstanding id already had its acknowledge: the refusal carries none.
        for request_id, name in ((0, "Common.Status"), (reused, "Common.Capabilities")):
            refused = await client.wait_for(lambda h, p: h.get("status") == "invalidRequestID"
                                            and h["name"] == name)
            self.assertEqual(refused["header"]["requestId"], request_id)
        self.assertFalse([m for m in client.of(reused)
                          if m["header"]["name"] == "Common.Capabilities"
                          and m["header"]["type"] == "completion"])
        await client.call("Common.Cancel")
        self.assertEqual((await client.completion(waiting))["header"]["completionCode"], "canceled")
        self.assertEqual([m["header"]["type"] for m in client.of(waiting)
                          if m["header"]["type"] != "event"], ["acknowledge", "completion"])


class CardSession(ServiceTest):
    async def test_read_raw_data_waits_for_the_card_with_its_events(self):
        client = await self.reader()
        request_id = await client.send(
            "CardReader.ReadRawData", {"track1": True, "track2": True, "track3": True, "chip": True})
        await client.wait_for(lambda h, p: h["name"] == "CardReader.InsertCardEvent")
        status = await client.call("Common.Status")  # not stuck behind the card wait
        self.assertEqual(status["payload"]["common"]["device"], "deviceBusy")
        await client.call("TarnSim.InsertCard", {"card": "pboc_debit_card"})
        done = await client.completion(request_id)
        names = [m["header"]["name"] for m in client.of(request_id)
                 if m["header"]["type"] == "event"]
        self.assertEqual(names, ["CardReader.InsertCardEvent", "CardReader.MediaInsertedEvent"])
        self.assertEqual(done["header"]["completionCode"], "success")
        payload = done["payload"]
        self.assertEqual(base64.b64decode(payload["track2"]["data"]).decode(), TRACK2)
        self.assertEqual(payload["track1"]["status"], "dataMissing")
        self.assertEqual(base64.b64decode(payload["chip"][0]["data"]).hex().upper(),
                         "3B68000000 73C8401200 9000".replace(" ", ""))

    async def test_cancel_ends_a_waiting_entry_at_once(self):
        client = await self.reader()
        request_id = await client.send("CardReader.ReadRawData", {"track2": True})
        await client.wait_for(lambda h, p: h["name"] == "CardReader.InsertCardEvent")
        started = time.monotonic()
        cancel = await client.call("Common.Cancel", {"requestIds": [request_id]})
        done = await client.completion(request_id)
        self.assertLess(time.monotonic() - started, 2.0)
        self.assertEqual(cancel["header"]["completionCode"], "success")
        self.assertEqual(done["header"]["completionCode"], "canceled")
        # A card inserted after the cancel stays at the gate: the entry was dropped.
        await client.call("TarnSim.InsertCard")
        position = await client.call("TarnReader.CardPosition")
        self.assertEqual(position["payload"]["position"], "gate")

    async def test_timeout_ends_the_wait_with_time_out(self):
        client = await self.reader()
        started = time.monotonic()
        done = await client.call("CardReader.ReadRawData", {"track2": True}, timeout=600)
        self.assertEqual(done["header"]["completionCode"], "timeOut")
        self.assertLess(time.monotonic() - started, 2.5)

    async def test_commands_from_two_connections_run_in_arrival_order(self):
        first, second = await self.reader(), await self.reader()
        waiting = await first.send("CardReader.ReadRawData", {"track2": True})
        await first.wait_for(lambda h, p: h["name"] == "CardReader.InsertCardEvent")
        queued = await second.send("TarnReader.CardPosition")
        await second.acknowledge(queued)
        with self.assertRaises(asyncio.TimeoutError):
            await second.completion(queued, seconds=1)
        await second.call("TarnSim.InsertCard")
        await first.completion(waiting)
        done = await second.completion(queued)
        self.assertEqual(done["payload"]["position"], "magneticHead")

    async def test_chip_power_and_apdus_on_the_contact_card(self):
        client = await self.reader()
        await client.call("TarnSim.InsertCard")
        await client.call("CardReader.ReadRawData", {"track2": True})
        power = await client.call("CardReader.ChipPower", {"chipPower": "cold"})
        self.assertEqual(power["header"]["completionCode"], "success")
        self.assertEqual(power["payload"]["chipProtocol"], "chipT0")
        select = bytes.fromhex("00A404000E315041592E5359532E444446303100")
        io = await client.call("CardReader.ChipIO", {"chipData": b64(select)})
        self.assertEqual(io["header"]["completionCode"], "success")
        self.assertEqual(base64.b64decode(io["payload"]["chipData"])[-2:], b"\x90\x00")
        off = await client.call("CardReader.ChipPower", {"chipPower": "off"})
        self.assertEqual(off["header"]["completionCode"], "success")
        again = await client.call("CardReader.ChipIO", {"chipData": b64(select)})
        self.assertEqual(again["header"]["completionCode"], "commandErrorCode")
        self.assertEqual(again["payload"]["errorCode"], "chipPowerOff")
        self.assertIn("Tarn_CPUT0APDU returned 56", again["header"]["errorDescription"])

    async def test_library_errors_become_completion_codes(self):
        client = await self.reader()
        no_card = await client.call("CardReader.ChipPower", {"chipPower": "cold"})
        self.assertEqual(no_card["header"]["completionCode"], "commandErrorCode")
        self.assertEqual(no_card["payload"]["errorCode"], "noMedia")
        empty_socket = await client.call("CardReader.ChipPower", {"chipPower": "cold", "interface": "sam", "sam": 3})
        self.assertEqual(empty_socket["payload"]["errorCode"], "invalidMedia")
        self.assertIn("Tarn_SimColdReset returned 55", empty_socket["header"]["errorDescription"])

    async def test_customer_taking_the_card_is_reported_unsolicited(self):
        client = await self.reader()
        await client.call("TarnSim.InsertCard")
        await client.call("CardReader.ReadRawData", {"track2": True})
        moved = await client.call("CardReader.Move", {"to": "exit"})
        self.assertEqual(moved["payload"]["position"], "gate")
        await client.call("TarnSim.TakeCard")
        removed = await client.wait_for(lambda h, p: h["name"] == "CardReader.MediaRemovedEvent")
        self.assertEqual(removed["header"]["type"], "unsolicited")

    async def test_pboc_payment_with_the_issuer_answer(self):
        client = await self.reader()
        await client.call("TarnSim.InsertCard")
        await client.call("CardReader.ReadRawData", {"track2": True})
        number = await client.call("TarnPboc.ReadCardNumber")
        self.assertEqual(number["payload"]["cardNumber"], "6212340000000000012")
        field55 = await client.call("TarnPboc.GetField55", {"amount": "12345"})
        self.assertEqual(field55["header"]["completionCode"], "success")
        self.assertIn("9F0206000000012345", field55["payload"]["field55"])
        bank = await client.call("TarnSim.AuthoriseOnline",
                                 {"field55": field55["payload"]["field55"], "balance": "50000"})
        online = await client.call("TarnPboc.CompleteOnline", {"issuerData": bank["payload"]["issuerData"]})
        self.assertEqual(online["header"]["completionCode"], "success")
        balance = await client.call("TarnPboc.GetBalance")
        self.assertEqual(balance["payload"]["balance"], "000000050000")
        log = await client.call("TarnPboc.GetTransactionLog")
        self.assertEqual(log["header"]["completionCode"], "success")


class Printer(ServiceTest):
    async def test_print_load_unload_and_scan(self):
        client = await self.printer()
        printed = await client.call("Printer.PrintRaw", {"data": b64("RECEIPT 123.45".encode())})
        self.assertEqual(printed["header"]["completionCode"], "success")
        with open(os.path.join(self.service.printer_folder, "spool.txt"), "rb") as spool:
            self.assertIn(b"RECEIPT 123.45", spool.read())
        load = await client.send("Printer.ControlMedia", {"mediaControl": {"load": True}})
        await client.completion(load)
        unload = await client.send("Printer.ControlMedia", {"mediaControl": {"eject": True}})
        await client.completion(unload)
        self.assertEqual([m["header"]["name"] for m in client.of(load) + client.of(unload)
                          if m["header"]["type"] == "event"],
                         ["Printer.MediaInsertedEvent", "Printer.MediaPresentedEvent"])
        nothing = await client.call("Printer.ReadImage")
        self.assertEqual(nothing["payload"]["errorCode"], "noMedia")
        await client.call("TarnSim.QueueScan", {"text": "]DOC-42"})
        scanned = await client.call("Printer.ReadImage")
        self.assertEqual(base64.b64decode(scanned["payload"]["data"][0]["data"]), b"DOC-42")


class Safety(ServiceTest):
    flags = ("--max-connections", "3")

    async def test_foreign_origin_is_refused_and_own_origin_accepted(self):
        with self.assertRaises(websockets.exceptions.InvalidStatusCode) as refused:
            await websockets.connect(self.service.url("cardreader"), origin="http://evil.example")
        self.assertEqual(refused.exception.status_code, 403)
        own = await self.reader(origin=f"http://127.0.0.1:{self.service.port}")
        self.assertEqual((await own.call("Common.Status"))["header"]["completionCode"], "success")

    async def test_oversized_message_closes_only_that_connection(self):
        big, other = await self.reader(), await self.reader()
        await big.send_raw(json.dumps({"header": {}, "payload": {"x": "a" * 70000}}))
        with self.assertRaises(websockets.exceptions.ConnectionClosed) as closed:
            await big.ws.recv()
        self.assertEqual(closed.exception.code, 1009)
        self.assertEqual((await other.call("Common.Status"))["header"]["completionCode"], "success")

    async def test_connections_beyond_the_limit_are_turned_away(self):
        for _ in range(3):
            await self.reader()
        with self.assertRaises(websockets.exceptions.InvalidStatusCode) as refused:
            await websockets.connect(self.service.url("cardreader"))
        self.assertEqual(refused.exception.status_code, 503)

    async def test_page_and_client_module_are_served_with_a_content_policy(self):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.service.port}/") as page:
            self.assertIn("default-src 'self'", page.headers["Content-Security-Policy"])
            self.assertIn(b"<html", page.read())
        with self.assertRaises(urllib.error.HTTPError) as missing:
            urllib.request.urlopen(f"http://127.0.0.1:{self.service.port}/../etc/passwd")
        self.assertEqual(missing.exception.code, 404)


class Log(ServiceTest):
    """The service's log on stderr, at its default level (info)."""

    async def wait_for_log(self, text):
        for _ in range(100):
            if text in self.service.log():
                return
            await asyncio.sleep(0.05)
        self.fail(f"{text!r} not in the log:\n{self.service.log()}")

    async def test_start_connections_commands_and_failures_with_the_library_code(self):
        own = f"http://127.0.0.1:{self.service.port}"
        client = await self.reader(origin=own)
        await client.call("Common.Status")
        await client.call("TarnSim.InsertCard")
        await client.call("CardReader.ReadRawData", {"track2": True})
        select = bytes.fromhex("00A404000E315041592E5359532E444446303100")
        failed = await client.call("CardReader.ChipIO", {"chipData": b64(select)})
        with self.assertRaises(websockets.exceptions.InvalidStatusCode):
            await websockets.connect(self.service.url("cardreader"), origin="http://evil.example")
        await self.wait_for_log("refused: origin http://evil.example is not allowed")
        log = self.service.log()
        self.assertRegex(log, r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} kiosk-service info started: "
                              r"http://127\.0\.0\.1:\d+/, card reader /dev/\S+ \(virtual\)")
        self.assertRegex(log, r"kiosk-service info connection from 127\.0\.0\.1:\d+, origin "
                              + own + r" to /xfs4iot/v1\.0/cardreader")
        self.assertRegex(log, r"kiosk-service info cardreader Common\.Status #1: success, \d+ ms")
        # The failure names the library call, its code and the code's text: the library's table.
        self.assertIn("Tarn_CPUT0APDU returned 56: " + READER_CODES[56],
                      failed["header"]["errorDescription"])
        self.assertRegex(log, r"kiosk-service error cardreader CardReader\.ChipIO #4: "
                              r"commandErrorCode: Tarn_CPUT0APDU returned 56: the chip is not "
                              r"powered \(chipPowerOff\), \d+ ms")


if __name__ == "__main__":
    unittest.main()
