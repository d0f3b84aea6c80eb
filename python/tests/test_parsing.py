"""Field 55 tags and transaction-log records, parsed without a reader."""

import unittest

import tarn
from tarn.port import card_number_of, parse_trade_log


class Tlv(unittest.TestCase):
    def test_tags_of_one_and_two_bytes_long_lengths_and_constructed_objects(self):
        data = bytes.fromhex("9F2608 0102030405060708" "82 02 7C00" "9F10 81 03 AABBCC"
                             "70 05 5A03123456" "00")
        self.assertEqual(tarn.parse_tlv(data), {
            "9F26": bytes.fromhex("0102030405060708"), "82": bytes.fromhex("7C00"),
            "9F10": bytes.fromhex("AABBCC"), "70": bytes.fromhex("5A03123456"),
            "5A": bytes.fromhex("123456")})

    def test_malformed_input_raises(self):
        for hex_text in ("9F", "9F26", "9F2608 0102", "82 85 0000000001", "82 80"):
            with self.subTest(hex_text):
                self.assertRaises(tarn.TlvError, tarn.parse_tlv, bytes.fromhex(hex_text))


def _entry(amount, date, merchant):
    values = [amount, b"000000000000", b"0156", date, b"00", b"143019", b"0156", merchant,
              b"00001"]
    text = b"".join(b"%c%03d%s" % (ord("P") + i, len(v), v) for i, v in enumerate(values))
    return text.ljust(107, b" ")


class TradeLog(unittest.TestCase):
    def test_records_with_gbk_merchant(self):
        text = b"02107" + _entry(b"000000012345", b"261212", "超市".encode("gbk").ljust(20, b" ")) \
            + _entry(b"000000000100", b"261211", b"\0" * 20) + b"\0"
        log = parse_trade_log(text)
        self.assertEqual([r.amount for r in log], ["000000012345", "000000000100"])
        self.assertEqual(log[0].merchant, "超市")
        self.assertEqual(log[1].merchant, "")
        self.assertEqual((log[0].date, log[0].time, log[0].atc), ("261212", "143019", "00001"))

    def test_empty_and_malformed_logs(self):
        self.assertEqual(parse_trade_log(b"\0" * 10), [])
        self.assertRaises(ValueError, parse_trade_log, b"01107" + b"X" * 107)


class CardNumber(unittest.TestCase):
    def test_digits_before_the_separator(self):
        self.assertEqual(card_number_of(bytes.fromhex("6212340000000000012D4912")),
                         "6212340000000000012")
        self.assertEqual(card_number_of(bytes.fromhex("6212345678901234D49121")), "6212345678901234")


if __name__ == "__main__":
    unittest.main()
