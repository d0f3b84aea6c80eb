// The command catalogue against the library's export list and against what Tarn_DLL.h documents:
// every export has one entry, and the byte buffers each declaration writes, with the largest
// output its comment gives, are the catalogue's.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_catalogue.h"

namespace {

using tarn::catalogue::CommandByte;
using tarn::catalogue::Entry;
using tarn::catalogue::kEntries;
using tarn::catalogue::Route;

std::string read_file(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "name size" pairs in parameter order.
using Sizes = std::vector<std::pair<std::string, std::size_t>>;

struct Declaration {
  Sizes outputs;      // the writable byte buffers of the declaration, with the documented sizes
  bool documented;    // its comment carries the largest-output marker
  std::string error;  // a buffer the marker does not name, or a name the declaration lacks
};

std::string collapse(const std::string& text) {
  return std::regex_replace(text, std::regex(R"(\s*\n\s*\*?\s*)"), " ");
}

// The writable byte buffers of a parameter list: `unsigned char*` and `char*`, not const.
std::vector<std::string> byte_outputs(const std::string& parameters) {
  static const std::regex output(R"((?:^|,)\s*(?:unsigned\s+)?char\s*\*\s*(\w+))");
  std::vector<std::string> names;
  for (std::sregex_iterator it(parameters.begin(), parameters.end(), output), end; it != end; ++it)
    names.push_back((*it)[1]);
  return names;
}

// "Largest output(s): a 1, b 90." of a comment.
std::map<std::string, std::size_t> marker_sizes(const std::string& comment, bool& found) {
  static const std::regex marker(R"(Largest outputs?: ([^.]*)\.)");
  static const std::regex pair(R"((\w+) (\d+))");
  std::map<std::string, std::size_t> sizes;
  std::smatch m;
  found = std::regex_search(comment, m, marker);
  if (!found) return sizes;
  const std::string list = m[1];
  for (std::sregex_iterator it(list.begin(), list.end(), pair), end; it != end; ++it)
    sizes[(*it)[1]] = std::stoul((*it)[2]);
  return sizes;
}

// Each declaration of the header with the comment last seen before it (declarations grouped
// under one comment share it).
std::map<std::string, Declaration> header_declarations() {
  const std::string header = read_file(TARN_HEADER_PATH);
  static const std::regex item(R"((/\*[\s\S]*?\*/)|TARN_API[^;(]*\b(Tarn_\w+)\(([^;]*)\);)");
  std::map<std::string, Declaration> declarations;
  std::string comment;
  for (std::sregex_iterator it(header.begin(), header.end(), item), end; it != end; ++it) {
    if ((*it)[1].matched) {
      comment = collapse((*it)[1]);
      continue;
    }
    Declaration d;
    const auto sizes = marker_sizes(comment, d.documented);
    for (const std::string& name : byte_outputs(collapse((*it)[3]))) {
      const auto size = sizes.find(name);
      if (size == sizes.end())
        d.error += " no size for " + name + ";";
      else
        d.outputs.emplace_back(name, size->second);
    }
    if (d.outputs.size() != sizes.size()) d.error += " the marker names other buffers;";
    declarations[(*it)[2]] = d;
  }
  return declarations;
}

Sizes catalogue_outputs(const Entry& entry) {
  Sizes sizes;
  for (const auto& output : entry.outputs.all())
    sizes.emplace_back(std::string(output.parameter), output.largest);
  return sizes;
}

TEST(CommandCatalogue, HasOneEntryForEachExportAndNoOther) {
  std::set<std::string> exports;
  std::istringstream list(read_file(TARN_EXPORTS_LIST));
  for (std::string name; list >> name;) exports.insert(name);
  std::multiset<std::string> entries;
  for (const Entry& entry : kEntries) entries.insert(std::string(entry.name));
  EXPECT_EQ(exports.size(), 163u);
  EXPECT_EQ(entries, std::multiset<std::string>(exports.begin(), exports.end()));
}

TEST(CommandCatalogue, MatchesTheOutputsTheHeaderDocuments) {
  const auto declarations = header_declarations();
  for (const Entry& entry : kEntries) {
    const std::string name(entry.name);
    SCOPED_TRACE(name);
    const auto declared = declarations.find(name);
    ASSERT_NE(declared, declarations.end()) << "not declared in Tarn_DLL.h";
    const Declaration& d = declared->second;
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.outputs, catalogue_outputs(entry));
    // A function writing no byte buffer carries no marker (nor one of a neighbour's).
    if (entry.outputs.all().empty()) {
      EXPECT_FALSE(d.documented);
    }
  }
}

// Command bytes go with the route: a framed command has both bytes (fixed or from an argument)
// and a reply buffer; an export without a command of its own has neither.
TEST(CommandCatalogue, CommandsHaveTheirBytesAndOthersNone) {
  for (const Entry& entry : kEntries) {
    SCOPED_TRACE(std::string(entry.name));
    const bool own_frame = entry.route == Route::Command || entry.route == Route::Apdu;
    EXPECT_EQ(entry.cm.source != CommandByte::None, own_frame);
    EXPECT_EQ(entry.pm.source != CommandByte::None, own_frame);
    EXPECT_EQ(entry.reply_size > 0, own_frame);
  }
}

// A reply buffer holds the frame (STX, length, status, echoes, ETX, BCC: 8 bytes) around the
// reply data that fills the outputs. The barcode read hands back frame bytes as well.
TEST(CommandCatalogue, ReplyBuffersHoldTheLargestOutputs) {
  constexpr std::size_t kFrameAndEchoes = 8;
  for (const Entry& entry : kEntries) {
    if (entry.route != Route::Command || entry.name == "Tarn_ReadBarcode") continue;
    SCOPED_TRACE(std::string(entry.name));
    EXPECT_LE(entry.largest_total() + kFrameAndEchoes, entry.reply_size);
  }
}

}  // namespace
