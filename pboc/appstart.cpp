#include "appstart.h"

#include <algorithm>
#include <array>

#include "Ferro.h"
#include "aid_list_selection.h"
#include "callbacks.h"
#include "context.h"
#include "environment.h"
#include "terminal_aids.h"

namespace ferro {
namespace {

constexpr int kSelectAttempts = 4;
constexpr int kRecordPauseMs = 50;
constexpr int kPdolDataCapacity = 100;
constexpr int kTrack2MinLength = 14;
constexpr int kTrack2MaxLength = 36;

// READ RECORD P2 of a directory: a directory may sit in SFI 1 to 10; any other value is read as
// SFI 1.
std::uint8_t directory_p2(std::uint8_t sfi) {
  return static_cast<std::uint8_t>((sfi >= 1 && sfi <= 10 ? sfi : 1) * 8 + 4);
}

constexpr std::uint8_t kRecordTemplate = 0x70;
constexpr std::uint8_t kFormat2Template = 0x77;
constexpr unsigned kPanSeqTag = 0x5F34;
constexpr std::uint8_t kProximityName[] = {'2', 'P', 'A', 'Y', '.', 'S', 'Y',
                                           'S', '.', 'D', 'D', 'F', '0', '1'};

using Bytes = std::span<const std::uint8_t>;

struct RecordFinds {
  bool cdol1 = false;
  bool cdol2 = false;
  bool track2 = false;
  bool pan_seq = false;
};

// A data object list (tag 8C or 8D) of the record into the context.
bool take_dol(const Reply& reply, unsigned tag, std::span<std::uint8_t> dol,
              std::uint8_t& dol_len) {
  std::array<std::uint8_t, kDolCapacity> value{};
  int length = 0;
  if (find_tag(reply.all(), tag, value, length) != 0 || length == 0) return false;
  std::copy_n(value.begin(), length, dol.begin());
  dol_len = static_cast<std::uint8_t>(length);
  return true;
}

// Track 2 data (57, 14 to 36 bytes) of a record template.
bool take_track2(Bytes record) {
  std::array<std::uint8_t, kTrack2MaxLength> value{};
  int length = 0;
  if (find_tag(record, 0x57, value, length) != 0 || length < kTrack2MinLength) return false;
  std::copy_n(value.begin(), length, pboc_context.track2.begin());
  pboc_context.track2_len = length;
  return true;
}

// PAN sequence number (5F34, one byte) of a record template.
bool take_pan_seq(Bytes record) {
  std::array<std::uint8_t, 1> value{};
  int length = 0;
  if (find_tag(record, kPanSeqTag, value, length) != 0 || length != 1) return false;
  pboc_context.pan_seq = value[0];
  return true;
}

// Takes track 2 data and PAN sequence number out of a record template 70 (short or long-form
// length, searched as far as the reply holds it); true when track 2 data were found and the reading
// is to stop there.
bool scan_record_template(const Reply& reply, RecordFinds& finds) {
  if (reply.at(0) != kRecordTemplate) return false;
  const Bytes content = reply.all();  // the template, searched as far as the reply holds it
  if (!finds.pan_seq) finds.pan_seq = take_pan_seq(content);
  if (!finds.track2 && take_track2(content)) {
    finds.track2 = true;
    if (pboc_context.stop_after_track2) {
      pboc_context.stop_after_track2 = false;
      return true;
    }
  }
  return false;
}

// The AID of a proximity payment system environment's FCI: 4F inside the directory entry 61 of
// its FCI issuer discretionary data BF0C.
int take_proximity_aid(const Reply& fci, std::span<std::uint8_t> aid, int& aid_len) {
  std::array<std::uint8_t, kReplyCapacity> directory{};
  int directory_len = 0;
  if (find_tag(fci.data(), 0xBF0C, directory, directory_len) != 0) return FERRO_MISSING_DATA;
  std::array<std::uint8_t, kReplyCapacity> entry{};
  int entry_len = 0;
  if (find_tag(std::span(directory).first(directory_len), 0x61, entry, entry_len) != 0) {
    return FERRO_MISSING_DATA;
  }
  if (find_tag(std::span(entry).first(entry_len), 0x4F, aid, aid_len) != 0) {
    return FERRO_MISSING_DATA;
  }
  return 0;
}

// A card that refuses the payment system environment is asked for the proximity one, which is
// all that contactless cards answer. The callbacks do not say which interface they reach, so a
// contact card without either environment is asked too and fails as before.
int select_proximity_system(std::span<std::uint8_t> aid, int& aid_len) {
  Reply reply;
  if (const int result = select_by_name(kProximityName, reply)) return result;
  return take_proximity_aid(reply, aid, aid_len);
}

// GET PROCESSING OPTIONS format 2: AIP (82) and AFL (94) in template 77.
int read_format2_options(const Reply& reply, std::span<std::uint8_t> afl, int& afl_len) {
  std::array<std::uint8_t, 2> aip{};
  int aip_len = 0;
  if (find_tag(reply.data(), 0x82, aip, aip_len) != 0 || aip_len != 2) return FERRO_MISSING_DATA;
  if (find_tag(reply.data(), 0x94, afl, afl_len) != 0) return FERRO_MISSING_DATA;
  pboc_context.aip = aip;
  return 0;
}

}  // namespace

Command select_command(std::span<const std::uint8_t> name, std::uint8_t p2) {
  Command select{0x00, 0xA4, 0x04, p2};
  select.add(static_cast<std::uint8_t>(name.size())).add(name);
  return select;
}

int select_by_name(std::span<const std::uint8_t> name, Reply& reply) {
  if (const int result = transmit(select_command(name), reply)) return result;
  fetch_response(reply);  // its transport result is not examined: the status decides
  return reply.status_ok() ? 0 : FERRO_CARD_STATUS;
}

int select_payment_system(std::span<std::uint8_t> aid, int& aid_len) {
  Reply reply;
  if (const int result = select_by_name(kPaymentSystemName, reply)) {
    if (result != FERRO_CARD_STATUS) return result;
    return select_proximity_system(aid, aid_len);
  }
  std::array<std::uint8_t, 255> sfi{};
  int sfi_len = 0;
  if (find_tag(reply.data(), 0x88, sfi, sfi_len) != 0) return FERRO_MISSING_DATA;

  Reply record;
  if (const int result = transmit(Command{0x00, 0xB2, 0x01, directory_p2(sfi[0]), 0x00}, record)) {
    return result;
  }
  if (!record.status_ok()) return FERRO_MISSING_DATA;
  if (find_tag(record.data(), 0x4F, aid, aid_len) != 0) return FERRO_MISSING_DATA;
  return 0;
}

int find_application(std::span<std::uint8_t> aid, int& aid_len) {
  const int result = select_payment_system(aid, aid_len);
  if (result != FERRO_CARD_STATUS) return result;
  return select_from_aid_list(terminal_aids(), aid, aid_len);
}

int select_application(std::span<std::uint8_t> aid, std::span<std::uint8_t> pdol, int& pdol_len) {
  Reply reply;
  int result = 0;
  for (int attempt = 0; attempt < kSelectAttempts; ++attempt) {
    if (attempt > 0 && aid.size() >= 8) aid[7] = static_cast<std::uint8_t>(aid[7] + attempt);
    result = select_by_name(aid, reply);
    if (result == 0) break;
  }
  if (result != 0) return result;
  // The PDOL is optional: a card without one gets empty PDOL data. One larger than the kernel
  // holds is refused.
  std::array<std::uint8_t, kReplyCapacity> value{};
  int value_len = 0;
  if (find_tag(reply.data(), 0x9F38, value, value_len) != 0) value_len = 0;
  if (static_cast<std::size_t>(value_len) > pdol.size()) return FERRO_MISSING_DATA;
  std::copy_n(value.begin(), value_len, pdol.begin());
  pdol_len = value_len;
  return 0;
}

int get_processing_options(std::span<const std::uint8_t> pdol, std::span<std::uint8_t> afl,
                           int& afl_len) {
  std::array<std::uint8_t, kPdolDataCapacity> data{};
  int n = 0;
  if (!build_dol_data(pdol, data, n)) return FERRO_BAD_CARD_DATA;
  Command gpo{0x80, 0xA8, 0x00, 0x00};
  gpo.add(static_cast<std::uint8_t>(n + 2)).add(0x83).add(static_cast<std::uint8_t>(n));
  gpo.add(std::span(data).first(n)).add(0x00);

  Reply reply;
  if (const int result = transmit(gpo, reply)) return result;
  if (const int result = fetch_response(reply)) return result;
  if (!reply.status_ok()) return FERRO_MISSING_DATA;
  if (reply.at(0) == kFormat2Template) return read_format2_options(reply, afl, afl_len);
  pboc_context.aip = {reply.at(2), reply.at(3)};

  std::array<std::uint8_t, kReplyCapacity> value{};
  int value_len = 0;
  if (find_tag(reply.data(), 0x80, value, value_len) != 0) return FERRO_MISSING_DATA;
  afl_len = std::max(value_len - 2, 0);
  std::copy_n(value.begin() + 2, afl_len, afl.begin());
  return 0;
}

int read_application_data(std::span<const std::uint8_t> afl) {
  for (std::size_t i = 0; i + 4 <= afl.size(); i += 4) {
    if (read_afl_entry(afl.subspan(i).first<4>()) == EntryOutcome::kStoppedAtTrack2) return 0;
  }
  draw_unpredictable_number(pboc_context.unpredictable_number);
  std::array<std::uint8_t, 2> atc{};
  get_data(0x9F36, atc);  // asked for the card's sake; neither value nor result is used
  return 0;
}

EntryOutcome read_afl_entry(std::span<const std::uint8_t, 4> entry) {
  RecordFinds finds;
  const std::uint8_t p2 = static_cast<std::uint8_t>(entry[0] + 4);
  for (int r = entry[1]; r <= entry[2]; ++r) {
    Reply reply;
    if (transmit(Command{0x00, 0xB2, static_cast<std::uint8_t>(r), p2, 0x00}, reply) != 0) {
      return EntryOutcome::kRead;  // a failed read ends the entry, not the operation
    }
    environment().pause_ms(kRecordPauseMs);
    if (!finds.cdol1) finds.cdol1 = find_cdol(reply);
    if (!finds.cdol2)
      finds.cdol2 = take_dol(reply, 0x8D, pboc_context.cdol2, pboc_context.cdol2_len);
    if (scan_record_template(reply, finds)) return EntryOutcome::kStoppedAtTrack2;
  }
  return EntryOutcome::kRead;
}

bool find_cdol(const Reply& reply) {
  return take_dol(reply, 0x8C, pboc_context.cdol1, pboc_context.cdol1_len);
}

int get_data(unsigned tag, std::span<std::uint8_t> out) {
  Reply reply;
  const Command command{0x80, 0xCA, static_cast<std::uint8_t>(tag >> 8),
                        static_cast<std::uint8_t>(tag), 0x00};
  if (const int result = transmit(command, reply)) return result;
  if (reply.length < 5) return 0;
  const auto value = reply.all().subspan(3, reply.length - 5);
  std::copy_n(value.begin(), std::min(value.size(), out.size()), out.begin());
  return 0;
}

int application_start(StartDepth depth) {
  forget_card();
  if (const TerminalAids& list = terminal_aids(); !list.ok()) {
    write_log("application_start", FERRO_LOG_ERROR, list.error().c_str());
    return FERRO_BAD_CONFIGURATION;
  }
  if (const int result = callback_poweron()) return result;
  std::array<std::uint8_t, kAidCapacity> aid{};
  int aid_len = 0;
  if (const int result = find_application(aid, aid_len)) return result;
  std::array<std::uint8_t, kDolCapacity> pdol{};
  int pdol_len = 0;
  if (const int result = select_application(std::span(aid).first(aid_len), pdol, pdol_len)) {
    return result;
  }
  std::array<std::uint8_t, kAflCapacity> afl{};
  int afl_len = 0;
  if (const int result = get_processing_options(std::span(pdol).first(pdol_len), afl, afl_len)) {
    return result;
  }
  if (depth == StartDepth::kWithoutRecords) return 0;
  return read_application_data(std::span(afl).first(afl_len));
}

int hand_out_track2(std::uint8_t* track2, int& track2_len) {
  if (pboc_context.track2_len == 0) return FERRO_MISSING_DATA;
  std::copy_n(pboc_context.track2.begin(), pboc_context.track2_len, track2);
  track2_len = pboc_context.track2_len;
  return 0;
}

int read_card_number(int& track2_len, std::uint8_t* track2) {
  pboc_context.stop_after_track2 = true;
  pboc_context.trans_type = 0x60;
  const int result = application_start(StartDepth::kWithRecords);
  pboc_context.stop_after_track2 = false;  // a card without track 2 data leaves no stop behind
  if (result != 0) return result;
  return hand_out_track2(track2, track2_len);
}

}  // namespace ferro
