// An APDU round trip through pcscd and the reader's PC/SC driver against the same APDU through
// Tarn_CPUT0APDU directly, in the same run: the SELECT of the PBOC application on the debit card,
// both virtual readers paced at the same line rate. pcsc_bench.sh starts pcscd on one reader;
// this program makes the other one itself.
//   pcsc_roundtrip BAUD        prints the table row (median of rounds of 20 APDUs each way)
#include <PCSC/winscard.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Tarn_DLL.h"
#include "readersim/virtual_reader.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 15;
constexpr int kPerRound = 20;
const unsigned char kSelect[] = {0x00, 0xA4, 0x04, 0x00, 0x08, 0xA0, 0x00,
                                 0x00, 0x03, 0x33, 0x01, 0x01, 0x01, 0x00};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <class F>
double seconds_per_apdu(F&& exchange) {
  const auto start = Clock::now();
  for (int i = 0; i < kPerRound; ++i)
    if (!exchange()) {
      std::fprintf(stderr, "an APDU failed\n");
      std::exit(1);
    }
  return std::chrono::duration<double>(Clock::now() - start).count() / kPerRound;
}

// The contact slot of the driver's reader, connected under T=0.
SCARDHANDLE connect_pcsc(SCARDCONTEXT& context) {
  DWORD length = 0;
  if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS ||
      SCardListReaders(context, nullptr, nullptr, &length) != SCARD_S_SUCCESS) {
    std::fprintf(stderr, "no pcscd\n");
    std::exit(1);
  }
  std::string names(length, '\0');
  SCardListReaders(context, nullptr, names.data(), &length);
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  if (SCardConnect(context, names.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, &card,
                   &protocol) != SCARD_S_SUCCESS) {
    std::fprintf(stderr, "cannot connect to %s\n", names.c_str());
    std::exit(1);
  }
  return card;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned baud = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 115200;
  readersim::ReaderOptions options;
  options.pace_baud = baud;
  readersim::VirtualReader reader(options);
  reader.place_card(readersim::load_card(readersim::cards_dir() / "pboc_debit_card.json"),
                    readersim::Position::IcContacts);
  void* port = Tarn_CommOpenWithBaud(reader.slave_path().c_str(), baud);
  unsigned char protocol = 0, atr[100], atr_length = 0;
  if (!port || Tarn_CpuCardColdReset(port, &protocol, atr, &atr_length) != 0) {
    std::fprintf(stderr, "the direct reader does not answer\n");
    return 1;
  }
  SCARDCONTEXT context = 0;
  const SCARDHANDLE card = connect_pcsc(context);

  unsigned char response[300];
  const auto direct = [&] {
    int length = 0;
    return Tarn_CPUT0APDU(port, sizeof kSelect, kSelect, response, &length) == 0 && length > 2;
  };
  const auto through_pcscd = [&] {
    DWORD length = sizeof response;
    return SCardTransmit(card, SCARD_PCI_T0, kSelect, sizeof kSelect, nullptr, response, &length) ==
               SCARD_S_SUCCESS &&
           length > 2;
  };
  std::vector<double> ratios, direct_times, pcscd_times;
  for (int round = 0; round < kRounds; ++round) {
    const double d = seconds_per_apdu(direct);
    const double p = seconds_per_apdu(through_pcscd);
    direct_times.push_back(d);
    pcscd_times.push_back(p);
    ratios.push_back(p / d);
  }
  std::printf("| SELECT (14 bytes, 43 back) at %u baud | %.2f ms | %.2f ms | %.3f |\n", baud,
              median(direct_times) * 1e3, median(pcscd_times) * 1e3, median(ratios));
  SCardDisconnect(card, SCARD_LEAVE_CARD);
  SCardReleaseContext(context);
  Tarn_CommClose(port);
  return 0;
}
