"""A kiosk session through the tarn module on the virtual card reader."""

import os
import unittest

import tarn
from virtual_reader import VirtualReader


class ReaderTest(unittest.TestCase):
    def setUp(self):
        self.reader = VirtualReader()
        self.addCleanup(self.reader.close)
        self.port = tarn.Port(self.reader.path)
        self.addCleanup(self.port.close)


class Session(ReaderTest):
    def test_card_in_stripe_field55_card_out(self):
        self.assertEqual(self.port.card_position(), "5")
        self.reader.insert("pboc_debit_card.json")
        self.port.enter_card(wait_ms=5000)
        self.assertEqual(self.port.card_position(), "1")

        self.assertEqual(self.port.read_tracks(),
                         {1: None, 2: "6212340000000000012=49121200000000000"})
        self.assertEqual(self.port.read_tracks(tracks=[2]),
                         {2: "6212340000000000012=49121200000000000"})

        self.port.move_card("2")  # to the contacts
        self.assertEqual(self.port.card_number(), "6212340000000000012")
        f55 = self.port.field55(amount=12345)
        self.assertEqual(f55.card_number, "6212340000000000012")
        self.assertIsInstance(f55.data, bytes)
        self.assertEqual(len(f55.tags["9F26"]), 8)  # the application cryptogram
        self.assertEqual(f55.tags["9F02"], bytes.fromhex("000000012345"))
        self.assertEqual(self.port.transaction_log(), [])

        self.port.eject()
        self.assertEqual(self.port.card_position(), "0")

    def test_a_reader_fault_raises_with_the_code_and_its_meaning(self):
        self.reader.send("fault nak 1")
        with self.assertRaises(tarn.TarnError) as raised:
            self.port.card_position()
        self.assertEqual(raised.exception.code, -11)
        self.assertEqual(raised.exception.function, "Tarn_CheckCardPosition")
        self.assertIn("NAK", str(raised.exception))
        self.assertEqual(self.port.card_position(), "5")  # the next command goes through

    def test_pboc_without_a_chip_card_raises_a_kernel_error(self):
        with self.assertRaises(tarn.TarnError) as raised:
            self.port.field55(amount=1)
        self.assertNotEqual(raised.exception.code, 0)
        self.assertNotRegex(raised.exception.meaning, r"^error ")

    def test_bad_arguments_are_refused_before_the_line(self):
        for call in (lambda: self.port.field55(amount=-1),
                     lambda: self.port.field55(amount=10**12),
                     lambda: self.port.read_tracks(tracks=[1, 3]),
                     lambda: self.port.move_card("44")):
            with self.subTest():
                self.assertRaises(ValueError, call)


class Opening(unittest.TestCase):
    def test_a_missing_device_raises_no_port(self):
        with self.assertRaises(tarn.TarnError) as raised:
            tarn.Port("/dev/no-such-reader")
        self.assertEqual(raised.exception.code, -101)

    def test_a_closed_port_refuses_use_and_closes_once(self):
        reader = VirtualReader()
        self.addCleanup(reader.close)
        with tarn.Port(reader.path) as port:
            pass
        self.assertTrue(port.closed)
        port.close()
        self.assertRaises(ValueError, port.card_position)
        with tarn.Port(reader.path) as again:  # the line is free again
            self.assertEqual(again.card_position(), "5")

    def test_library_version(self):
        self.assertTrue(tarn.library_version().startswith("TarnDLL_V"))


if __name__ == "__main__":
    unittest.main()
