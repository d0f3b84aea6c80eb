"""kiosk-service as a strict XFS4IoT client sees it: every message received is checked against
the envelope rules and the published value sets, at every step of a session (discovery,
capabilities, status, a card read with its events, chip power and I/O, eject, retain, cancel,
time-out, two clients, the printer), and the reader going away and coming back."""
import asyncio
import base64
import os
import re
import signal
import subprocess
import tempfile
import unittest

from service_fixture import SERVICE, Client, Service

# The value sets of the published schemas that the service's messages use.
HEADER_TYPES = {"acknowledge", "event", "completion", "unsolicited"}
ACK_STATUS = {"invalidMessage", "invalidRequestID", "tooManyRequests"}
COMPLETION_CODES = {
    "success", "commandErrorCode", "canceled", "deviceNotReady", "hardwareError",
    "internalError", "invalidCommand", "invalidRequestID", "timeOut", "unsupportedCommand",
    "invalidData", "userError", "unsupportedData", "fraudAttempt", "sequenceError",
    "authorisationRequired", "noCommandNonce", "invalidToken", "invalidTokenNonce",
    "invalidTokenHMAC", "invalidTokenFormat", "invalidTokenKeyNoValue", "notEnoughSpace"}
DEVICE = {"online", "offline", "powerOff", "noDevice", "hardwareError", "userError",
          "deviceBusy", "fraudAttempt", "potentialFraud", "starting"}
MEDIA = {"unknown", "present", "notPresent", "jammed", "entering", "latched"}
CHIP_POWER = {"unknown", "online", "busy", "poweredOff", "noDevice", "hardwareError", "noCard",
              "notSupported"}
CHIP_MODULE = {"ok", "inoperable", "unknown", "notSupported"}
READER_TYPES = {"motor", "swipe", "dip", "latchedDip", "contactless", "intelligentContactless",
                "permanent"}
POWER_OPTION = {"noAction", "exit", "retain", "exitThenRetain", "transport"}
CHIP_PROTOCOLS = {"chipT0", "chipT1", "chipProtocolNotRequired", "chipTypeAPart3",
                  "chipTypeAPart4", "chipTypeB", "chipTypeNFC"}
DATA_STATUS = {"ok", "dataMissing", "dataInvalid", "dataTooLong", "dataTooShort",
               "dataSourceNotSupported", "dataSourceMissing"}
INTERFACE_NAMES = {"Common", "CardReader", "CashAcceptor", "CashDispenser", "CashManagement",
                   "PinPad", "Crypto", "KeyManagement", "Keyboard", "TextTerminal", "Printer",
                   "BarcodeReader", "Biometrics", "MixedMedia", "Camera", "Lights", "Auxiliaries",
                   "Storage", "VendorMode", "VendorApplication", "German", "Check",
                   "ServicePublisher"}
READER_ERRORS = {"mediaJam", "shutterFail", "noMedia", "invalidMedia", "cardTooShort",
                 "cardTooLong", "securityFail", "cardCollision", "chipPowerOff",
                 "protocolNotSupported", "atrNotObtained", "invalidData", "full", "occupied",
                 "mediaRetained", "noData"}
STORAGE_STATUS = {"ok", "inoperative", "missing", "notConfigured", "manipulated"}
REPLENISHMENT = {"ok", "full", "high", "low", "empty"}
VERSION = re.compile(r"^[0-9]+\.[0-9]+$")
SELECT_PSE = bytes.fromhex("00A404000E315041592E5359532E444446303100")


def b64(data):
    return base64.b64encode(data).decode()


