// A whole online PBOC transaction through the bridge on the virtual reader: field 55, the issuer
// side with the card's test key, issuer authentication and balance script; the card's counter,
// balance and log afterwards; and the issuer's refusal of a field 55 it cannot verify.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "Ferro.h"
#include "issuer.h"
#include "readersim/card.h"
#include "wire_fixture.h"

namespace tarn_test {
namespace {

namespace pboc = readersim::pboc;
using readersim::issuer::IssuerDecision;
using readersim::issuer::IssuerRefusal;

// The hex digits of this amount, 000000012345, reappear at the end of the first 21 characters of
// the trade record.
const unsigned char kAmount[6] = {0x00, 0x00, 0x00, 0x01, 0x23, 0x45};

readersim::Card card(const char* file) {
  return readersim::load_card(readersim::cards_dir() / file);
}

class PbocTransactionTest : public WireTest {
 protected:
  void present(const char* file, readersim::Position where) {
    card_ = card(file);
    reader_.place_card(card_, where);
  }

  // A negative length is clamped to zero, so a failed call gives an empty field instead of a bad
  // range. The contact and contactless getters share one signature.
  Bytes field55(bool contactless = false) {
    unsigned char pan_sequence = 0;
    unsigned char track2[40];
    int track2_length = 0;
    std::array<unsigned char, 178> data{};
    int length = 0;
    const auto get = contactless ? Tarn_CPUTypeAPBOCGet55FieldData : Tarn_PBOCGet55FieldData;
    EXPECT_EQ(get(port_, 0, kAmount, &pan_sequence, track2, &track2_length, data.data(), &length),
              0);
    return Bytes(data.begin(), data.begin() + std::max(length, 0));
  }

  // The application's state as the reader holds it.
  readersim::PaymentApplication application(bool contactless = false) const {
    // The state is a copy, and the payment application is taken from the second DF of the chosen
    // chip.
    const auto state = reader_.state();
    const auto& chip = contactless ? state.card->card.contactless : state.card->card.contact;
    return *chip->dfs[1].payment;
  }
  std::vector<Bytes> log_records(bool contactless = false) const {
    const auto state = reader_.state();
    const auto& chip = contactless ? state.card->card.contactless : state.card->card.contact;
    // These are the records of the EF whose SFI is kLogSfi, and there are none when the DF has no
    // such file.
    for (const auto& ef : chip->dfs[1].files)
      if (ef.sfi == readersim::kLogSfi) return ef.records;
    return {};
  }

  std::string answer(const Bytes& f55, const IssuerDecision& decision) {
    // The issuer's answer is built with the key of card_, so present must have set card_ before
    // field 55 is sent.
    return readersim::issuer::issuer_answer(readersim::issuer::card_key(card_), f55, decision);
  }

