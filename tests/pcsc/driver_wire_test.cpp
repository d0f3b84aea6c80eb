// The driver as pcscd calls it, on the virtual reader: presence per slot, power and ATRs, the
// frames of each slot's exchanges, vendor control codes, errors and recovery.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hex_bytes.h"
#include "ifd.h"
#include "readersim/virtual_reader.h"
#include "tarn_ifd_control.h"

namespace {

using readersim::Position;
using test_support::cat;
using test_support::hex;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Luns of the fixture's reader: lun 0 is the contact unit, luns 1 to 6 are SAM sockets 0 to 5, so
// kSam3 (lun 4) is socket 3 and kSam4 (lun 5) is socket 4, and lun 7 is the contactless antenna.
constexpr DWORD kContact = 0, kSam3 = 4, kSam4 = 5, kContactless = 7;
constexpr DWORD kSlots = 8;  // contact, SAM sockets 0-5, contactless
const Bytes kSelectPboc = hex("00 A4 04 00 08 A0 00 00 03 33 01 01 01 00");

readersim::Card card_file(const char* name) {
  return readersim::load_card(readersim::cards_dir() / name);
}

// CM and PM of a request, as characters.
std::string command(const readersim::Request& r) {
  return {static_cast<char>(r.cm), static_cast<char>(r.pm)};
}

// Puts the APDU's length in front of it as two big-endian bytes, which is the data the reader is
// expected to receive. kSelectPboc has 14 bytes, so its data is 00 0E followed by those 14 bytes.
Bytes apdu_data(const Bytes& apdu) {
  return cat({static_cast<std::uint8_t>(apdu.size() >> 8), static_cast<std::uint8_t>(apdu.size())},
             apdu);
}

class DriverTest : public ::testing::Test {
 protected:
  // Opens all eight luns on the same virtual reader path before each test, and stops the test at
  // once if any lun refuses. TearDown closes the same eight.
  void SetUp() override {
    ::setenv("TARN_DRIVE_D", "/nonexistent/tarn-drive", 1);
    for (DWORD slot = 0; slot < kSlots; ++slot)
      ASSERT_EQ(IFDHCreateChannelByName(slot, name().data()), IFD_SUCCESS);
  }
  void TearDown() override {
    for (DWORD slot = 0; slot < kSlots; ++slot) IFDHCloseChannel(slot);
  }
  std::string name() { return reader_.slave_path(); }

  // length starts at a nonzero value, so the empty results that failure cases expect can only come
  // from the driver setting it to zero.
  Bytes power_up(DWORD lun, RESPONSECODE expected = IFD_SUCCESS) {
    std::array<UCHAR, MAX_ATR_SIZE> atr{};
    DWORD length = 99;
    EXPECT_EQ(IFDHPowerICC(lun, IFD_POWER_UP, atr.data(), &length), expected);
    return Bytes(atr.begin(), atr.begin() + length);
  }
  // The response, or the IFD code as the only "byte" when the exchange failed.
  Bytes transmit(DWORD lun, DWORD protocol, const Bytes& apdu, RESPONSECODE* code = nullptr) {
    std::array<UCHAR, 300> response{};
    DWORD length = response.size();
    SCARD_IO_HEADER send{protocol, 0}, receive{};
    const RESPONSECODE result = IFDHTransmitToICC(lun, send, const_cast<UCHAR*>(apdu.data()),
                                                  apdu.size(), response.data(), &length, &receive);
    // The check below requires a failing exchange to report length 0. A failed exchange therefore
    // yields an empty vector, and the caller learns the RESPONSECODE only through code.
    if (code) *code = result;
    EXPECT_TRUE(result == IFD_SUCCESS || length == 0);
    return Bytes(response.begin(), response.begin() + length);
  }
  // Every vendor call goes through the contact lun with a 600-byte output buffer, which is then
  // cut to the count the driver returned.
  RESPONSECODE control(DWORD code, const Bytes& in, Bytes& out) {
    out.assign(600, 0);
    DWORD returned = 0;
    const RESPONSECODE result = IFDHControl(kContact, code, const_cast<UCHAR*>(in.data()),
                                            in.size(), out.data(), out.size(), &returned);
    out.resize(returned);
    return result;
  }
  // (CM, PM, data) of each request the reader took since the last call.
  std::vector<readersim::Request> requests() {
    // Returns the recording and clears it, so each call sees only the requests made since the
    // previous call. Tests call it once before the step they measure, to discard setup traffic.
    auto all = reader_.requests();
    reader_.clear_recording();
    return all;
  }
  // Presence is answered from one position query for a short while: wait it out.
  static void let_position_age() { std::this_thread::sleep_for(250ms); }