class Strict(unittest.IsolatedAsyncioTestCase):
    """Opens clients whose every received message is checked when the test ends."""

    def setUp(self):
        self.service = Service()
        self.addCleanup(self.service.stop)
        self.clients = []

    async def asyncTearDown(self):
        for client in self.clients:
            for message in client.received:
                self.check_envelope(message)
            await client.close()

    async def open(self, name=""):
        client = await Client.open(self.service.url(name))
        self.clients.append(client)
        return client

    def check_envelope(self, message):
        self.assertEqual(set(message), {"header", "payload"}, message)
        header, payload = message["header"], message["payload"]
        self.assertIsInstance(payload, dict, message)
        self.assertIn(header["type"], HEADER_TYPES, message)
        self.assertIsInstance(header["name"], str)
        self.assertTrue(header["name"], message)
        self.assertRegex(header["version"], VERSION)
        allowed = {"name", "type", "version", "requestId"}
        if header["type"] == "unsolicited":
            self.assertNotIn("requestId", header, message)
        else:
            self.assertIsInstance(header["requestId"], int)
            self.assertGreaterEqual(header["requestId"], 1, message)
        if header["type"] == "acknowledge":
            allowed |= {"status", "errorDescription"}
            if "status" in header:
                self.assertIn(header["status"], ACK_STATUS)
        if header["type"] == "completion":
            allowed |= {"completionCode", "errorDescription"}
            self.assertIn(header["completionCode"], COMPLETION_CODES, message)
            if header["completionCode"] == "commandErrorCode":
                self.assertIsInstance(payload["errorCode"], str)
        self.assertLessEqual(set(header), allowed, message)
        if header["name"] == "Common.StatusChangedEvent":
            self.check_status(payload, partial=True)

    def check_status(self, payload, partial=False):
        common, reader = payload.get("common", {}), payload.get("cardReader", {})
        if not partial:
            self.assertIn("device", common)
        if "device" in common:
            self.assertIn(common["device"], DEVICE)
        for key, values in (("media", MEDIA), ("chipPower", CHIP_POWER),
                            ("chipModule", CHIP_MODULE)):
            if key in reader:
                self.assertIn(reader[key], values, payload)

    async def status(self, client):
        done = await client.call("Common.Status")
        self.assertEqual(done["header"]["completionCode"], "success")
        self.check_status(done["payload"])
        return done["payload"]

    def check_interfaces(self, capabilities, *required):
        interfaces = capabilities["interfaces"]
        self.assertIsInstance(interfaces, list)
        names = set()
        for entry in interfaces:
            self.assertIn(entry["name"], INTERFACE_NAMES)
            names.add(entry["name"])
            for kind in ("commands", "events"):
                self.assertIsInstance(entry.get(kind, {}), dict, entry)
                for name, versions in entry.get(kind, {}).items():
                    self.assertEqual(name.split(".")[0], entry["name"])
                    self.assertTrue(versions["versions"])
                    for v in versions["versions"]:
                        self.assertRegex(v, VERSION)
        commands = {c for e in interfaces for c in e["commands"]}
        self.assertLessEqual(set(required), commands)
        self.assertIn("Common", names)
        info = capabilities["common"]["deviceInformation"]
        self.assertIsInstance(info, list)
        self.assertTrue(all(isinstance(d, dict) for d in info))
        return commands

    async def wait_event(self, client, name, request_id=None):
        return await client.wait_for(
            lambda h, p: h["name"] == name and h.get("requestId") == request_id)

    async def changed(self, client, part, key, value):
        """The Common.StatusChangedEvent that reports payload[part][key] == value."""
        return await client.wait_for(
            lambda h, p: h["name"] == "Common.StatusChangedEvent"
            and p.get(part, {}).get(key) == value)

    async def card_in(self, client, side):
        """A card read with its events; the customer (side) inserts the card."""
        read = await client.send("CardReader.ReadRawData", {"track2": True, "chip": True})
        await self.wait_event(client, "CardReader.InsertCardEvent", read)
        await side.call("TarnSim.InsertCard", {"card": "pboc_debit_card"})
        done = await client.completion(read)
        await self.wait_event(client, "CardReader.MediaInsertedEvent", read)
        self.assertEqual(done["header"]["completionCode"], "success")
        self.assertIn(done["payload"]["track2"]["status"], DATA_STATUS)
        for chip in done["payload"]["chip"]:
            self.assertIn(chip["status"], DATA_STATUS)
        return done