  readersim::Card card_;
};

TEST_F(PbocTransactionTest, ApprovedTransactionRaisesTheCounterSetsTheBalanceAndLogs) {
  present("pboc_debit_card.json", readersim::Position::IcContacts);
  const Bytes f55 = field55();
  // Building field 55 moves the application's counter from its start to 1.
  ASSERT_EQ(f55.size(), 108u);
  EXPECT_EQ(application().atc, 1);
  std::array<unsigned char, 99> result{};
  ASSERT_EQ(pboc_arqcexeicscript(answer(f55, {true, pboc::balance_from_digits("50000")}).c_str(),
                                 result.data()),
            0);
  // The last four bytes are tag 9F27, length 1 and value 0x40, which the message names a TC.
  EXPECT_EQ(Bytes(result.end() - 4, result.end()), Bytes({0x9F, 0x27, 0x01, 0x40})) << "a TC";

  // The script's balance "50000" is twelve digits 000000050000, which packed two to a byte give 00
  // 00 00 05 00 00.
  EXPECT_EQ(application().balance, (pboc::Balance{0, 0, 0, 5, 0, 0}));
  ASSERT_EQ(log_records().size(), 1u);
  unsigned char balance[6] = {};
  EXPECT_EQ(Tarn_ElectronicBalance(port_, balance), 0);
  EXPECT_EQ(Bytes(balance, balance + 6), Bytes({0, 0, 0, 5, 0, 0}));
  std::string records(5 + 107, '\0');
  ASSERT_EQ(Tarn_GetTradeRecord(port_, records.data()), 0);
  EXPECT_EQ(records.substr(0, 21), "01107P012000000012345");
  EXPECT_EQ(records.substr(records.size() - 9), "X00500001");

  field55();
  EXPECT_EQ(application().atc, 2) << "the next transaction counts on";
}

TEST_F(PbocTransactionTest, DeclinedOrForgedAnswerLeavesBalanceAndLog) {
  present("pboc_debit_card.json", readersim::Position::IcContacts);
  std::array<unsigned char, 99> result{};
  const Bytes f55 = field55();
  // A declined answer still completes the call with 0, and a last result byte of 0x00 marks the
  // AAC.
  ASSERT_EQ(pboc_arqcexeicscript(answer(f55, {false, std::nullopt}).c_str(), result.data()), 0);
  EXPECT_EQ(result.back(), 0x00) << "an AAC";

  field55();
  const std::string forged = "910A00112233445566773030";  // ARPC under no key, ARC "00"
  // Code 2 refuses the forged ARPC. After two field 55s the counter is 2, the balance is still the
  // starting 000000010000 and the log stays empty, so neither answer changed the card.
  EXPECT_EQ(pboc_arqcexeicscript(forged.c_str(), result.data()), 2) << "ARPC refused";
  EXPECT_EQ(application().atc, 2);
  EXPECT_EQ(application().balance, (pboc::Balance{0, 0, 0, 1, 0, 0}));
  EXPECT_TRUE(log_records().empty());
}

// The terminal's unpredictable number is drawn fresh for every operation: eight field 55s in a
// quick row (well within one second) carry eight different numbers, and the numbers use whole
// bytes, not just their low nibbles.
TEST_F(PbocTransactionTest, EachFieldFiftyFiveCarriesAFreshWholeByteUnpredictableNumber) {
  present("pboc_debit_card.json", readersim::Position::IcContacts);
  const Bytes tag = {0x9F, 0x37, 0x04};
  std::set<Bytes> numbers;
  bool high_nibble_used = false;
  for (int i = 0; i < 8; ++i) {
    const Bytes f55 = field55();
    // A missing tag makes search return end, and the ASSERT_LE catches that before the four bytes
    // are read.
    const auto at = std::search(f55.begin(), f55.end(), tag.begin(), tag.end());
    ASSERT_LE(at + tag.size() + 4, f55.end()) << "field 55 carries 9F37";
    const Bytes number(at + tag.size(), at + tag.size() + 4);
    numbers.insert(number);
    // Any byte above 0x0F shows the high nibble in use.
    for (const std::uint8_t byte : number) high_nibble_used = high_nibble_used || byte > 0x0F;
  }
  EXPECT_EQ(numbers.size(), 8u);
  EXPECT_TRUE(high_nibble_used);
}

TEST_F(PbocTransactionTest, ContactlessCardCompletesWithItsOwnKey) {
  present("pboc_contactless_card.json", readersim::Position::RfField);
  const Bytes f55 = field55(true);
  ASSERT_FALSE(f55.empty());
  std::array<unsigned char, 99> result{};
  EXPECT_EQ(pboc_arqcexeicscript(answer(f55, {true, pboc::balance_from_digits("700")}).c_str(),
                                 result.data()),
            0);
  // Balance "700" packs to 00 00 00 00 07 00 on the contactless chip's application.
  EXPECT_EQ(application(true).balance, (pboc::Balance{0, 0, 0, 0, 0x07, 0}));
  EXPECT_EQ(log_records(true).size(), 1u);
}

TEST_F(PbocTransactionTest, IssuerRefusesAFieldFiftyFiveItCannotVerify) {
  present("pboc_debit_card.json", readersim::Position::IcContacts);
  const Bytes f55 = field55();
  const auto key = readersim::issuer::card_key(card_);
  EXPECT_NO_THROW(readersim::issuer::issuer_answer(key, f55, {}));
  // This gives the offset of a tag's first value byte, past the tag and its one length byte; for
  // 9F02 at position p it is p + 3.
  const auto at = [&](std::initializer_list<std::uint8_t> tag) {
    return static_cast<std::size_t>(std::search(f55.begin(), f55.end(), tag.begin(), tag.end()) -
                                    f55.begin()) +
           tag.size() + 1;
  };
  struct Case {
    const char* what;
    std::size_t offset;  // byte changed
  };
  // Each case flips the low bit of one byte. Here +5 is the amount's sixth byte, +1 the counter's
  // second byte, and -2 the second byte of tag 9F02 itself.
  const Case cases[] = {
      {"amount raised", at({0x9F, 0x02}) + 5},
      {"currency changed", at({0x5F, 0x2A})},
      {"unpredictable number changed", at({0x9F, 0x37})},
      {"counter changed", at({0x9F, 0x36}) + 1},
      {"cryptogram changed", at({0x9F, 0x26})},
      {"not an ARQC", at({0x9F, 0x27})},
      {"tag 9F02 renamed", at({0x9F, 0x02}) - 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes tampered = f55;
    tampered[c.offset] ^= 0x01;
    EXPECT_THROW(readersim::issuer::issuer_answer(key, tampered, {}), IssuerRefusal);
  }
  // A field cut to 40 bytes and a field checked under the contactless card's key must both be
  // refused.
  EXPECT_THROW(readersim::issuer::issuer_answer(key, Bytes(f55.begin(), f55.begin() + 40), {}),
               IssuerRefusal)
      << "cut short";
  EXPECT_THROW(readersim::issuer::issuer_answer(
                   readersim::issuer::card_key(card("pboc_contactless_card.json")), f55, {}),
               IssuerRefusal)
      << "another card's key";
}

// Every shipped card file with a payment application: card number, field 55 whose ARQC the issuer
// verifies, issuer authentication with a TC, the balance script, and at the contacts the new
// balance and the log entry.
std::vector<std::string> payment_card_files() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(readersim::cards_dir())) {
    if (entry.path().extension() != ".json") continue;
    const readersim::Card c = readersim::load_card(entry.path());
    // A payment DF on either chip counts, and the break keeps a card with payment on both chips
    // from being listed twice.
    for (const auto* chip : {&c.contact, &c.contactless})
      if (*chip && std::any_of((*chip)->dfs.begin(), (*chip)->dfs.end(),
                               [](const readersim::DedicatedFile& df) { return df.payment; })) {
        files.push_back(entry.path().filename().string());
        break;
      }
  }
  // Directory order is unspecified, so sorting keeps the instance names and their order stable.
  std::sort(files.begin(), files.end());
  return files;
}

class ShippedCardTest : public PbocTransactionTest,
                        public ::testing::WithParamInterface<std::string> {
 protected:
  // The contact chip is preferred when it has a payment DF; otherwise the card is run contactless.
  bool contact_payment() const {
    return card_.contact && std::any_of(card_.contact->dfs.begin(), card_.contact->dfs.end(),
                                        [](const auto& df) { return df.payment; });
  }
  const readersim::DedicatedFile& payment_df() const {
    const auto state = reader_.state();
    const auto& chip = contact_payment() ? state.card->card.contact : state.card->card.contactless;
    // The DF is copied into a mutable member because state is a local copy, and a reference into
    // it would dangle on return. The chosen chip must have a payment DF.
    payment_df_ = *std::find_if(chip->dfs.begin(), chip->dfs.end(),
                                [](const auto& df) { return df.payment.has_value(); });
    return payment_df_;
  }
  mutable readersim::DedicatedFile payment_df_;
};

TEST_P(ShippedCardTest, RunsTheWholeOnlinePayment) {
  card_ = card(GetParam().c_str());
  const bool contactless = !contact_payment();
  reader_.place_card(card_,
                     contactless ? readersim::Position::RfField : readersim::Position::IcContacts);
  unsigned char track2[40];
  int track2_length = 0;
  const auto read = contactless ? Tarn_CPUTypeAReadICCardNum : Tarn_ReadICCardNum;
  ASSERT_EQ(read(port_, &track2_length, track2), 0);
  // Every shipped card must give at least 14 bytes of track 2.
  EXPECT_GE(track2_length, 14);

  const Bytes f55 = field55(contactless);
  ASSERT_FALSE(f55.empty());
  std::string issuer;
  ASSERT_NO_THROW(issuer = answer(f55, {true, pboc::balance_from_digits("4321")}));
  std::array<unsigned char, 99> result{};
  ASSERT_EQ(pboc_arqcexeicscript(issuer.c_str(), result.data()), 0);
  EXPECT_EQ(Bytes(result.end() - 4, result.end()), Bytes({0x9F, 0x27, 0x01, 0x40})) << "a TC";
  const readersim::DedicatedFile& df = payment_df();
  // Balance "4321" packs to 00 00 00 00 43 21, and the log EF must hold exactly the one new
  // record.
  EXPECT_EQ(df.payment->balance, (pboc::Balance{0, 0, 0, 0, 0x43, 0x21}));
  EXPECT_EQ(std::find_if(df.files.begin(), df.files.end(),
                         [](const auto& ef) { return ef.sfi == readersim::kLogSfi; })
                ->records.size(),
            1u);
  if (contactless) return;  // balance and log are read at the contacts
  unsigned char balance[6] = {};
  ASSERT_EQ(Tarn_ElectronicBalance(port_, balance), 0);
  EXPECT_EQ(Bytes(balance, balance + 6), Bytes({0, 0, 0, 0, 0x43, 0x21}));
  std::string records(5 + 107, '\0');
  ASSERT_EQ(Tarn_GetTradeRecord(port_, records.data()), 0);
  // Every shipped contact card must give the same 21-character prefix as the debit card in the
  // approved transaction.
  EXPECT_EQ(records.substr(0, 21), "01107P012000000012345");
}

INSTANTIATE_TEST_SUITE_P(Files, ShippedCardTest, ::testing::ValuesIn(payment_card_files()),
                         [](const auto& info) {
                           // The name is the file name up to its first dot, with every other
                           // non-alphanumeric character turned into '_', as parameter names
                           // require.
                           std::string name = info.param.substr(0, info.param.find('.'));
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); },
                               '_');
                           return name;
                         });

}  // namespace
}  // namespace tarn_test
