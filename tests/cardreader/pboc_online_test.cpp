// The kernel's online step on the caller's own port, with two readers: another port's PBOC
// operation between the first GENERATE AC and the online step does not take the issuer's script
// to its card.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "Ferro.h"
#include "Tarn_DLL.h"
#include "issuer.h"
#include "pboc_online.h"
#include "readersim/card.h"
#include "readersim/virtual_reader.h"

namespace {

namespace pboc = readersim::pboc;

const unsigned char kAmount[6] = {0x00, 0x00, 0x00, 0x01, 0x23, 0x45};

struct Terminal {
  Terminal() {
    reader.place_card(card, readersim::Position::IcContacts);
    port = Tarn_CommOpenWithBaud(reader.slave_path().c_str(), 9600);
  }
  ~Terminal() { Tarn_CommClose(port); }

  pboc::Balance balance() const {
    return reader.state().card->card.contact->dfs[1].payment->balance;
  }

  readersim::Card card = readersim::load_card(readersim::cards_dir() / "pboc_debit_card.json");
  readersim::VirtualReader reader;
  void* port = nullptr;
};

readersim::Bytes field55(void* port) {
  unsigned char pan_sequence = 0;
  std::array<unsigned char, TARN_TRACK2_MAX> track2{};
  std::array<unsigned char, TARN_FIELD55_MAX> data{};
  int track2_length = 0, length = 0;
  EXPECT_EQ(tarn_pboc::field55(port, false, 0, kAmount, &pan_sequence, track2.data(),
                               &track2_length, data.data(), &length),
            FERRO_OK);
  return readersim::Bytes(data.begin(), data.begin() + std::max(length, 0));
}

TEST(PbocOnline, TheScriptGoesToTheCardOfItsOwnFieldFiftyFiveWhateverRanBetween) {
  Terminal a, b;
  ASSERT_TRUE(a.port && b.port);
  const pboc::Balance before = b.balance();
  const auto f55 = field55(a.port);
  const std::string answer = readersim::issuer::issuer_answer(
      readersim::issuer::card_key(a.card), f55, {true, pboc::balance_from_digits("50000")});
  // Another terminal reads its card's log (which leaves the transaction alone): the kernel's
  // callbacks now point at b's port.
  std::string records(TARN_TRADE_RECORDS_MAX + 1, '\0');
  ASSERT_EQ(Tarn_GetTradeRecord(b.port, records.data()), FERRO_OK);
  b.reader.clear_recording();

  std::array<unsigned char, 99> result{};
  ASSERT_EQ(tarn_pboc::issuer_script(a.port, answer.c_str(), result.data()), FERRO_OK);
  EXPECT_EQ(a.balance(), (pboc::Balance{0, 0, 0, 5, 0, 0})) << "the script reached a's card";
  EXPECT_TRUE(b.reader.requests().empty()) << "nothing reached b's reader";
  EXPECT_EQ(b.balance(), before);
}

TEST(PbocOnline, APortWithoutItsOwnFieldFiftyFiveIsRefusedAndNothingIsSent) {
  Terminal a, b;
  ASSERT_TRUE(a.port && b.port);
  const auto f55 = field55(a.port);
  const std::string answer =
      readersim::issuer::issuer_answer(readersim::issuer::card_key(a.card), f55, {});
  b.reader.clear_recording();
  std::array<unsigned char, 99> result{};
  EXPECT_EQ(tarn_pboc::issuer_script(b.port, answer.c_str(), result.data()), FERRO_MISSING_DATA);
  EXPECT_EQ(tarn_pboc::issuer_script(nullptr, answer.c_str(), result.data()), FERRO_MISSING_DATA);
  EXPECT_TRUE(b.reader.requests().empty());
  // a's transaction is still a's to complete.
  EXPECT_EQ(tarn_pboc::issuer_script(a.port, answer.c_str(), result.data()), FERRO_OK);
}

}  // namespace