class Session(Strict):
    async def test_discovery_capabilities_and_status(self):
        publisher = await self.open()
        services = await publisher.call("ServicePublisher.GetServices")
        uris = [s["serviceURI"] for s in services["payload"]["services"]]
        self.assertIn(self.service.url("cardreader"), uris)
        published = (await publisher.call("Common.Capabilities"))["payload"]
        self.check_interfaces(published, "ServicePublisher.GetServices", "Common.Status")
        await self.status(publisher)
        reader = await self.open("cardreader")
        caps = (await reader.call("Common.Capabilities"))["payload"]
        commands = self.check_interfaces(
            caps, "Common.Status", "Common.Capabilities", "Common.Cancel",
            "CardReader.ReadRawData", "CardReader.Move", "CardReader.ChipPower",
            "CardReader.ChipIO", "CardReader.Reset", "Storage.GetStorage")
        self.assertFalse([c for c in commands if c.startswith("Tarn")])
        events = {e for i in caps["interfaces"] for e in i.get("events", {})}
        self.assertLessEqual({"Common.StatusChangedEvent", "CardReader.MediaRemovedEvent",
                              "CardReader.MediaInsertedEvent"}, events)
        card = caps["cardReader"]
        self.assertIn(card["type"], READER_TYPES)
        self.assertIn(card["powerOnOption"], POWER_OPTION)
        self.assertIn(card["powerOffOption"], POWER_OPTION)
        self.assertLessEqual(set(card["chipProtocols"]), CHIP_PROTOCOLS)
        status = await self.status(reader)
        self.assertEqual(status["common"]["device"], "online")
        self.assertEqual(status["cardReader"]["media"], "notPresent")
        self.assertEqual(status["cardReader"]["chipPower"], "noCard")

    async def test_card_read_chip_power_io_and_eject(self):
        reader, side = await self.open("cardreader"), await self.open("cardreader")
        await self.card_in(reader, side)
        await self.changed(side, "cardReader", "media", "present")
        self.assertEqual((await self.status(reader))["cardReader"]["chipPower"], "online")
        power = await reader.call("CardReader.ChipPower", {"chipPower": "cold"})
        self.assertTrue(base64.b64decode(power["payload"]["chipData"]))
        io = await reader.call("CardReader.ChipIO",
                               {"chipProtocol": "chipT0", "chipData": b64(SELECT_PSE)})
        self.assertEqual(base64.b64decode(io["payload"]["chipData"])[-2:], b"\x90\x00")
        self.assertIn(io["payload"]["chipProtocol"], CHIP_PROTOCOLS)
        # A protocol the contact chip does not speak; a value outside the set.
        for protocol, code in (("chipTypeAPart4", "commandErrorCode"), ("t2", "invalidData")):
            wrong = await reader.call("CardReader.ChipIO",
                                      {"chipProtocol": protocol, "chipData": b64(SELECT_PSE)})
            self.assertEqual(wrong["header"]["completionCode"], code, protocol)
        await reader.call("CardReader.ChipPower", {"chipPower": "off"})
        self.assertEqual((await self.status(reader))["cardReader"]["chipPower"], "poweredOff")
        moved = await reader.call("CardReader.Move", {"from": "transport", "to": "exit"})
        self.assertEqual(moved["header"]["completionCode"], "success")
        await side.call("TarnSim.TakeCard")
        for client in (reader, side):
            removed = await self.wait_event(client, "CardReader.MediaRemovedEvent")
            self.assertEqual(removed["payload"], {})
        status = await self.status(reader)
        self.assertEqual(status["cardReader"]["media"], "notPresent")
        self.assertEqual(status["cardReader"]["chipPower"], "noCard")

    async def test_protocol_not_supported_is_a_reader_error_code(self):
        reader, side = await self.open("cardreader"), await self.open("cardreader")
        await self.card_in(reader, side)
        wrong = await reader.call("CardReader.ChipIO",
                                  {"chipProtocol": "chipTypeB", "chipData": b64(SELECT_PSE)})
        self.assertEqual(wrong["payload"]["errorCode"], "protocolNotSupported")
        self.assertIn(wrong["payload"]["errorCode"], READER_ERRORS)

    async def test_retain_to_the_storage_unit_counts_the_card(self):
        reader, side = await self.open("cardreader"), await self.open("cardreader")
        before = (await reader.call("Storage.GetStorage"))["payload"]["storage"]
        self.check_storage(before)
        await self.card_in(reader, side)
        retained = await reader.send("CardReader.Move", {"from": "transport", "to": "unit1"})
        done = await reader.completion(retained)
        self.assertEqual(done["header"]["completionCode"], "success")
        await self.wait_event(reader, "CardReader.MediaRetainedEvent", retained)
        after = (await reader.call("Storage.GetStorage"))["payload"]["storage"]
        self.check_storage(after)
        self.assertEqual(after["unit1"]["card"]["status"]["count"],
                         before["unit1"]["card"]["status"]["count"] + 1)
        self.assertEqual((await self.status(reader))["cardReader"]["media"], "notPresent")
        back = await reader.call("CardReader.Move", {"from": "unit1", "to": "exit"})
        self.assertNotEqual(back["header"]["completionCode"], "success")

    def check_storage(self, storage):
        unit = storage["unit1"]
        self.assertIn(unit["status"], STORAGE_STATUS)
        self.assertEqual(unit["card"]["capabilities"]["type"], "retain")
        self.assertIn(unit["card"]["status"]["replenishmentStatus"], REPLENISHMENT)
        self.assertIsInstance(unit["card"]["status"]["count"], int)

    async def test_move_takes_a_card_from_the_exit_into_the_transport(self):
        reader, side = await self.open("cardreader"), await self.open("cardreader")
        await side.call("TarnSim.InsertCard")
        done = await reader.call("CardReader.Move", {"from": "exit", "to": "transport"})
        self.assertEqual(done["header"]["completionCode"], "success")
        self.assertEqual((await self.status(reader))["cardReader"]["media"], "present")
        empty = await reader.call("CardReader.Move", {"from": "exit", "to": "transport"})
        self.assertEqual(empty["header"]["completionCode"], "success")  # already inside
        bad = await reader.call("CardReader.Move", {"to": "unit9"})
        self.assertEqual(bad["header"]["completionCode"], "invalidData")
        for payload, code in (({"to": "auto"}, "success"), ({}, "success"),
                              ({"to": "retain", "storageId": "unit7"}, "invalidData")):
            reset = await reader.call("CardReader.Reset", payload)
            self.assertEqual(reset["header"]["completionCode"], code, payload)
        self.assertEqual((await self.status(reader))["cardReader"]["media"], "present")

    async def test_cancel_timeout_and_a_second_client(self):
        first, second = await self.open("cardreader"), await self.open("cardreader")
        waiting = await first.send("CardReader.ReadRawData", {"track2": True})
        await self.wait_event(first, "CardReader.InsertCardEvent", waiting)
        self.assertEqual((await self.status(second))["common"]["device"], "deviceBusy")
        # Behind the waiting read, a command with a timeout ends at its timeout.
        queued = await second.send("CardReader.ChipPower", {"chipPower": "cold"}, timeout=300)
        self.assertEqual((await second.completion(queued, 3))["header"]["completionCode"],
                         "timeOut")
        cancel = await first.call("Common.Cancel", {"requestIds": [waiting]})
        self.assertEqual(cancel["header"]["completionCode"], "success")
        done = await first.completion(waiting)
        self.assertEqual(done["header"]["completionCode"], "canceled")
        timed = await second.call("CardReader.ReadRawData", {"track2": True}, timeout=300)
        self.assertEqual(timed["header"]["completionCode"], "timeOut")


