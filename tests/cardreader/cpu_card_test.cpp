// Contact, SIM/SAM and contactless CPU-card transport on the virtual reader: frames, unpacking,
// refusals, the bridge's internal variants and the virtual chips behind them.
#include <algorithm>
#include <cstring>
#include <functional>

#include "chip_fixture.h"
#include "cpu_card.h"

namespace tarn_test {
namespace {

using readersim::encode_request;
using readersim::Fault;

// The 12-byte ATR of the debit card file's chip, compared with cold resets here and, two bytes
// longer, with the bridge's whole reset reply.
const Bytes kDebitAtr = hex("3B 68 00 00 00 73 C8 40 12 00 90 00");

TEST_F(ChipWireTest, ColdResetHandsOverProtocolAndAtr) {
  place("pboc_debit_card.json");
  unsigned char protocol = 0, length = 0;
  Guarded<90> atr;
  ASSERT_EQ(Tarn_CpuCardColdReset(port_, &protocol, atr.data(), &length), TARN_OK);
  // The cold reset is command '9' with parameter '0', a single request followed by ENQ.
  EXPECT_EQ(sent(), frame_then_enq(encode_request('9', '0')));
  EXPECT_EQ(protocol, '0');
  ASSERT_EQ(length, kDebitAtr.size());
  EXPECT_EQ(Bytes(atr.bytes.begin(), atr.bytes.begin() + length), kDebitAtr);
  // The canary right after the ATR proves nothing beyond length bytes was written.
  EXPECT_EQ(atr.bytes[length], Guarded<90>::kCanary);
}

TEST_F(ChipWireTest, ColdResetWaitsAfterTheExchange) {
  place("pboc_debit_card.json");
  unsigned char protocol = 0, length = 0, atr[96];
  ASSERT_EQ(Tarn_CpuCardColdReset(port_, &protocol, atr, &length), TARN_OK);
  const auto returned = std::chrono::steady_clock::now();
  // The reader's conversation (and with it the library lock) ended 50 ms before the return.
  EXPECT_GE(returned - reader_.conversations().back().end, milliseconds(50));
}

TEST_F(ChipWireTest, T1ResetThroughTheSocketWritesAnIntLength) {
  const Bytes atr_bytes = hex("3B E9 00 00 81 31 FE 45");
  // The forced reply's count 9 covers the protocol byte and the eight ATR bytes that follow it.
  reader_.set_next_reply(':', cat({9, '1'}, atr_bytes));
  unsigned char protocol = 0;
  // Starting at -1, the length reads 8 only if all of the int is written, not just one byte of it.
  int length = -1;
  Guarded<90> atr;
  ASSERT_EQ(Tarn_SimColdReset(port_, &protocol, atr.data(), &length), TARN_OK);
  EXPECT_EQ(protocol, '1');
  EXPECT_EQ(length, 8);
  EXPECT_EQ(Bytes(atr.bytes.begin(), atr.bytes.begin() + 8), atr_bytes);
  EXPECT_EQ(atr.bytes[8], Guarded<90>::kCanary);
  EXPECT_EQ(sent(), frame_then_enq(encode_request(':', '0')));
}

TEST_F(ChipWireTest, WarmResetSendsItsParameterAndRefusesOthersUnsent) {
  place("pboc_debit_card.json");
  unsigned char protocol = 0, length = 0, atr[96];
  int int_length = 0;
  ASSERT_EQ(Tarn_CpuCardColdReset(port_, &protocol, atr, &length), TARN_OK);
  // Draining the cold reset's bytes leaves only the warm reset's bytes for the next check.
  sent();
  ASSERT_EQ(Tarn_CpuCardWarmReset(port_, '1', &protocol, atr, &length), TARN_OK);
  EXPECT_EQ(sent(), frame_then_enq(encode_request('9', '2', Bytes{'1'})));
  EXPECT_EQ(length, kDebitAtr.size());
  // The accepted parameters here are '0', '1' and '2'. 0x2F lies just below '0' and 0x33 is '3'.
  // 0x133 is refused even though its low byte is 0x33, so the value is not cut to a byte.
  for (int parameter : {0x33, 0x2F, 0, 0x133}) {
    EXPECT_EQ(Tarn_CpuCardWarmReset(port_, parameter, &protocol, atr, &length), TARN_E_REPLY);
    EXPECT_EQ(Tarn_SimWarmReset(port_, parameter, &protocol, atr, &int_length), TARN_E_REPLY);
  }
  // The parameter is checked before the port: with no port, '3' still gives TARN_E_REPLY, and only
  // a valid '2' reaches TARN_E_NOPORT.
  EXPECT_EQ(Tarn_CpuCardWarmReset(nullptr, '3', &protocol, atr, &length), TARN_E_REPLY);
  EXPECT_EQ(Tarn_CpuCardWarmReset(nullptr, '2', &protocol, atr, &length), TARN_E_NOPORT);
  EXPECT_TRUE(sent().empty());
}

TEST_F(ChipWireTest, FiveByteT0ApduTravelsInFourteenBytes) {
  place("pboc_debit_card.json");
  unsigned char protocol = 0, length = 0, atr[96];
  ASSERT_EQ(Tarn_CpuCardColdReset(port_, &protocol, atr, &length), TARN_OK);
  sent();
  const unsigned char apdu[] = {0x00, 0xB2, 0x01, 0x0C, 0x00};
  Guarded<290> response;
  int response_length = 0;
  ASSERT_EQ(Tarn_CPUT0APDU(port_, 5, apdu, response.data(), &response_length), TARN_OK);
  // The frame is STX 2, then a two-byte length 9 covering '9', '3', the two-byte APDU length 5 and
  // the five APDU bytes, then ETX 3 and the check byte: 14 bytes in all.
  const Bytes frame = {2, 0, 9, 0x39, 0x33, 0, 5, 0x00, 0xB2, 0x01, 0x0C, 0x00, 3, 0xB8};
  EXPECT_EQ(sent(), frame_then_enq(frame));
  EXPECT_EQ(response_length, 2);  // no application selected: SFI 1 is not in the MF
  EXPECT_EQ(response.bytes[0], 0x6A);
  EXPECT_EQ(response.bytes[1], 0x82);
  EXPECT_TRUE(response.canaries_intact());
}

TEST_F(ChipWireTest, SocketNumbersGoOutAsCharacters) {
  // 0, 5 and 7 go out as their digit characters, while 0x35, 9 and 0x108 are sent as their low
  // byte: 0x35, 0x09 and 0x08.
  const std::pair<int, std::uint8_t> cases[] = {{5, '5'},     {0, '0'},  {7, '7'},
                                                {0x35, 0x35}, {9, 0x09}, {0x108, 0x08}};
  for (const auto& [socket, character] : cases) {
    // Each select gets an empty successful reply, so only the sent frame is under test.
    reader_.set_next_reply(':', {});
    EXPECT_EQ(Tarn_SimSelect(port_, socket), TARN_OK) << socket;
    EXPECT_EQ(sent(), frame_then_enq(encode_request(':', '5', Bytes{character}))) << socket;
  }
}

TEST_F(ChipWireTest, EmptyResponseWritesOnlyItsLength) {
  // Two zero bytes are a response length of zero.
  reader_.set_next_reply('9', {0, 0});
  const unsigned char apdu[] = {0x00, 0x84, 0x00, 0x00, 0x08};
  Guarded<290> response;
  int length = -1;
  ASSERT_EQ(Tarn_CPUT1APDU(port_, 5, apdu, response.data(), &length), TARN_OK);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(response.untouched());
  // A T1 exchange uses parameter '4', where the T0 frames use '3'.
  EXPECT_EQ(reader_.requests().back().pm, '4');
}

TEST_F(ChipWireTest, ContactlessResponseIsTheLengthFieldMinusFour) {
  reader_.set_next_reply('G', {0x5A, 1, 2, 3, 0x90, 0x00});  // length field 9
  const unsigned char apdu[] = {0x00, 0xB2, 0x01, 0x0C, 0x00};
  unsigned char leading = 0;
  Guarded<291> response;
  int length = 0;
  ASSERT_EQ(Tarn_CPUTypeAAPDU(port_, 0, 5, apdu, &leading, response.data(), &length), TARN_OK);
  EXPECT_EQ(leading, 0x5A);
  // The length field 9 minus 4 gives 5. The leading 0x5A goes to its own output and the five bytes
  // after it go to the response, with the canary directly behind them.
  EXPECT_EQ(length, 5);
  EXPECT_EQ(Bytes(response.bytes.begin(), response.bytes.begin() + 6),
            Bytes({1, 2, 3, 0x90, 0x00, Guarded<291>::kCanary}));
  EXPECT_EQ(sent(), frame_then_enq(contactless_frame(Bytes(apdu, apdu + 5))));
}

// Every transport export with outputs, each called once with canary-filled outputs.
struct Outputs {
  // Every output starts at a canary value, so untouched() catches a write to any of them.
  Guarded<492> data;
  unsigned char byte = 0xC5, length_byte = 0xC5;
  int length = 0x5A5A;
  bool untouched() const {
    return data.untouched() && byte == 0xC5 && length_byte == 0xC5 && length == 0x5A5A;
  }
};

struct Call {
  const char* name;
  // The command byte whose next reply a test replaces or refuses for this export.
  std::uint8_t cm;
  std::function<int(void*, Outputs&)> run;
};

const unsigned char kApdu[] = {0x00, 0xA4, 0x04, 0x00, 0x00};

// Each export is run with fixed inputs; the tarn:: entries are the bridge's own variants.
const Call kCalls[] = {
    {"CpuCardColdReset", '9',
     [](void* p, Outputs& o) {
       return Tarn_CpuCardColdReset(p, &o.byte, o.data.data(), &o.length_byte);
     }},
    {"CpuCardWarmReset", '9',
     [](void* p, Outputs& o) {
       return Tarn_CpuCardWarmReset(p, '0', &o.byte, o.data.data(), &o.length_byte);
     }},
    {"CpuCardPowerOff", '9', [](void* p, Outputs&) { return Tarn_CpuCardPowerOff(p); }},
    {"CPUT0APDU", '9',
     [](void* p, Outputs& o) { return Tarn_CPUT0APDU(p, 5, kApdu, o.data.data(), &o.length); }},
    {"CPUT1APDU", '9',
     [](void* p, Outputs& o) { return Tarn_CPUT1APDU(p, 5, kApdu, o.data.data(), &o.length); }},
    {"SimSelect", ':', [](void* p, Outputs&) { return Tarn_SimSelect(p, 1); }},
    {"SimColdReset", ':',
     [](void* p, Outputs& o) { return Tarn_SimColdReset(p, &o.byte, o.data.data(), &o.length); }},
    {"SimWarmReset", ':',
     [](void* p, Outputs& o) {
       return Tarn_SimWarmReset(p, '2', &o.byte, o.data.data(), &o.length);
     }},
    {"SimCardPowerOff", ':', [](void* p, Outputs&) { return Tarn_SimCardPowerOff(p); }},
    {"SimT0APDU", ':',
     [](void* p, Outputs& o) { return Tarn_SimT0APDU(p, 5, kApdu, o.data.data(), &o.length); }},
    {"SimT1APDU", ':',
     [](void* p, Outputs& o) { return Tarn_SimT1APDU(p, 5, kApdu, o.data.data(), &o.length); }},
    {"CPUTypeACardPowerOn", 'G',
     [](void* p, Outputs& o) { return Tarn_CPUTypeACardPowerOn(p, o.data.data()); }},
    {"CPUTypeBCardPowerOn", 'G',
     [](void* p, Outputs& o) { return Tarn_CPUTypeBCardPowerOn(p, o.data.data()); }},
    {"CPUTypeBAPDU", 'G',
     [](void* p, Outputs& o) {
       return Tarn_CPUTypeBAPDU(p, 0, 5, kApdu, &o.byte, o.data.data(), &o.length);
     }},
    {"CPUCardPowerOn", 'G',
     [](void* p, Outputs& o) { return Tarn_CPUCardPowerOn(p, o.data.data()); }},
    {"CPUAPDU", 'G',
     [](void* p, Outputs& o) {
       return Tarn_CPUAPDU(p, 0, 5, kApdu, &o.byte, o.data.data(), &o.length);
     }},
    {"CpuCardColdResetData", '9',
     [](void* p, Outputs& o) {
       return tarn::CpuCardColdResetData(p, o.data.data(), &o.length_byte);
     }},
    {"CPUT0APDUEx", '9',
     [](void* p, Outputs& o) {
       return tarn::CPUT0APDUEx(p, 0, 5, kApdu, &o.byte, o.data.data(), &o.length);
     }},
    {"CPUTypeACardPowerOnEx", 'G',
     [](void* p, Outputs& o) { return tarn::CPUTypeACardPowerOnEx(p, o.data.data(), &o.length); }},
};

TEST_F(ChipWireTest, RefusalsLeaveEveryOutputUntouched) {
  for (const Call& call : kCalls) {
    Outputs o;
    reader_.set_next_error(call.cm, 0x33);
    // A nonzero error byte comes back as the return value: 0x33 is 51.
    EXPECT_EQ(call.run(port_, o), 51) << call.name;
    EXPECT_TRUE(o.untouched()) << call.name;

    // An error byte of zero cannot be returned as is, so the call must give TARN_E_FAMILY instead.
    reader_.set_next_error(call.cm, 0x00);
    EXPECT_EQ(call.run(port_, o), TARN_E_FAMILY) << call.name << ": a refusal is not a success";
    EXPECT_TRUE(o.untouched()) << call.name;

    // A reply echoing the wrong command byte is refused as a bad reply.
    reader_.inject(Fault::WrongCmEcho);
    EXPECT_EQ(call.run(port_, o), TARN_E_REPLY) << call.name;
    EXPECT_TRUE(o.untouched()) << call.name;

    // The same Outputs object serves all four refusals, so each check also covers the refusals
    // before it.
    EXPECT_EQ(call.run(nullptr, o), TARN_E_NOPORT) << call.name;
    EXPECT_TRUE(o.untouched()) << call.name;
  }
}

struct BadReply {
  const char* name;
  std::uint8_t cm;
  Bytes data;
};

// Replies whose counts do not match what arrived are refused, never copied past the buffer.
TEST_F(ChipWireTest, InconsistentRepliesAreRefused) {
  // Worked cases: count 5 announces the protocol byte and four ATR bytes, but only three bytes
  // follow. APDU length 4 has only two bytes behind it. 0x01 0x00 announces 256 response bytes. A
  // lone 0x01 cannot hold the two-byte length.
  const BadReply cases[] = {
      {"ResetCountZero", '9', {0, '0', 0x3B}},
      {"ResetCountBeyondData", '9', {5, '0', 0x3B, 0x00}},
      {"ResetWithoutData", '9', {}},
      {"ApduLengthBeyondData", '9', {0, 4, 0x90, 0x00}},
      {"ApduWithoutLength", '9', {0x01}},
      {"SocketApduBeyondData", ':', {0x01, 0x00, 0x90, 0x00}},
      {"ContactlessWithoutLeadingByte", 'G', {}},
  };
  for (const auto& c : cases) {
    Outputs o;
    reader_.set_next_reply(c.cm, c.data);
    int result = 0;
    // Reset cases go to the cold reset, and the rest go to the APDU export of their command byte.
    if (std::string(c.name).starts_with("Reset"))
      result = Tarn_CpuCardColdReset(port_, &o.byte, o.data.data(), &o.length_byte);
    else if (c.cm == ':')
      result = Tarn_SimT0APDU(port_, 5, kApdu, o.data.data(), &o.length);
    else if (c.cm == 'G')
      result = Tarn_CPUTypeBAPDU(port_, 0, 5, kApdu, &o.byte, o.data.data(), &o.length);
    else
      result = Tarn_CPUT0APDU(port_, 5, kApdu, o.data.data(), &o.length);
    EXPECT_EQ(result, TARN_E_REPLY) << c.name;
    EXPECT_TRUE(o.untouched()) << c.name;
  }
}

TEST_F(ChipWireTest, LargestRepliesFitAndLargerOnesAreRefused) {
  Outputs o;
  // 290 response bytes fill the output exactly; the canary at index 290 shows nothing past them
  // was written.
  reader_.set_next_reply('9', apdu_reply(Bytes(290, 0x11)));
  ASSERT_EQ(Tarn_CPUT0APDU(port_, 5, kApdu, o.data.data(), &o.length), TARN_OK);
  EXPECT_EQ(o.length, 290);
  EXPECT_EQ(o.data.bytes[289], 0x11);
  EXPECT_EQ(o.data.bytes[290], Guarded<492>::kCanary);

  Outputs big;
  reader_.set_next_reply('9', apdu_reply(Bytes(291, 0x11)));  // frame of 301 bytes
  EXPECT_EQ(Tarn_CPUT0APDU(port_, 5, kApdu, big.data.data(), &big.length), TARN_E_REPLY);
  EXPECT_TRUE(big.untouched());

  // The bridge's Type A power on takes up to 492 bytes, the whole guarded buffer, and leaves its
  // canaries intact.
  reader_.set_next_reply('G', Bytes(492, 0x22));
  ASSERT_EQ(tarn::CPUTypeACardPowerOnEx(port_, o.data.data(), &o.length), TARN_OK);
  EXPECT_EQ(o.length, 492);
  EXPECT_TRUE(o.data.canaries_intact());

  reader_.set_next_reply('G', Bytes(93, 0x22));  // beyond the Type B power on's 100 bytes
  EXPECT_EQ(Tarn_CPUTypeBCardPowerOn(port_, big.data.data()), TARN_E_REPLY);
  reader_.set_next_reply('9', cat({91, '0'}, Bytes(91, 0x3B)));  // beyond the reset's 100 bytes
  EXPECT_EQ(Tarn_CpuCardColdReset(port_, &big.byte, big.data.data(), &big.length_byte),
            TARN_E_REPLY);
  EXPECT_TRUE(big.untouched());
}

TEST_F(ChipWireTest, ApdusBeyondTheRequestFrameAreRefusedUnsent) {
  // 292 APDU bytes would need a 301-byte frame, one more than the 300 bytes a 291-byte APDU makes
  // with its nine bytes of framing.
  const Bytes apdu(292, 0x00);
  Outputs o;
  EXPECT_EQ(Tarn_CPUT0APDU(port_, 292, apdu.data(), o.data.data(), &o.length), TARN_E_ARGUMENT);
  // A negative length and a null APDU are argument errors too.
  EXPECT_EQ(Tarn_SimT1APDU(port_, -1, apdu.data(), o.data.data(), &o.length), TARN_E_ARGUMENT);
  EXPECT_EQ(Tarn_CPUT0APDU(port_, 5, nullptr, o.data.data(), &o.length), TARN_E_ARGUMENT);
  // The contactless frame carries one more byte than the T0 frame, so its limit is 290; 290 bytes
  // already make the 300-byte frame checked below.
  EXPECT_EQ(Tarn_CPUTypeBAPDU(port_, 0, 291, apdu.data(), &o.byte, o.data.data(), &o.length),
            TARN_E_ARGUMENT);
  // Argument refusals send nothing at all.
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(o.untouched());

  reader_.set_next_reply('9', {0, 0});
  EXPECT_EQ(Tarn_CPUT0APDU(port_, 291, apdu.data(), o.data.data(), &o.length), TARN_OK);
  EXPECT_EQ(sent().size(), 300u + 1);  // the whole 300-byte frame, then ENQ
  reader_.set_next_reply('G', {0});
  EXPECT_EQ(Tarn_CPUTypeBAPDU(port_, 0, 290, apdu.data(), &o.byte, o.data.data(), &o.length),
            TARN_OK);
  EXPECT_EQ(sent().size(), 300u + 1);
}

TEST_F(ChipWireTest, BridgeVariantsHandOverWholeReplies) {
  place("pboc_debit_card.json");
  Outputs o;
  ASSERT_EQ(tarn::CpuCardColdResetData(port_, o.data.data(), &o.length_byte), TARN_OK);
  // The bridge variant hands over the reply data whole: the count 13 and protocol '0' come before
  // the 12 ATR bytes, so the length is 14.
  EXPECT_EQ(o.length_byte, kDebitAtr.size() + 2);
  EXPECT_EQ(Bytes(o.data.bytes.begin(), o.data.bytes.begin() + 2), Bytes({13, '0'}));
  EXPECT_EQ(o.data.bytes[o.length_byte], Guarded<492>::kCanary);

  const unsigned char select[] = {0x00, 0xA4, 0x04, 0x00, 0x05, 0xA0, 0x00, 0x00, 0x03, 0x33};
  unsigned char aux = 0x77;
  ASSERT_EQ(tarn::CPUT0APDUEx(port_, 9, 10, select, &aux, o.data.data(), &o.length), TARN_OK);
  // The contact variant leaves the auxiliary byte output as it was.
  EXPECT_EQ(aux, 0x77);
  // The response ends in its status word, with 0x90 first.
  EXPECT_EQ(o.data.bytes[o.length - 2], 0x90);
  EXPECT_EQ(reader_.requests().back().pm, '3');

  place("pboc_contactless_card.json", Position::RfField);
  ASSERT_EQ(tarn::CPUTypeACardPowerOnEx(port_, o.data.data(), &o.length), TARN_OK);
  // The whole ATS comes back, its first byte TL 0x0D matching the 13 bytes handed over.
  EXPECT_EQ(Bytes(o.data.bytes.begin(), o.data.bytes.begin() + o.length),
            hex("0D 78 80 70 02 00 73 C8 40 12 00 90 00"));
}

TEST_F(ChipWireTest, VirtualChipsNeedPowerTheRightProtocolAndTheirPlace) {
  const unsigned char apdu[] = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
  Outputs o;
  // Reader error bytes come back as results: no card gives '3', a card at the read head gives '4',
  // and the bank card file gives '7'.
  EXPECT_EQ(Tarn_CpuCardColdReset(port_, &o.byte, o.data.data(), &o.length_byte), '3');
  place("pboc_debit_card.json", Position::ReadHead);
  EXPECT_EQ(Tarn_CpuCardColdReset(port_, &o.byte, o.data.data(), &o.length_byte), '4');
  place("bank_card.json");
  EXPECT_EQ(Tarn_CpuCardColdReset(port_, &o.byte, o.data.data(), &o.length_byte), '7');
  place("pboc_debit_card.json");
  // An APDU before any reset gives '8'; after the T0 reset, a T1 APDU gives '9'.
  EXPECT_EQ(Tarn_CPUT0APDU(port_, 7, apdu, o.data.data(), &o.length), '8');
  ASSERT_EQ(Tarn_CpuCardColdReset(port_, &o.byte, o.data.data(), &o.length_byte), TARN_OK);
  EXPECT_EQ(Tarn_CPUT1APDU(port_, 7, apdu, o.data.data(), &o.length), '9');
  EXPECT_EQ(Tarn_CPUT0APDU(port_, 7, apdu, o.data.data(), &o.length), TARN_OK);
  // Away from the contacts and back, the chip needs a new reset.
  ASSERT_EQ(Tarn_MoveCard(port_, '1'), TARN_OK);
  ASSERT_EQ(Tarn_MoveCard(port_, '2'), TARN_OK);
  // Moving away from the contacts cut the power, as the simulator's moves do for any target but
  // the contact station.
  EXPECT_EQ(Tarn_CPUT0APDU(port_, 7, apdu, o.data.data(), &o.length), '8');
  ASSERT_EQ(Tarn_CpuCardColdReset(port_, &o.byte, o.data.data(), &o.length_byte), TARN_OK);
  ASSERT_EQ(Tarn_CpuCardPowerOff(port_), TARN_OK);
  // Powering off has the same effect as leaving the contacts.
  EXPECT_EQ(Tarn_CPUT0APDU(port_, 7, apdu, o.data.data(), &o.length), '8');
}

TEST_F(ChipWireTest, SamSocketsHoldTheirOwnChips) {
  // A SAM is placed in socket 3 only; the other sockets stay empty.
  reader_.update_state(
      [](readersim::ReaderState& s) { s.chips.sams[3] = card_file("test_sam.json"); });
  const unsigned char challenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};
  Outputs o;
  // Socket 8 is refused with ':'. The failed select changes nothing, so the reset still meets the
  // empty socket 0.
  EXPECT_EQ(Tarn_SimSelect(port_, 8), ':');
  EXPECT_EQ(Tarn_SimColdReset(port_, &o.byte, o.data.data(), &o.length), '7');  // socket 0 empty
  ASSERT_EQ(Tarn_SimSelect(port_, 3), TARN_OK);
  ASSERT_EQ(Tarn_SimColdReset(port_, &o.byte, o.data.data(), &o.length), TARN_OK);
  // The SAM answers with protocol '1', so its T0 exchange is refused with '9' and its T1 exchange
  // succeeds.
  EXPECT_EQ(o.byte, '1');
  EXPECT_EQ(o.length, 18);
  EXPECT_EQ(Tarn_SimT0APDU(port_, 5, challenge, o.data.data(), &o.length), '9');
  ASSERT_EQ(Tarn_SimT1APDU(port_, 5, challenge, o.data.data(), &o.length), TARN_OK);
  EXPECT_EQ(Bytes(o.data.bytes.begin(), o.data.bytes.begin() + o.length),
            hex("11 22 33 44 55 66 77 88 90 00"));
  ASSERT_EQ(Tarn_SimCardPowerOff(port_), TARN_OK);
  // After power off the SAM refuses with '8', as the contact chip does.
  EXPECT_EQ(Tarn_SimT1APDU(port_, 5, challenge, o.data.data(), &o.length), '8');
}

TEST_F(ChipWireTest, ContactlessCardAnswersInTheField) {
  place("pboc_contactless_card.json", Position::RfField);
  Outputs o;
  // The Type B power on finds no chip to answer and gives '7'; the Type A power on then succeeds.
  EXPECT_EQ(Tarn_CPUTypeBCardPowerOn(port_, o.data.data()), '7');
  ASSERT_EQ(Tarn_CPUTypeACardPowerOn(port_, o.data.data()), TARN_OK);
  EXPECT_EQ(o.data.bytes[0], 0x0D);
  // TL 0x0D means 13 ATS bytes, so the canary sits at index 13.
  EXPECT_EQ(o.data.bytes[13], Guarded<492>::kCanary);
  const unsigned char select[] = {0x00, 0xA4, 0x04, 0x00, 0x08, 0xA0, 0x00,
                                  0x00, 0x03, 0x33, 0x01, 0x01, 0x01};
  o.byte = 0xEE;
  // The exchange runs through the Type B export after the Type A power on. The leading byte output
  // is overwritten with 0x00, and the response starts with 0x6F.
  ASSERT_EQ(Tarn_CPUTypeBAPDU(port_, 0, 13, select, &o.byte, o.data.data(), &o.length), TARN_OK);
  EXPECT_EQ(o.byte, 0x00);
  EXPECT_EQ(o.data.bytes[0], 0x6F);
  // A first argument of 1 rather than 0 is refused with '2'.
  EXPECT_EQ(Tarn_CPUTypeBAPDU(port_, 1, 13, select, &o.byte, o.data.data(), &o.length), '2');
  ASSERT_EQ(Tarn_MoveCard(port_, '2'), TARN_OK);
  ASSERT_EQ(Tarn_MoveCard(port_, '3'), TARN_OK);
  // After a trip to the contacts and back to the field, the chip must be powered on again, so the
  // exchange gives '8'.
  EXPECT_EQ(Tarn_CPUTypeBAPDU(port_, 0, 13, select, &o.byte, o.data.data(), &o.length), '8');
}

// A chip whose ATS length byte (TL) claims more bytes than it sent: every Type A power on refuses
// the reply and writes nothing, rather than leave the caller to read TL bytes of which the card
// sent fewer. An ATS that fits is handed over whole.
TEST_F(ChipWireTest, TypeAPowerOnRefusesAnAtsShorterThanItsLengthByte) {
  readersim::Card card = card_file("pboc_contactless_card.json");
  card.contactless->atr = hex("0D 78 80 70 02 00 73");  // TL 13, 7 bytes sent
  reader_.place_card(card, Position::RfField);
  const std::function<int(void*, Outputs&)> power_ons[] = {
      [](void* p, Outputs& o) { return Tarn_CPUTypeACardPowerOn(p, o.data.data()); },
      [](void* p, Outputs& o) { return Tarn_CPUCardPowerOn(p, o.data.data()); },
      [](void* p, Outputs& o) { return tarn::CPUTypeACardPowerOnEx(p, o.data.data(), &o.length); },
  };
  for (const auto& power_on : power_ons) {
    Outputs o;
    EXPECT_EQ(power_on(port_, o), TARN_E_REPLY);
    EXPECT_TRUE(o.untouched());
    // Each refusal still sent exactly one Type A power-on request.
    EXPECT_EQ(sent(), frame_then_enq(encode_request('G', '0')));
  }

  const Bytes cases[] = {{}, {0x02}, {0x03, 0x00}};  // no ATS at all, TL beyond the data
  for (const Bytes& data : cases) {
    Outputs o;
    reader_.set_next_reply('G', data);
    EXPECT_EQ(Tarn_CPUTypeACardPowerOn(port_, o.data.data()), TARN_E_REPLY) << data.size();
    EXPECT_TRUE(o.untouched());
  }
  Outputs o;
  reader_.set_next_reply('G', {0x01, 0xAB});  // TL 1 (no T0), one byte more: both handed over
  ASSERT_EQ(tarn::CPUTypeACardPowerOnEx(port_, o.data.data(), &o.length), TARN_OK);
  EXPECT_EQ(o.length, 2);
  EXPECT_EQ(Bytes(o.data.bytes.begin(), o.data.bytes.begin() + 3),
            Bytes({0x01, 0xAB, Guarded<492>::kCanary}));
}

TEST_F(ChipWireTest, SerialNumberIsTheMachineIdentityWithoutItsLength) {
  // The first byte counts the identity bytes that follow; only those three are copied, with the
  // canary right after them.
  reader_.set_next_reply(0x90, {3, 'K', '1', '7'});
  Guarded<91> id;
  ASSERT_EQ(Tarn_ReadSerialNumber(port_, id.data()), TARN_OK);
  EXPECT_EQ(Bytes(id.bytes.begin(), id.bytes.begin() + 4),
            Bytes({'K', '1', '7', Guarded<91>::kCanary}));
  // The serial number read is command 0x90 with parameter '0'.
  EXPECT_EQ(sent(), frame_then_enq(encode_request(0x90, '0')));
}

}  // namespace
}  // namespace tarn_test
