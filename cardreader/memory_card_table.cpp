#include "memory_card_table.h"

#include <string_view>

namespace tarn::memory {
namespace {

constexpr Field byte(std::uint16_t arg) {
  return {Field::Byte, arg, 0};
}
constexpr Field word(std::uint16_t arg) {
  return {Field::Word, arg, 0};
}
constexpr Field count(std::uint16_t arg) {
  return {Field::Count, arg, 0};
}
constexpr Field key(std::uint16_t size) {
  return {Field::Key, 0, size};
}
constexpr Field data() {
  return {Field::Data, 0, 0};
}

// The export's command from the catalogue, its request fields and what a positive reply hands
// back: nothing, the n bytes the caller asked for, or all its outputs.
consteval Operation op(std::string_view name, std::array<Field, 4> fields,
                       Copy::Kind copy = Copy::None) {
  const auto size = copy == Copy::Fixed ? catalogue::entry(name).largest_total() : 0;
  return {catalogue::fixed_command(name), fields, {copy, static_cast<std::uint16_t>(size)}};
}

struct Row {
  Op op;
  Operation operation;
};

// Integer arguments are numbered in the export's order after the port handle; byte arrays
// (keys, passwords, data) are not numbered.
constexpr Row kRows[] = {
    // AT24Cxx: chip type, address, n. The length goes ahead of the address.
    {Op::AT24CXXRead, op("Tarn_AT24CXXRead", {byte(0), count(2), word(1)}, Copy::Counted)},
    {Op::AT24CXXWrite, op("Tarn_AT24CXXWrite", {byte(0), count(2), word(1), data()})},
    // AT45DB041: page number; one 264-byte page per call.
    {Op::AT45DB041Reset, op("Tarn_AT45DB041Reset", {})},
    {Op::AT45DB041Read, op("Tarn_AT45DB041Read", {word(0)}, Copy::Fixed)},
    {Op::AT45DB041Write, op("Tarn_AT45DB041Write", {word(0), key(264)})},
    // AT88SC102: one-byte address.
    {Op::AT88SC102Reset, op("Tarn_AT88SC102Reset", {})},
    {Op::AT88SC102VerifyPWD, op("Tarn_AT88SC102VerifyPWD", {key(2)})},
    {Op::AT88SC102Read, op("Tarn_AT88SC102Read", {byte(0), count(1)}, Copy::Counted)},
    {Op::AT88SC102Security1Erasure, op("Tarn_AT88SC102Security1Erasure", {byte(0), byte(1)})},
    {Op::AT88SC102Security2ErasureApp1, op("Tarn_AT88SC102Security2ErasureApp1", {key(6)})},
    {Op::AT88SC102Security2ErasureApp2,
     op("Tarn_AT88SC102Security2ErasureApp2", {byte(0), key(4)})},
    {Op::AT88SC102Write, op("Tarn_AT88SC102Write", {byte(0), count(1), data()})},
    {Op::AT88SC102WriteSecurityCode, op("Tarn_AT88SC102WritePWD", {byte(0), key(2)})},
    {Op::AT88SC102WriteZone1Key, op("Tarn_AT88SC102WritePWD", {byte(0), key(6)})},
    {Op::AT88SC102WriteZone2Key, op("Tarn_AT88SC102WritePWD", {byte(0), key(4)})},
    {Op::AT88SC102SetMode, op("Tarn_AT88SC102SetMode", {byte(0)})},
    {Op::AT88SC102DisableEC2, op("Tarn_AT88SC102DisableEC2", {})},
    // AT88SC1604: two-byte address, one-byte password selector.
    {Op::AT88SC1604Reset, op("Tarn_AT88SC1604Reset", {})},
    {Op::AT88SC1604VerifyPWD, op("Tarn_AT88SC1604VerifyPWD", {byte(0), key(2)})},
    {Op::AT88SC1604Read, op("Tarn_AT88SC1604Read", {word(0), count(1)}, Copy::Counted)},
    {Op::AT88SC1604Erasure, op("Tarn_AT88SC1604Erasure", {word(0), count(1)})},
    {Op::AT88SC1604Write, op("Tarn_AT88SC1604Write", {word(0), count(1), data()})},
    {Op::AT88SC1604WritePWD, op("Tarn_AT88SC1604WritePWD", {byte(0), key(2)})},
    {Op::AT88SC1604Personalization, op("Tarn_AT88SC1604Personalization", {byte(0)})},
    // AT88SC1608: zone byte and one-byte address; 3-byte passwords, 8-byte authentication.
    {Op::AT88SC1608Reset, op("Tarn_AT88SC1608Reset", {})},
    {Op::AT88SC1608VerifyPWD, op("Tarn_AT88SC1608VerifyPWD", {byte(0), key(3)})},
    {Op::AT88SC1608Read, op("Tarn_AT88SC1608Read", {byte(0), byte(1), count(2)}, Copy::Counted)},
    {Op::AT88SC1608Write, op("Tarn_AT88SC1608Write", {byte(0), byte(1), count(2), data()})},
    {Op::AT88SC1608ReadFUSE, op("Tarn_AT88SC1608ReadFUSE", {}, Copy::Fixed)},
    {Op::AT88SC1608WriteFUSE, op("Tarn_AT88SC1608WriteFUSE", {})},
    {Op::AT88SC1608InitAuth, op("Tarn_AT88SC1608InitAuth", {key(8)})},
    {Op::AT88SC1608VerifyAuth, op("Tarn_AT88SC1608VerifyAuth", {key(8)})},
    {Op::AT88SC1608WritePWD, op("Tarn_AT88SC1608WritePWD", {byte(0), key(3)})},
    // SLE4442: one-byte address, 3-byte PSC.
    {Op::SLE4442Reset, op("Tarn_SLE4442Reset", {})},
    {Op::SLE4442VerifyPWD, op("Tarn_SLE4442VerifyPWD", {key(3)})},
    {Op::SLE4442Read, op("Tarn_SLE4442Read", {byte(0), count(1)}, Copy::Counted)},
    {Op::SLE4442ReadProtectBit, op("Tarn_SLE4442ReadProtectBit", {}, Copy::Fixed)},
    {Op::SLE4442ReadSafety, op("Tarn_SLE4442ReadSafety", {}, Copy::Fixed)},
    {Op::SLE4442Write, op("Tarn_SLE4442Write", {byte(0), count(1), data()})},
    {Op::SLE4442WriteProtectBit, op("Tarn_SLE4442WriteProtectBit", {byte(0), count(1), data()})},
    {Op::SLE4442ChangePWD, op("Tarn_SLE4442ChangePWD", {key(3)})},
    // SLE4428: two-byte address, 2-byte PSC.
    {Op::Sle4428Reset, op("Tarn_Sle4428Reset", {})},
    {Op::Sle4428VerifyPWD, op("Tarn_Sle4428VerifyPWD", {key(2)})},
    {Op::Sle4428Read, op("Tarn_Sle4428Read", {word(0), count(1)}, Copy::Counted)},
    {Op::Sle4428ReadProtectBit,
     op("Tarn_Sle4428ReadProtectBit", {word(0), count(1)}, Copy::Counted)},
    {Op::Sle4428Write, op("Tarn_Sle4428Write", {word(0), count(1), data()})},
    {Op::Sle4428WriteP, op("Tarn_Sle4428WriteP", {word(0), count(1), data()})},
    {Op::Sle4428ChangePWD, op("Tarn_Sle4428ChangePWD", {key(2)})},
};

// The rows are looked up by their Op: each must stand at its own index.
constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < std::size(kRows); ++i)
    if (static_cast<std::size_t>(kRows[i].op) != i) return false;
  return true;
}
static_assert(rows_in_order());
static_assert(std::size(kRows) == static_cast<std::size_t>(Op::Sle4428ChangePWD) + 1);

}  // namespace

const Operation& operation(Op op) {
  return kRows[static_cast<std::size_t>(op)].operation;
}

}  // namespace tarn::memory