class ChipPowerPerInterface(Strict):
    async def test_contactless_command_after_a_contact_read(self):
        reader, side = await self.open("cardreader"), await self.open("cardreader")
        await self.card_in(reader, side)
        self.assertEqual((await self.status(reader))["cardReader"]["chipPower"], "online")
        # The card goes to the antenna (this card has no contactless chip): the contact power is cut.
        await reader.call("TarnPboc.ReadCardNumber", {"contactless": True})
        status = await self.status(reader)
        self.assertEqual(status["cardReader"]["chipPower"], "poweredOff")
        self.assertEqual(status["tarn"]["chipPower"]["contact"], "poweredOff")
        # The contact chip answers as it truly is: back at the contacts, not powered.
        io = await reader.call("CardReader.ChipIO", {"chipData": b64(SELECT_PSE)})
        self.assertEqual(io["header"]["completionCode"], "commandErrorCode")
        self.assertEqual(io["payload"]["errorCode"], "chipPowerOff")
        # The PBOC kernel's reset powers the contact chip: the status says so, ChipIO works.
        number = await reader.call("TarnPboc.ReadCardNumber")
        self.assertEqual(number["header"]["completionCode"], "success")
        self.assertEqual((await self.status(reader))["cardReader"]["chipPower"], "online")
        io = await reader.call("CardReader.ChipIO", {"chipData": b64(SELECT_PSE)})
        self.assertEqual(io["header"]["completionCode"], "success")
        await reader.call("CardReader.ChipPower", {"chipPower": "off"})
        self.assertEqual((await self.status(reader))["cardReader"]["chipPower"], "poweredOff")


