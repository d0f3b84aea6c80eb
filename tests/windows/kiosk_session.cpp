// A kiosk session through the card-reader library on a real serial port, for the Windows build:
// a customer's debit card is taken in, its stripe read, then an online PBOC payment runs on its
// chip and the card goes back to the gate. The issuer is outside: the program prints
// "field 55: <hex>" and reads the issuer's answer (hex of tags 86 and 91) from a line of standard
// input. Exit status 0 when every step succeeded; each step is printed.
//
//   kiosk_session PORT [AMOUNT_BCD12]
#include <array>
#include <cstdio>
#include <iostream>
#include <span>
#include <string>

#include "Ferro.h"
#include "Tarn_DLL.h"

namespace {

std::string hex(std::span<const unsigned char> bytes) {
  std::string text;
  char digits[3];
  for (const unsigned char b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    text += digits;
  }
  return text;
}

// Twelve decimal digits as the six BCD bytes of an amount.
bool bcd_amount(const std::string& digits, std::array<unsigned char, 6>& amount) {
  if (digits.size() != 12 || digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  for (std::size_t i = 0; i < amount.size(); ++i)
    amount[i] = static_cast<unsigned char>((digits[2 * i] - '0') << 4 | (digits[2 * i + 1] - '0'));
  return true;
}

bool step(const char* what, int result) {
  std::printf("%-28s %d\n", what, result);
  std::fflush(stdout);
  return result == 0;
}

bool stripe(void* port) {
  std::array<unsigned char, 492> data{};
  int count = 0;
  if (!step("read stripe (track 2)", Tarn_ReadMagcardDecode(port, '4', &count, data.data())))
    return false;
  std::printf("track 2: %.*s\n", count, reinterpret_cast<const char*>(data.data()));
  return true;
}

bool payment(void* port, const std::array<unsigned char, 6>& amount) {
  std::array<unsigned char, 36> track2{};
  int track2_length = 0;
  if (!step("card number (kernel)", Tarn_ReadICCardNum(port, &track2_length, track2.data())))
    return false;
  std::printf("track 2 equivalent: %s\n", hex(std::span(track2).first(track2_length)).c_str());
  std::array<unsigned char, 6> balance{};
  if (!step("balance", Tarn_ElectronicBalance(port, balance.data()))) return false;
  std::printf("balance: %s\n", hex(balance).c_str());

  std::array<unsigned char, 178> field55{};
  int field55_length = 0;
  unsigned char pan_sequence = 0;
  if (!step("field 55 (first GENERATE AC)",
            Tarn_PBOCGet55FieldData(port, 0, amount.data(), &pan_sequence, track2.data(),
                                    &track2_length, field55.data(), &field55_length)))
    return false;
  std::printf("field 55: %s\n", hex(std::span(field55).first(field55_length)).c_str());
  std::fflush(stdout);

  std::string issuer;
  if (!std::getline(std::cin, issuer)) return step("issuer answer on stdin", -1);
  while (!issuer.empty() && (issuer.back() == '\r' || issuer.back() == ' ')) issuer.pop_back();
  std::array<unsigned char, 99> result{};
  if (!step("issuer data and script", pboc_arqcexeicscript(issuer.c_str(), result.data())))
    return false;
  std::printf("result: %s\n", hex(result).c_str());
  if (!step("balance", Tarn_ElectronicBalance(port, balance.data()))) return false;
  std::printf("balance: %s\n", hex(balance).c_str());
  return true;
}

bool session(void* port, const std::array<unsigned char, 6>& amount) {
  unsigned char position = 0;
  return step("card entry (30 s)", Tarn_EnterCard(port, '1', 30000)) &&
         step("card position", Tarn_CheckCardPosition(port, &position)) &&
         std::printf("position: %c\n", position) > 0 && stripe(port) &&
         step("move to the contacts", Tarn_MoveCard(port, '2')) && payment(port, amount) &&
         step("eject to the gate", Tarn_MoveCard(port, '4'));
}

}  // namespace

int main(int argc, char** argv) {
  std::array<unsigned char, 6> amount{};
  if (argc < 2 || argc > 3 || !bcd_amount(argc == 3 ? argv[2] : "000000012345", amount)) {
    std::fprintf(stderr, "usage: kiosk_session PORT [AMOUNT as 12 digits]\n");
    return 2;
  }
  void* port = Tarn_CommOpen(argv[1]);
  if (!step("open port", port ? 0 : -1)) return 1;
  const bool ok = session(port, amount);
  step("close port", Tarn_CommClose(port));
  std::printf("%s\n", ok ? "session complete" : "session failed");
  return ok ? 0 : 1;
}
