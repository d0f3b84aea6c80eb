/*
 * Turns a card file's JSON into a Card. It throws a CardError, prefixed with the origin, at the
 * first problem: text that is not JSON, a value that is not an object, an unknown key, a value of
 * the wrong type, a barcode that is too long or not printable ASCII, or a track that track_problem
 * rejects. Chip sections go to read_chips and memory-card sections to read_memory_cards. load_card
 * reads a whole file and parses it under the file's name, and default_bank_card gives a card with
 * only track 2 set.
 */
#include "readersim/card.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "chip_file.h"
#include "magstripe.h"
#include "memory_card_file.h"
#include "path/install_location.h"

namespace readersim {
namespace {

using nlohmann::json;

class Parser {
 public:
  explicit Parser(std::string_view origin) : origin_(origin) {}

  Card parse(std::string_view text) const {
    // Parsing with exceptions off turns bad JSON into a discarded value, so the error is still
    // raised through fail, with the origin in front.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) fail("not valid JSON");
    if (!doc.is_object()) fail("a card file holds one JSON object");
    // Any key outside this list fails the whole file, so a misspelt key is reported instead of
    // silently ignored.
    only_keys(doc, "card",
              {"name", "magnetic", "barcode", kContactKey, kContactlessKey, kSamKey, kMemoryKey,
               kMifareKey, kIso15693Key});
    Card card;
    // Missing string keys read as empty, so a card file may leave out its name or barcode.
    card.name = string_at(doc, "name");
    card.barcode = barcode(string_at(doc, "barcode"));
    if (doc.contains("magnetic")) card.tracks = tracks(doc["magnetic"]);
    read_chips(doc, card, origin_);         // CPU-card chips and SAM modules
    read_memory_cards(doc, card, origin_);  // memory cards, Mifare, ISO 15693
    return card;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw CardError(std::string(origin_) + ": " + what);
  }

  void only_keys(const json& object, std::string_view where,
                 std::initializer_list<std::string_view> known) const {
    for (const auto& item : object.items()) {
      if (std::find(known.begin(), known.end(), item.key()) != known.end()) continue;
      std::string names;
      // The message lists the known keys, comma-separated, for example: unknown key "nmae" in card
      // (known: name, magnetic, ...).
      for (std::string_view k : known) names += (names.empty() ? "" : ", ") + std::string(k);
      fail("unknown key \"" + item.key() + "\" in " + std::string(where) + " (known: " + names +
           ")");
    }
  }

  std::string string_at(const json& object, const std::string& key) const {
    if (!object.contains(key)) return {};
    if (!object[key].is_string()) fail("\"" + key + "\" must be a string");
    return object[key].get<std::string>();
  }

  std::string barcode(std::string value) const {
    if (value.size() > kMaxBarcode) {
      fail("the barcode holds at most " + std::to_string(kMaxBarcode) + " characters");
    }
    for (char c : value) {
      if (c < 0x20 || c > 0x7E) fail("the barcode holds printable ASCII only");
    }
    return value;
  }

  std::array<std::string, 3> tracks(const json& magnetic) const {
    if (!magnetic.is_object()) fail("\"magnetic\" must be an object");
    only_keys(magnetic, "\"magnetic\"", {"track1", "track2", "track3"});
    std::array<std::string, 3> result;
    for (int t = 0; t < 3; ++t) {
      // Track index t is read from key "track" + (t + 1), so result[0] holds track1, and
      // track_problem receives the track number 1 to 3.
      result[t] = string_at(magnetic, "track" + std::to_string(t + 1));
      if (auto problem = track_problem(t + 1, result[t])) fail(*problem);
    }
    return result;
  }

  std::string_view origin_;
};

}  // namespace

Card parse_card(std::string_view json_text, std::string_view origin) {
  return Parser(origin).parse(json_text);
}

Card load_card(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Opening and reading are checked separately, so the message says which of the two failed.
  if (!in) throw CardError(file.string() + ": cannot be opened");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw CardError(file.string() + ": cannot be read");
  return parse_card(text.str(), file.string());
}

Card default_bank_card() {
  Card card;
  card.name = "Test bank card";
  // Index 1 is track 2.
  card.tracks[1] = "6212340000000000012=49121200000000000";
  return card;
}

// An installed program reads the installed card files; one in the build tree reads the sources'.
std::filesystem::path cards_dir() {
  if (auto installed = tarn::platform::beside_executable(READERSIM_INSTALLED_CARDS_DIR))
    return *installed;
  return READERSIM_CARDS_DIR;
}

}  // namespace readersim