class PrinterConformance(Strict):
    async def test_print_raw_takes_text_and_cut_is_a_media_control(self):
        printer = await self.open("printer")
        caps = (await printer.call("Common.Capabilities"))["payload"]
        self.check_interfaces(caps, "Printer.PrintRaw", "Printer.ControlMedia")
        self.assertTrue(caps["printer"]["control"]["cut"])
        self.assertIn("00 byte", caps["tarn"]["printRaw"]["accepts"])
        cut_command = b"RECEIPT\n\x1d\x56\x00"
        refused = await printer.call("Printer.PrintRaw", {"data": b64(cut_command)})
        self.assertEqual(refused["header"]["completionCode"], "unsupportedData")
        self.assertIn("takes", refused["header"]["errorDescription"])
        self.assertIn("text", refused["header"]["errorDescription"])
        printed = await printer.call("Printer.PrintRaw", {"data": b64(b"RECEIPT\n")})
        self.assertEqual(printed["header"]["completionCode"], "success")
        cut = await printer.call("Printer.ControlMedia", {"mediaControl": {"cut": True}})
        self.assertEqual(cut["header"]["completionCode"], "success")

    async def test_scan_wait_ends_at_the_timeout(self):
        printer = await self.open("printer")
        done = await printer.call("Printer.ReadImage", timeout=200)
        self.assertEqual(done["header"]["completionCode"], "timeOut")


READERSIM = os.environ.get("TARN_READERSIM", os.path.join(os.path.dirname(SERVICE),
                                                          "../simulators/readersim/tarn-readersim"))


class ReaderReopened(Strict):
    """A reader on a serial path that goes away and comes back at the same path."""

    def start_reader(self):
        sim = subprocess.Popen([READERSIM, "--link", self.link], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        sim.stdout.readline()
        return sim

    def stop_reader(self, sim):
        sim.send_signal(signal.SIGTERM)
        sim.wait(timeout=10)
        sim.stdin.close()
        sim.stdout.close()

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.link = os.path.join(self.folder.name, "reader")
        self.sim = self.start_reader()
        self.service = Service("--port", self.link, sim=False)
        self.addCleanup(self.service.stop)
        self.clients = []

    async def test_offline_then_online_at_the_same_path(self):
        reader, watcher = await self.open("cardreader"), await self.open("cardreader")
        self.assertEqual((await self.status(reader))["common"]["device"], "online")
        self.stop_reader(self.sim)
        lost = await reader.call("CardReader.ChipPower", {"chipPower": "cold"})
        self.assertNotEqual(lost["header"]["completionCode"], "success")
        await self.changed(watcher, "common", "device", "offline")
        self.assertEqual((await self.status(reader))["common"]["device"], "offline")
        self.sim = self.start_reader()
        self.addCleanup(lambda: self.stop_reader(self.sim))
        back = await reader.call("CardReader.Reset", {})
        self.assertEqual(back["header"]["completionCode"], "success")
        online = await self.changed(watcher, "common", "device", "online")
        self.assertNotIn("requestId", online["header"])
        self.assertEqual((await self.status(reader))["common"]["device"], "online")

    async def test_replugged_between_two_commands(self):
        reader = await self.open("cardreader")
        self.assertEqual((await self.status(reader))["common"]["device"], "online")
        self.stop_reader(self.sim)
        self.sim = self.start_reader()
        self.addCleanup(lambda: self.stop_reader(self.sim))
        # The handle from before fails once; the service opens the path again at once.
        self.assertEqual((await self.status(reader))["common"]["device"], "online")
        moved = await reader.call("CardReader.Reset", {})
        self.assertEqual(moved["header"]["completionCode"], "success")


if __name__ == "__main__":
    unittest.main()