  readersim::VirtualReader reader_;
};

// Pins the capability answers: a single byte giving 8 slots, both thread-safety tags set to 1, the
// polling-thread tag refused, and TAG_IFD_ATR echoing the ATR of the last power-up.
TEST_F(DriverTest, CapabilitiesAnswerTruthfully) {
  UCHAR value[40];
  DWORD length = sizeof value;
  ASSERT_EQ(IFDHGetCapabilities(kContact, TAG_IFD_SLOTS_NUMBER, &length, value), IFD_SUCCESS);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(value[0], kSlots);
  for (DWORD tag : {TAG_IFD_THREAD_SAFE, TAG_IFD_SLOT_THREAD_SAFE}) {
    length = sizeof value;
    ASSERT_EQ(IFDHGetCapabilities(kContact, tag, &length, value), IFD_SUCCESS);
    EXPECT_EQ(value[0], 1);
  }
  length = sizeof value;
  EXPECT_EQ(IFDHGetCapabilities(kContact, TAG_IFD_POLLING_THREAD_WITH_TIMEOUT, &length, value),
            IFD_ERROR_TAG);

  reader_.place_card(card_file("pboc_debit_card.json"), Position::IcContacts);
  const Bytes atr = power_up(kContact);
  length = sizeof value;
  ASSERT_EQ(IFDHGetCapabilities(kContact, TAG_IFD_ATR, &length, value), IFD_SUCCESS);
  EXPECT_EQ(Bytes(value, value + length), atr);
  // A 4-byte buffer cannot hold the 12-byte ATR, so the driver must refuse it rather than cut the
  // ATR short.
  length = 4;
  EXPECT_EQ(IFDHGetCapabilities(kContact, TAG_IFD_ATR, &length, value),
            IFD_ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(DriverTest, PresenceFollowsTheCardPositionAndTheSamSockets) {
  // Only socket 3 holds a SAM, so after the loop kSam3 reads present and kSam4 reads empty.
  reader_.update_state(
      [](readersim::ReaderState& s) { s.chips.sams[3] = card_file("test_sam.json"); });
  struct Case {
    std::optional<Position> where;
    const char* card;
    RESPONSECODE contact, contactless;
  };
  // The rows are played in order, each moving the card on from where the previous row left it.
  // Only IcContacts makes the contact lun present, and only a chip card in the RF field makes the
  // contactless lun present.
  const Case cases[] = {
      {std::nullopt, nullptr, IFD_ICC_NOT_PRESENT, IFD_ICC_NOT_PRESENT},
      {Position::Gate, "pboc_debit_card.json", IFD_ICC_NOT_PRESENT, IFD_ICC_NOT_PRESENT},
      {Position::ReadHead, "pboc_debit_card.json", IFD_ICC_NOT_PRESENT, IFD_ICC_NOT_PRESENT},
      {Position::IcContacts, "pboc_debit_card.json", IFD_ICC_PRESENT, IFD_ICC_NOT_PRESENT},
      {Position::RfField, "bank_card.json", IFD_ICC_NOT_PRESENT, IFD_ICC_NOT_PRESENT},  // no chip
      {Position::ReadHead, "pboc_debit_card.json", IFD_ICC_NOT_PRESENT, IFD_ICC_NOT_PRESENT},
      {Position::RfField, "pboc_contactless_card.json", IFD_ICC_NOT_PRESENT, IFD_ICC_PRESENT},
  };
  for (const Case& c : cases) {
    if (c.where) reader_.place_card(card_file(c.card), *c.where);
    // Without this wait the presence calls could still answer with the previous row's position.
    let_position_age();
    EXPECT_EQ(IFDHICCPresence(kContact), c.contact)
        << static_cast<char>(c.where.value_or(Position::Empty));
    EXPECT_EQ(IFDHICCPresence(kContactless), c.contactless)
        << static_cast<char>(c.where.value_or(Position::Empty)) << c.card;
  }
  EXPECT_EQ(IFDHICCPresence(kSam3), IFD_ICC_PRESENT);
  EXPECT_EQ(IFDHICCPresence(kSam4), IFD_ICC_NOT_PRESENT);
}

TEST_F(DriverTest, PollingAllSlotsCostsOnePositionQueryAndProbesEmptySocketsOnce) {
  // This pass touches every slot once, including the empty SAM sockets; requests() then drops its
  // traffic.
  for (DWORD slot = 0; slot < kSlots; ++slot) IFDHICCPresence(slot);  // first look at every socket
  requests();
  for (int round = 0; round < 5; ++round)
    for (DWORD slot = 0; slot < kSlots; ++slot) IFDHICCPresence(slot);
  const auto sent = requests();
  // Forty presence calls (five rounds of eight slots) may send at most two requests, all with CM
  // '1', so no socket is probed again.
  EXPECT_LE(sent.size(), 2u);
  for (const auto& r : sent) EXPECT_EQ(r.cm, '1');
}

TEST_F(DriverTest, ContactCardPowersUpAndExchangesT0FramesUnchanged) {
  reader_.place_card(card_file("pboc_debit_card.json"), Position::IcContacts);
  // Drops the traffic caused by placing the card, so sent holds only the power-up and the
  // exchange.
  requests();
  EXPECT_EQ(power_up(kContact), hex("3B 68 00 00 00 73 C8 40 12 00 90 00"));
  EXPECT_EQ(IFDHSetProtocolParameters(kContact, SCARD_PROTOCOL_T0, 0, 0, 0, 0), IFD_SUCCESS);
  EXPECT_EQ(IFDHSetProtocolParameters(kContact, SCARD_PROTOCOL_T1, 0, 0, 0, 0),
            IFD_PROTOCOL_NOT_SUPPORTED);
  const Bytes response = transmit(kContact, 0, kSelectPboc);
  EXPECT_EQ(Bytes(response.end() - 2, response.end()), hex("90 00"));
  EXPECT_EQ(Bytes(response.begin(), response.begin() + 4), hex("6F 27 84 08"));
  const auto sent = requests();
  // Power-up is the request '9' '0'. The exchange is '9' '3', and its data is the APDU behind its
  // two-byte length.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(command(sent[0]), "90");
  EXPECT_EQ(command(sent[1]), "93");
  EXPECT_EQ(sent[1].data, apdu_data(kSelectPboc));

  RESPONSECODE code = 0;
  EXPECT_TRUE(transmit(kContact, 1, kSelectPboc, &code).empty());  // a T=1 exchange with T=0
  EXPECT_EQ(code, IFD_PROTOCOL_NOT_SUPPORTED);
  Bytes atr(MAX_ATR_SIZE);
  DWORD length = atr.size();
  // Power-down reports an ATR length of zero. After it, exchanges on the contact lun fail with
  // IFD_COMMUNICATION_ERROR.
  EXPECT_EQ(IFDHPowerICC(kContact, IFD_POWER_DOWN, atr.data(), &length), IFD_SUCCESS);
  EXPECT_EQ(length, 0u);
  transmit(kContact, 0, kSelectPboc, &code);  // powered down: nothing goes out
  EXPECT_EQ(code, IFD_COMMUNICATION_ERROR);
}

TEST_F(DriverTest, T0StatusWordsReachTheApplicationAsTheCardGaveThem) {
  auto card = card_file("pboc_debit_card.json");
  // With get_response set, the card answers SELECT with 61 29 instead of its data. The driver
  // passes that on, so the application must send GET RESPONSE itself.
  card.contact->get_response = true;
  reader_.place_card(card, Position::IcContacts);
  power_up(kContact);
  const Bytes select = hex("00 A4 04 00 08 A0 00 00 03 33 01 01 01");
  EXPECT_EQ(transmit(kContact, 0, select), hex("61 29"));  // no GET RESPONSE of our own
  EXPECT_EQ(transmit(kContact, 0, hex("00 C0 00 00 30")), hex("6C 29"));  // Le too large: as is
  // With the Le the card asked for, 0x29 data bytes come back plus two status bytes, 43 in all.
  const Bytes fci = transmit(kContact, 0, hex("00 C0 00 00 29"));
  EXPECT_EQ(fci.size(), 0x29u + 2);
  EXPECT_EQ(Bytes(fci.end() - 2, fci.end()), hex("90 00"));
}

TEST_F(DriverTest, WrongLengthOfARecordIsTheApplicationsToCorrect) {
  reader_.place_card(card_file("pboc_exact_le_card.json"), Position::IcContacts);
  power_up(kContact);
  transmit(kContact, 0, hex("00 A4 04 00 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31"));
  EXPECT_EQ(transmit(kContact, 0, hex("00 B2 01 0C 00")), hex("6C 1D"));  // not asked again
  // The application repeats READ RECORD with the Le taken from 6C 1D and gets 0x1D bytes plus 90
  // 00, 31 in all.
  const Bytes record = transmit(kContact, 0, hex("00 B2 01 0C 1D"));
  EXPECT_EQ(record.size(), 0x1Du + 2);
  EXPECT_EQ(Bytes(record.end() - 2, record.end()), hex("90 00"));
}

TEST_F(DriverTest, SamSlotsSelectTheirSocketBeforeEachUseOnlyWhenItChanged) {
  // Sockets 3 and 4 both hold a SAM, so alternating between their luns forces socket switches.
  reader_.update_state([](readersim::ReaderState& s) {
    s.chips.sams[3] = card_file("test_sam.json");
    s.chips.sams[4] = card_file("test_sam.json");
  });
  requests();
  EXPECT_EQ(power_up(kSam3), hex("3B E9 00 00 81 31 FE 45 53 41 4D 54 45 53 54 30 31 AA"));
  const Bytes challenge = hex("00 84 00 00 08");
  EXPECT_EQ(transmit(kSam3, 1, challenge), hex("11 22 33 44 55 66 77 88 90 00"));
  power_up(kSam4);
  EXPECT_EQ(transmit(kSam3, 1, challenge), hex("11 22 33 44 55 66 77 88 90 00"));
  std::vector<std::string> seen;
  // Keeps CM and PM of each request, plus the first data byte of a socket selection (PM '5'): '3'
  // for kSam3 and '4' for kSam4.
  for (const auto& r : requests())
    seen.push_back(command(r) + (r.pm == '5' ? std::string{static_cast<char>(r.data.at(0))} : ""));
  // Trace: power_up(kSam3) sends ':53' then ':0', and its exchange sends only ':4' because socket
  // 3 is still selected. power_up(kSam4) sends ':54' and ':0', and the next kSam3 exchange must
  // reselect with ':53' before its ':4'.
  EXPECT_EQ(seen, (std::vector<std::string>{":53", ":0", ":4", ":54", ":0", ":53", ":4"}));
}

TEST_F(DriverTest, ContactlessCardGetsItsPcscAtrAndItsExchangeFrame) {
  reader_.place_card(card_file("pboc_contactless_card.json"), Position::RfField);
  EXPECT_EQ(power_up(kContactless), hex("3B 88 80 01 00 73 C8 40 12 00 90 00 70"));
  EXPECT_EQ(IFDHSetProtocolParameters(kContactless, SCARD_PROTOCOL_T1, 0, 0, 0, 0), IFD_SUCCESS);
  requests();
  const Bytes response = transmit(kContactless, 1, kSelectPboc);
  EXPECT_EQ(Bytes(response.end() - 2, response.end()), hex("90 00"));
  // The exchange is a single 'G' request; its data is a 0x00 byte ahead of the length-prefixed
  // APDU.
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].cm, 'G');
  EXPECT_EQ(sent[0].data, cat({0x00}, apdu_data(kSelectPboc)));
}

// An ATS whose length byte claims more than the chip sent gives no ATR (never one padded with
// zeros), and the reader goes on: the next card in the field powers up.
TEST_F(DriverTest, ContactlessAtsShorterThanItsLengthGivesNoAtr) {
  readersim::Card card = card_file("pboc_contactless_card.json");
  card.contactless->atr = hex("0D 78 80 70 02 00 73");  // TL 13, 7 bytes sent
  reader_.place_card(card, Position::RfField);
  EXPECT_TRUE(power_up(kContactless, IFD_COMMUNICATION_ERROR).empty());
  // The next card in the field powers up normally, so the failed ATS leaves nothing stuck in the
  // driver.
  reader_.place_card(card_file("pboc_contactless_card.json"), Position::RfField);
  EXPECT_EQ(power_up(kContactless), hex("3B 88 80 01 00 73 C8 40 12 00 90 00 70"));
}

TEST_F(DriverTest, ReaderErrorsBecomeIfdCodes) {
  reader_.place_card(card_file("pboc_debit_card.json"), Position::IcContacts);
  // Each set_next_error is used up by one request, as the plain power_up after the two failures
  // shows. Power-up error '7' maps to IFD_ICC_NOT_PRESENT and 'Z' to IFD_ERROR_POWER_ACTION, and
  // neither gives an ATR.
  reader_.set_next_error('9', '7');
  EXPECT_TRUE(power_up(kContact, IFD_ICC_NOT_PRESENT).empty());
  reader_.set_next_error('9', 'Z');
  EXPECT_TRUE(power_up(kContact, IFD_ERROR_POWER_ACTION).empty());
  power_up(kContact);
  RESPONSECODE code = 0;
  // During an exchange, error '8' maps to IFD_COMMUNICATION_ERROR, and a reader that stays silent
  // maps to IFD_RESPONSE_TIMEOUT.
  reader_.set_next_error('9', '8');
  transmit(kContact, 0, kSelectPboc, &code);
  EXPECT_EQ(code, IFD_COMMUNICATION_ERROR);
  reader_.inject(readersim::Fault::Silence);
  transmit(kContact, 0, kSelectPboc, &code);
  EXPECT_EQ(code, IFD_RESPONSE_TIMEOUT);
}

TEST_F(DriverTest, UnpluggedReaderGivesErrorsAndRecoversWhenItReturns) {
  // A second reader, linked under the test's temporary folder, that can be disconnected and
  // reconnected. Luns 0x10000 to 0x10007 open its eight slots, apart from the fixture's luns 0 to
  // 7.
  readersim::VirtualReader unplugged({.link = testing::TempDir() + "tarn-ifd-reader"});
  for (DWORD slot = 0x10000; slot < 0x10000 + kSlots; ++slot)
    ASSERT_EQ(IFDHCreateChannelByName(slot, unplugged.link().data()), IFD_SUCCESS);
  unplugged.place_card(card_file("pboc_debit_card.json"), Position::IcContacts);
  EXPECT_FALSE(power_up(0x10000).empty());
  // Receives the byte count from the STATUS call made while the reader is gone.
  DWORD length = 0;

  unplugged.disconnect();
  RESPONSECODE code = 0;
  transmit(0x10000, 0, kSelectPboc, &code);
  EXPECT_NE(code, IFD_SUCCESS);
  // The reader may lose power with its line: the powered card is reported gone once, so that
  // pcscd ends its sessions; then the slot reports the lost link until the reader returns.
  EXPECT_EQ(IFDHICCPresence(0x10000), IFD_ICC_NOT_PRESENT);
  EXPECT_EQ(IFDHICCPresence(0x10000), IFD_COMMUNICATION_ERROR);
  EXPECT_NE(IFDHControl(0x10000, TARN_IFD_CTL_STATUS, nullptr, 0, nullptr, 0, &length),
            IFD_SUCCESS);

  unplugged.reconnect();
  std::this_thread::sleep_for(600ms);  // past the pause between attempts to open the port
  // The card placed earlier is still at the contacts, so the slot sees it again, and a fresh
  // power-up followed by SELECT works as before.
  EXPECT_EQ(IFDHICCPresence(0x10000), IFD_ICC_PRESENT);
  EXPECT_FALSE(power_up(0x10000).empty());
  const Bytes response = transmit(0x10000, 0, kSelectPboc);
  EXPECT_EQ(Bytes(response.end() - 2, response.end()), hex("90 00"));
  // TearDown closes only luns 0 to 7, so this reader's luns are closed here.
  for (DWORD slot = 0x10000; slot < 0x10000 + kSlots; ++slot) IFDHCloseChannel(slot);
}

TEST_F(DriverTest, VendorCodesTakeTheCardInMoveItAndReadTheStripe) {
  Bytes out;
  // The input for ENTER is '2' followed by the time limit in milliseconds as four big-endian
  // bytes: 00 00 13 88 is 5000 ms.
  const Bytes in_five_seconds = {'2', 0x00, 0x00, 0x13, 0x88};
  reader_.insert_card(card_file("pboc_debit_card.json"));
  ASSERT_EQ(control(TARN_IFD_CTL_ENTER, in_five_seconds, out), IFD_SUCCESS);
  EXPECT_EQ(out, Bytes{'2'});
  EXPECT_EQ(IFDHICCPresence(kContact), IFD_ICC_PRESENT);
  ASSERT_EQ(control(TARN_IFD_CTL_STATUS, {}, out), IFD_SUCCESS);
  EXPECT_EQ(out, (Bytes{'2', '0', '0', '0', '1', '0', '0', '0'}));
  ASSERT_EQ(control(TARN_IFD_CTL_READ_STRIPE, {'4'}, out), IFD_SUCCESS);
  // This compares out with '6212' joined to out's own tail, so it checks only the first four bytes
  // of the stripe.
  EXPECT_EQ(out, cat(Bytes{'6', '2', '1', '2'}, Bytes(out.begin() + 4, out.end())));
  EXPECT_EQ(out.back(), 0x00);

  power_up(kContact);
  ASSERT_EQ(control(TARN_IFD_CTL_MOVE, {'4'}, out), IFD_SUCCESS);  // eject
  EXPECT_EQ(out, Bytes{'0'});
  // remove_card then takes the ejected card out of the simulator, so the timed entry below finds
  // no card.
  EXPECT_EQ(IFDHICCPresence(kContact), IFD_ICC_NOT_PRESENT);
  reader_.remove_card();

  // No card within the limit: the entry is cancelled. It waits in slices, so polling is answered
  // meanwhile, long before the entry ends.
  std::thread entry([&] {
    Bytes ignored;
    // A limit of 00 00 0B B8 is 3000 ms, and no card comes within it.
    EXPECT_EQ(control(TARN_IFD_CTL_ENTER, {'2', 0x00, 0x00, 0x0B, 0xB8}, ignored),
              IFD_RESPONSE_TIMEOUT);
  });
  // Waits until the reader holds the entry request, so the presence call below overlaps it.
  ASSERT_TRUE(reader_.wait_for_entry(2s));
  std::this_thread::sleep_for(300ms);  // the last presence answer is no longer fresh
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(IFDHICCPresence(kContact), IFD_ICC_NOT_PRESENT);
  // The presence call returns well inside the 3000 ms the entry holds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  entry.join();
}

// pcscd's threads at once: two SAM sockets and the contact card exchanging, every slot polled, a
// card entry waiting. Each exchange gets its own answer; run under ThreadSanitizer too.
TEST_F(DriverTest, SlotsShareTheReaderFromManyThreads) {
  reader_.update_state([](readersim::ReaderState& s) {
    s.chips.sams[3] = card_file("test_sam.json");
    s.chips.sams[4] = card_file("test_sam.json");
  });
  reader_.place_card(card_file("pboc_debit_card.json"), Position::IcContacts);
  for (DWORD lun : {kContact, kSam3, kSam4}) power_up(lun);
  const Bytes get_challenge = hex("00 84 00 00 08");
  std::atomic<bool> done = false;
  const auto exchanges = [&](DWORD lun, DWORD protocol, const Bytes& apdu) {
    // Each lun makes thirty exchanges, each checked for its own 90 00. A failing ASSERT here ends
    // only the running lambda.
    for (int i = 0; i < 30; ++i) {
      const Bytes response = transmit(lun, protocol, apdu);
      ASSERT_GE(response.size(), 2u);
      EXPECT_EQ(Bytes(response.end() - 2, response.end()), hex("90 00")) << lun;
    }
  };
  // Polls all slots without pause until done is set, which happens only after the other threads
  // have joined, so the polling overlaps all of them.
  std::thread polling([&] {
    while (!done)
      for (DWORD slot = 0; slot < kSlots; ++slot) IFDHICCPresence(slot);
  });
  std::thread entry([&] {
    Bytes out;  // the card is inside already: its position is the answer, nothing moves
    // A limit of 00 00 01 F4 is 500 ms.
    EXPECT_EQ(control(TARN_IFD_CTL_ENTER, {'2', 0x00, 0x00, 0x01, 0xF4}, out), IFD_SUCCESS);
    EXPECT_EQ(out, Bytes{'2'});
  });
  std::thread sam3([&] { exchanges(kSam3, 1, get_challenge); });
  std::thread sam4([&] { exchanges(kSam4, 1, get_challenge); });
  exchanges(kContact, 0, kSelectPboc);
  for (std::thread* t : {&sam3, &sam4, &entry}) t->join();
  done = true;
  polling.join();
  EXPECT_EQ(IFDHICCPresence(kContact), IFD_ICC_PRESENT);
}

// Six SAM sockets by default, so that two readers fit in pcscd's 16 slots; all eight on request.
TEST_F(DriverTest, AllEightSamSocketsAreOptIn) {
  readersim::VirtualReader second;
  // The ':sams=8' suffix gives ten luns: contact, sockets 0 to 7, and the antenna at 0x10009.
  const std::string name = second.slave_path() + ":sams=8";
  for (DWORD lun = 0x10000; lun < 0x1000A; ++lun)
    ASSERT_EQ(IFDHCreateChannelByName(lun, const_cast<char*>(name.c_str())), IFD_SUCCESS);
  UCHAR count = 0;
  DWORD length = 1;
  ASSERT_EQ(IFDHGetCapabilities(0x10000, TAG_IFD_SLOTS_NUMBER, &length, &count), IFD_SUCCESS);
  EXPECT_EQ(count, 10);
  second.place_card(card_file("pboc_contactless_card.json"), Position::RfField);
  EXPECT_EQ(IFDHICCPresence(0x10009), IFD_ICC_PRESENT);  // the antenna after socket 7
  // 0x1000A is one past the last opened lun, so it answers IFD_COMMUNICATION_ERROR.
  EXPECT_EQ(IFDHICCPresence(0x1000A), IFD_COMMUNICATION_ERROR);
  for (DWORD lun = 0x10000; lun < 0x1000A; ++lun) IFDHCloseChannel(lun);
}

TEST_F(DriverTest, AnEmptyTrackReadsEWhereverItLies) {
  readersim::Card card = readersim::default_bank_card();
  card.tracks = {"ABCDEF", "", "123"};
  reader_.insert_card(card);
  Bytes out;
  ASSERT_EQ(control(TARN_IFD_CTL_ENTER, {'2', 0x00, 0x00, 0x13, 0x88}, out), IFD_SUCCESS);
  ASSERT_EQ(control(TARN_IFD_CTL_READ_STRIPE, {'0'}, out), IFD_SUCCESS);
  // Each track comes back followed by a 0x00, and the empty one reads 'e': ABCDEF 00, e 00, 123
  // 00.
  EXPECT_EQ(out,
            cat(Bytes{'A', 'B', 'C', 'D', 'E', 'F', 0x00, 'e', 0x00}, Bytes{'1', '2', '3', 0x00}));
}

TEST_F(DriverTest, CardCodesComeOnlyThroughTheContactSlotAndCheckTheirRoomFirst) {
  reader_.place_card(card_file("pboc_debit_card.json"), Position::IcContacts);
  std::array<UCHAR, 8> out{};
  DWORD returned = 0;
  UCHAR eject = '4';
  requests();
  // MOVE is refused on a SAM lun, while STATUS on that lun succeeds below.
  EXPECT_EQ(IFDHControl(kSam3, TARN_IFD_CTL_MOVE, &eject, 1, out.data(), out.size(), &returned),
            IFD_NOT_SUPPORTED);
  // An output capacity of 0 is refused before anything reaches the reader, as the empty recording
  // shows.
  EXPECT_EQ(IFDHControl(kContact, TARN_IFD_CTL_MOVE, &eject, 1, out.data(), 0, &returned),
            IFD_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(IFDHControl(kSam3, TARN_IFD_CTL_STATUS, nullptr, 0, out.data(), out.size(), &returned),
            IFD_SUCCESS);
}

TEST_F(DriverTest, VendorCodesRefuseWhatTheyCannotDo) {
  Bytes out;
  struct Case {
    DWORD code;
    Bytes in;
  };
  // Each row must be refused: an ENTER limit of zero or of 60001 ms, ENTER with '4', ENTER without
  // its limit bytes, MOVE '6', MOVE with no argument, READ_STRIPE '9', STATUS with an argument,
  // and an unknown code.
  const Case cases[] = {
      {TARN_IFD_CTL_ENTER, {'2', 0, 0, 0, 0}},              // no limit: would hold the line
      {TARN_IFD_CTL_ENTER, {'2', 0x00, 0x00, 0xEA, 0x61}},  // 60001 ms
      {TARN_IFD_CTL_ENTER, {'4', 0, 0, 0x13, 0x88}},
      {TARN_IFD_CTL_ENTER, {'2'}},
      {TARN_IFD_CTL_MOVE, {'6'}},
      {TARN_IFD_CTL_MOVE, {}},
      {TARN_IFD_CTL_READ_STRIPE, {'9'}},
      {TARN_IFD_CTL_STATUS, {'1'}},
      {TARN_IFD_CTL_CODE(3999), {}},
  };
  requests();
  for (const Case& c : cases) EXPECT_EQ(control(c.code, c.in, out), IFD_NOT_SUPPORTED) << c.code;
  // All nine refusals happen before any request is sent.
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(control(CM_IOCTL_GET_FEATURE_REQUEST, {}, out), IFD_SUCCESS);  // no features
  EXPECT_TRUE(out.empty());
}

}  // namespace
