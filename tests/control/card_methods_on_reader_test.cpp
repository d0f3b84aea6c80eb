// The card methods end to end on the virtual reader, and with the port name in the C locale's
// charset.
#include <stdlib.h>

#include <future>

#include "card_methods_fixture.h"
#include "readersim/virtual_reader.h"

namespace {

using namespace corvi_test;

// Without a locale the charset is UTF-8: three bytes per character here, more than the two per
// character that a buffer sized for double-byte charsets would hold.
TEST_F(CardMethods, ThePortNameReachesTheLibraryWholeInTheLocalesCharset) {
  library_.script({.move_result = TARN_OK});
  EXPECT_EQ(status("MoveCard", u"串口一号"), '0');
  EXPECT_EQ(library_.calls().front(), "CommOpen(串口一号)");
}

class CardMethodsOnReader : public CardMethods {
 protected:
  void SetUp() override {
    ::setenv("TARN_DRIVE_D", "/nonexistent/tarn-drive", 1);
    CardMethods::SetUp();
    library_.pass_through();
    const std::string path = reader_.slave_path();
    port_.assign(path.begin(), path.end());
  }

  // Every method closes its port: the library can open it again.
  void expect_port_closed() {
    void* again = Tarn_CommOpen(reader_.slave_path().c_str());
    EXPECT_NE(again, nullptr);
    Tarn_CommClose(again);
  }

  std::vector<std::uint8_t> commands() const {
    std::vector<std::uint8_t> cms;
    for (const auto& r : reader_.requests()) cms.push_back(r.cm);
    return cms;
  }

  readersim::VirtualReader reader_;
  std::u16string port_;
};

TEST_F(CardMethodsOnReader, APortThatDoesNotExist) {
  EXPECT_EQ(status("EnterCard", u"/nonexistent/ttyS9"), '1');
  EXPECT_EQ(status("MoveCard", u"/nonexistent/ttyS9"), '1');
  EXPECT_EQ(stripe(u"/nonexistent/ttyS9"), std::nullopt);
}

TEST_F(CardMethodsOnReader, EmptyReaderTakesTheCustomersCardIn) {
  auto customer = std::async(std::launch::async, [this] {
    ASSERT_TRUE(reader_.wait_for_entry(std::chrono::seconds(5)));
    reader_.insert_card(readersim::default_bank_card());
  });
  EXPECT_EQ(status("EnterCard", port_), '0');
  customer.get();
  EXPECT_EQ(reader_.state().position(), readersim::Position::ReadHead);
  EXPECT_EQ(reader_.requests().back(), (readersim::Request{'2', '1', {}}));
  expect_port_closed();
}

TEST_F(CardMethodsOnReader, CardAtTheGateIsNotTakenIn) {
  reader_.insert_card(readersim::default_bank_card());
  EXPECT_EQ(status("EnterCard", port_), '2');
  EXPECT_EQ(commands(), std::vector<std::uint8_t>{'1'});
  expect_port_closed();
}

TEST_F(CardMethodsOnReader, EntryCancelledAfterTheWait) {
  library_.pass_through(300);  // the method asks for 30000 ms; the double shortens it
  EXPECT_EQ(status("EnterCard", port_), '5');
  EXPECT_EQ(library_.calls()[2], "EnterCard(0x31, 30000)");
  const auto received = reader_.received();
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received.back(), 0x04) << "the library cancels with EOT";
  EXPECT_EQ(reader_.state().position(), readersim::Position::Empty);
  expect_port_closed();
}

TEST_F(CardMethodsOnReader, RefusedEntry) {
  reader_.set_next_error('2', '4');
  EXPECT_EQ(status("EnterCard", port_), 0x00);
  expect_port_closed();
}

TEST_F(CardMethodsOnReader, MoveCardResults) {
  reader_.place_card(readersim::default_bank_card(), readersim::Position::ReadHead);
  EXPECT_EQ(status("MoveCard", port_), '0');
  EXPECT_EQ(reader_.state().position(), readersim::Position::Gate);
  reader_.set_next_error('3', '3');
  EXPECT_EQ(status("MoveCard", port_), '3');
  reader_.inject(readersim::Fault::Silence);
  EXPECT_EQ(status("MoveCard", port_), 0x92) << "a reader that never acknowledges";
  expect_port_closed();
}

TEST_F(CardMethodsOnReader, ReadMagcardReadsTheCardNumber) {
  EXPECT_EQ(stripe(port_), u"无卡");
  reader_.place_card(readersim::default_bank_card(), readersim::Position::ReadHead);
  EXPECT_EQ(stripe(port_), u"6212340000000000012");
  expect_port_closed();
}

}  // namespace
