/*
 * Maps each card-reader export's name to a call that builds its arguments from an ExportCall and
 * returns the export's int result. Integer parameters come from the argument block unchanged, so
 * negative and out-of-range values reach the exports. Buffers the exports read are sized by a
 * fixed length, by a length argument (sometimes only its low byte), or by a product of the two.
 * Buffers they write are sized by the catalogue's largest value for that export and parameter
 * name, with canaries after. The rows are grouped by reader function under the section comments,
 * and export_table hands them out in the order written.
 */
#include "export_table.h"

#include "Tarn_DLL.h"
#include "command_catalogue.h"

namespace fuzz {
namespace {

using tarn::catalogue::largest;

// The open functions answer with a handle: a null one counts as -101, an open one is closed.
int handle_result(void* handle) {
  // Every row returns an int, so the handle is folded into one here. A handle that opened is
  // closed again straight away, so no port stays open past the row, and the row then reports the
  // close's result instead of the pointer.
  return handle ? Tarn_CommClose(handle) : TARN_E_NOPORT;
}

// Outputs are sized by the largest output the catalogue gives (and the header documents);
// inputs by what each export's declaration documents as its largest.
constexpr ExportRow kRows[] = {
    // ---- Port and baud rate ----
    {"Tarn_CommOpen", [](ExportCall&) { return handle_result(Tarn_CommOpen(kMissingDevice)); }},
    {"Tarn_CommOpenWithBaud",
     [](ExportCall& c) {
       // The baud comes straight from the argument block. A negative argument becomes a large
       // unsigned rate: -1 turns into 4294967295 where unsigned is 32 bits. The device name is
       // always kMissingDevice, never one taken from the fuzz input.
       return handle_result(Tarn_CommOpenWithBaud(kMissingDevice, static_cast<unsigned>(c.arg(0))));
     }},
    {"Tarn_CommClose", [](ExportCall& c) { return Tarn_CommClose(c.port()); }},
    {"Tarn_SetCommBaud", [](ExportCall& c) { return Tarn_SetCommBaud(c.port(), c.arg(0)); }},
    // ---- Reader, card transport, sensors, LEDs ----
    {"Tarn_Reset", [](ExportCall& c) { return Tarn_Reset(c.port(), c.arg(0), c.out(largest("Tarn_Reset", "out"))); }},
    {"Tarn_CheckCardPosition",
     [](ExportCall& c) { return Tarn_CheckCardPosition(c.port(), c.out(largest("Tarn_CheckCardPosition", "status"))); }},
    {"Tarn_CheckSensorStates",
     [](ExportCall& c) { return Tarn_CheckSensorStates(c.port(), c.out(largest("Tarn_CheckSensorStates", "states"))); }},
    {"Tarn_CheckSensorVoltage",
     [](ExportCall& c) { return Tarn_CheckSensorVoltage(c.port(), c.out(largest("Tarn_CheckSensorVoltage", "voltages"))); }},
    {"Tarn_EnterCard",
     [](ExportCall& c) {
       // Argument 0 is the mode and argument 1 the wait, in the order CardLibrary declares for
       // enter_card. A negative wait becomes a large unsigned value, as with the baud above.
       return Tarn_EnterCard(c.port(), c.arg(0), static_cast<unsigned>(c.arg(1)));
     }},
    {"Tarn_EnterCardUntime",
     [](ExportCall& c) { return Tarn_EnterCardUntime(c.port(), c.arg(0)); }},
    {"Tarn_MoveCard", [](ExportCall& c) { return Tarn_MoveCard(c.port(), c.arg(0)); }},
    {"Tarn_AutoTestICCard", [](ExportCall& c) { return Tarn_AutoTestICCard(c.port(), c.out(largest("Tarn_AutoTestICCard", "result"))); }},
    {"Tarn_AutoTestRFIDCard",
     [](ExportCall& c) { return Tarn_AutoTestRFIDCard(c.port(), c.out(largest("Tarn_AutoTestRFIDCard", "result"))); }},
    {"Tarn_PowerOn", [](ExportCall& c) { return Tarn_PowerOn(c.port()); }},
    {"Tarn_IcCardPowerOn", [](ExportCall& c) { return Tarn_IcCardPowerOn(c.port()); }},
    {"Tarn_PowerOff", [](ExportCall& c) { return Tarn_PowerOff(c.port()); }},
    {"Tarn_IcCardPowerOff", [](ExportCall& c) { return Tarn_IcCardPowerOff(c.port()); }},
    {"Tarn_Led1Control", [](ExportCall& c) { return Tarn_Led1Control(c.port(), c.arg(0)); }},
    {"Tarn_Led2Control", [](ExportCall& c) { return Tarn_Led2Control(c.port(), c.arg(0)); }},
    {"Tarn_SetLedFlickerRate",
     [](ExportCall& c) { return Tarn_SetLedFlickerRate(c.port(), c.arg(0), c.arg(1)); }},
    // ---- Magnetic stripe, barcode, identity, counters ----
    {"Tarn_ReadMagcardDecode",
     [](ExportCall& c) {
       // There are two outputs: an int for the count and a byte buffer sized by the catalogue's
       // largest "out". Each has its own canaries, so an overrun of either one is reported on its
       // own.
       return Tarn_ReadMagcardDecode(c.port(), c.arg(0), c.out_int(), c.out(largest("Tarn_ReadMagcardDecode", "out")));
     }},
    {"Tarn_ReadMagcardUNDecode",
     [](ExportCall& c) {
       // The undecoded read has its own catalogue entry for "out", so its buffer can differ in
       // size from the decoded read's, even though the call has the same shape.
       return Tarn_ReadMagcardUNDecode(c.port(), c.arg(0), c.out_int(), c.out(largest("Tarn_ReadMagcardUNDecode", "out")));
     }},
    {"Tarn_ClearMagCardData", [](ExportCall& c) { return Tarn_ClearMagCardData(c.port()); }},
    {"Tarn_ReadBarcode", [](ExportCall& c) { return Tarn_ReadBarcode(c.port(), c.out(largest("Tarn_ReadBarcode", "out"))); }},
    {"Tarn_GetMachineIDNum",
     [](ExportCall& c) { return Tarn_GetMachineIDNum(c.port(), c.out(largest("Tarn_GetMachineIDNum", "length")), c.out(largest("Tarn_GetMachineIDNum", "out"))); }},
    {"Tarn_SetMachineIDNum",
     [](ExportCall& c) {
       // The length argument is the whole int, but the input holds only as many bytes as the low
       // byte of that int gives. For 0x1234 the export is told 4660 and gets 52 bytes; for -1 it
       // is told -1 and gets 255.
       return Tarn_SetMachineIDNum(c.port(), c.arg(0), c.in(c.arg(0) & 0xFF));
     }},
    {"Tarn_ReadRetainCount",
     [](ExportCall& c) { return Tarn_ReadRetainCount(c.port(), c.out_int()); }},
    {"Tarn_ClearRetainCount", [](ExportCall& c) { return Tarn_ClearRetainCount(c.port()); }},
    {"Tarn_IccEnableExtIO", [](ExportCall& c) { return Tarn_IccEnableExtIO(c.port(), c.arg(0)); }},
    // ---- Without a framed exchange ----
    {"Tarn_GetSysVerion", [](ExportCall& c) { return Tarn_GetSysVerion(c.port(), c.text(largest("Tarn_GetSysVerion", "version"))); }},
    {"Tarn_Eot", [](ExportCall& c) { return Tarn_Eot(c.port()); }},
    {"Tarn_TestCmd", [](ExportCall& c) { return Tarn_TestCmd(c.port(), c.arg(0)); }},
    // ---- Contact CPU card ----
    {"Tarn_CpuCardColdReset",
     [](ExportCall& c) { return Tarn_CpuCardColdReset(c.port(), c.out(largest("Tarn_CpuCardColdReset", "protocol")), c.out(largest("Tarn_CpuCardColdReset", "atr")), c.out(largest("Tarn_CpuCardColdReset", "atr_length"))); }},
    {"Tarn_CpuCardWarmReset",
     [](ExportCall& c) {
       // The warm reset takes one argument before the same three outputs as the cold reset. Here
       // atr_length is a catalogue-sized byte buffer, not an out_int.
       return Tarn_CpuCardWarmReset(c.port(), c.arg(0), c.out(largest("Tarn_CpuCardWarmReset", "protocol")), c.out(largest("Tarn_CpuCardWarmReset", "atr")), c.out(largest("Tarn_CpuCardWarmReset", "atr_length")));
     }},
    {"Tarn_CpuCardPowerOff", [](ExportCall& c) { return Tarn_CpuCardPowerOff(c.port()); }},
    {"Tarn_CPUT0APDU",
     [](ExportCall& c) {
       // The length parameter and the command buffer come from the same int, with the buffer
       // clamped to 0 to 65536 bytes of pattern. A length of -5 gets an empty buffer, and 70000
       // gets 65536 bytes while the export is still told 70000.
       return Tarn_CPUT0APDU(c.port(), c.arg(0), c.in(c.arg(0)), c.out(largest("Tarn_CPUT0APDU", "response")), c.out_int());
     }},
    {"Tarn_CPUT1APDU",
     [](ExportCall& c) {
       // The T1 exchange is built like T0: the response buffer is sized by its own catalogue
       // entry, and the response length comes back through an int output.
       return Tarn_CPUT1APDU(c.port(), c.arg(0), c.in(c.arg(0)), c.out(largest("Tarn_CPUT1APDU", "response")), c.out_int());
     }},
    // ---- SIM/SAM sockets ----
    {"Tarn_SimSelect", [](ExportCall& c) { return Tarn_SimSelect(c.port(), c.arg(0)); }},
    {"Tarn_SimColdReset",
     [](ExportCall& c) { return Tarn_SimColdReset(c.port(), c.out(largest("Tarn_SimColdReset", "protocol")), c.out(largest("Tarn_SimColdReset", "atr")), c.out_int()); }},
    {"Tarn_SimWarmReset",
     [](ExportCall& c) {
       // Unlike the contact CPU warm reset, this one returns the ATR length through out_int, so
       // its canaries start right after sizeof(int) bytes.
       return Tarn_SimWarmReset(c.port(), c.arg(0), c.out(largest("Tarn_SimWarmReset", "protocol")), c.out(largest("Tarn_SimWarmReset", "atr")), c.out_int());
     }},
    {"Tarn_SimCardPowerOff", [](ExportCall& c) { return Tarn_SimCardPowerOff(c.port()); }},
    {"Tarn_SimT0APDU",
     [](ExportCall& c) {
       // This uses the same length-and-buffer pairing as the contact CPU exchanges, with the SIM
       // exports' own catalogue sizes for the response.
       return Tarn_SimT0APDU(c.port(), c.arg(0), c.in(c.arg(0)), c.out(largest("Tarn_SimT0APDU", "response")), c.out_int());
     }},
    {"Tarn_SimT1APDU",
     [](ExportCall& c) {
       // This is the T1 counterpart of the SIM T0 row above, with an identical argument layout.
       return Tarn_SimT1APDU(c.port(), c.arg(0), c.in(c.arg(0)), c.out(largest("Tarn_SimT1APDU", "response")), c.out_int());
     }},
    // ---- Contactless CPU card ----
    {"Tarn_CPUTypeACardPowerOn",
     [](ExportCall& c) { return Tarn_CPUTypeACardPowerOn(c.port(), c.out(largest("Tarn_CPUTypeACardPowerOn", "data"))); }},
    {"Tarn_CPUTypeBCardPowerOn",
     [](ExportCall& c) { return Tarn_CPUTypeBCardPowerOn(c.port(), c.out(largest("Tarn_CPUTypeBCardPowerOn", "data"))); }},
    {"Tarn_CPUTypeBAPDU",
     [](ExportCall& c) {
       // Argument 0 passes through unchanged, while argument 1 is both the length parameter and
       // the size of the command buffer. Then come two catalogue-sized byte outputs, leading and
       // response, and finally the int output.
       return Tarn_CPUTypeBAPDU(c.port(), c.arg(0), c.arg(1), c.in(c.arg(1)), c.out(largest("Tarn_CPUTypeBAPDU", "leading")), c.out(largest("Tarn_CPUTypeBAPDU", "response")),
                                c.out_int());
     }},
    {"Tarn_CPUTypeAAPDU",
     [](ExportCall& c) {
       // The Type A row mirrors the Type B row above parameter for parameter, but uses its own
       // catalogue entries.
       return Tarn_CPUTypeAAPDU(c.port(), c.arg(0), c.arg(1), c.in(c.arg(1)), c.out(largest("Tarn_CPUTypeAAPDU", "leading")), c.out(largest("Tarn_CPUTypeAAPDU", "response")),
                                c.out_int());
     }},
    {"Tarn_CPUCardPowerOn",
     [](ExportCall& c) { return Tarn_CPUCardPowerOn(c.port(), c.out(largest("Tarn_CPUCardPowerOn", "data"))); }},
    {"Tarn_CPUAPDU",
     [](ExportCall& c) {
       // The generic contactless exchange takes the same seven parameters, in the same order, as
       // the Type A and Type B exchanges.
       return Tarn_CPUAPDU(c.port(), c.arg(0), c.arg(1), c.in(c.arg(1)), c.out(largest("Tarn_CPUAPDU", "leading")), c.out(largest("Tarn_CPUAPDU", "response")),
                           c.out_int());
     }},
    {"Tarn_ReadSerialNumber",
     [](ExportCall& c) { return Tarn_ReadSerialNumber(c.port(), c.out(largest("Tarn_ReadSerialNumber", "out"))); }},
    // ---- Fixed EMV commands ----
    {"Tarn_SelectPSE", [](ExportCall& c) { return Tarn_SelectPSE(c.port()); }},
    {"Tarn_CPUTypeASelectPSE", [](ExportCall& c) { return Tarn_CPUTypeASelectPSE(c.port()); }},
    {"Tarn_ReadPSEDirFile", [](ExportCall& c) { return Tarn_ReadPSEDirFile(c.port()); }},
    {"Tarn_CPUTypeAReadPSEDirFile",
     [](ExportCall& c) { return Tarn_CPUTypeAReadPSEDirFile(c.port()); }},
    {"Tarn_SelectADFFile", [](ExportCall& c) { return Tarn_SelectADFFile(c.port()); }},
    {"Tarn_CPUTypeASelectADFFile",
     [](ExportCall& c) { return Tarn_CPUTypeASelectADFFile(c.port()); }},
    {"Tarn_GPOCMD", [](ExportCall& c) { return Tarn_GPOCMD(c.port()); }},
    {"Tarn_CPUTypeAGPOCMD", [](ExportCall& c) { return Tarn_CPUTypeAGPOCMD(c.port()); }},
    {"Tarn_ReadRecordFile",
     [](ExportCall& c) { return Tarn_ReadRecordFile(c.port(), c.out_int(), c.out(largest("Tarn_ReadRecordFile", "number"))); }},
    {"Tarn_CPUTypeAReadRecordFile",
     [](ExportCall& c) { return Tarn_CPUTypeAReadRecordFile(c.port(), c.out_int(), c.out(largest("Tarn_CPUTypeAReadRecordFile", "number"))); }},
    // ---- Identity number and card information ----
    {"Tarn_GetIdCardNo", [](ExportCall& c) { return Tarn_GetIdCardNo(c.port(), c.text(largest("Tarn_GetIdCardNo", "text"))); }},
    {"Tarn_ReadInfoPOP",
     [](ExportCall& c) { return Tarn_ReadInfoPOP(c.port(), c.out(largest("Tarn_ReadInfoPOP", "info")), c.out_int()); }},
    // ---- Social-security cards ----
    {"Tarn_SelectSocialSecurityApp",
     [](ExportCall& c) { return Tarn_SelectSocialSecurityApp(c.port()); }},
    {"Tarn_SelectSocialSecurityBasicFile",
     [](ExportCall& c) { return Tarn_SelectSocialSecurityBasicFile(c.port()); }},
    {"Tarn_ReadSocialSecurityCardID",
     [](ExportCall& c) { return Tarn_ReadSocialSecurityCardID(c.port(), c.out(largest("Tarn_ReadSocialSecurityCardID", "value"))); }},
    {"Tarn_ReadSocialSecurityIDNum",
     [](ExportCall& c) { return Tarn_ReadSocialSecurityIDNum(c.port(), c.out(largest("Tarn_ReadSocialSecurityIDNum", "value"))); }},
    {"Tarn_ReadSocialSecurityName",
     [](ExportCall& c) { return Tarn_ReadSocialSecurityName(c.port(), c.out(largest("Tarn_ReadSocialSecurityName", "value"))); }},
    {"Tarn_ReadSocialSecurityGender",
     [](ExportCall& c) { return Tarn_ReadSocialSecurityGender(c.port(), c.out(largest("Tarn_ReadSocialSecurityGender", "value"))); }},
    {"Tarn_ReadSocialSecurityNation",
     [](ExportCall& c) { return Tarn_ReadSocialSecurityNation(c.port(), c.out(largest("Tarn_ReadSocialSecurityNation", "value"))); }},
    {"Tarn_ReadSocialSecurityRegional",
     [](ExportCall& c) { return Tarn_ReadSocialSecurityRegional(c.port(), c.out(largest("Tarn_ReadSocialSecurityRegional", "value"))); }},
    {"Tarn_ReadSocialSecurityBirthDay",
     [](ExportCall& c) { return Tarn_ReadSocialSecurityBirthDay(c.port(), c.out(largest("Tarn_ReadSocialSecurityBirthDay", "value"))); }},
    {"Tarn_ReadSocialSecurityInfo",
     [](ExportCall& c) {
       // There are six byte outputs, each sized from the catalogue under its own parameter name.
       // damaged_canary numbers them in the order they were handed out.
       return Tarn_ReadSocialSecurityInfo(c.port(), c.out(largest("Tarn_ReadSocialSecurityInfo", "id_number")), c.out(largest("Tarn_ReadSocialSecurityInfo", "name")), c.out(largest("Tarn_ReadSocialSecurityInfo", "gender")), c.out(largest("Tarn_ReadSocialSecurityInfo", "nation")),
                                          c.out(largest("Tarn_ReadSocialSecurityInfo", "regional")), c.out(largest("Tarn_ReadSocialSecurityInfo", "birth_date")));
     }},
    {"Tarn_AutoReadSocialSecurityInfo",
     [](ExportCall& c) {
       // The automatic read takes the same six outputs under its own export's catalogue entries.
       return Tarn_AutoReadSocialSecurityInfo(c.port(), c.out(largest("Tarn_AutoReadSocialSecurityInfo", "id_number")), c.out(largest("Tarn_AutoReadSocialSecurityInfo", "name")), c.out(largest("Tarn_AutoReadSocialSecurityInfo", "gender")), c.out(largest("Tarn_AutoReadSocialSecurityInfo", "nation")),
                                              c.out(largest("Tarn_AutoReadSocialSecurityInfo", "regional")), c.out(largest("Tarn_AutoReadSocialSecurityInfo", "birth_date")));
     }},
    {"Tarn_AutoReadSocialSecurityCardID",
     [](ExportCall& c) { return Tarn_AutoReadSocialSecurityCardID(c.port(), c.out(largest("Tarn_AutoReadSocialSecurityCardID", "card_id"))); }},
    {"Tarn_AutoReadSocialSecurityInfoAndCardID",
     [](ExportCall& c) {
       // There are seven outputs: the six fields of the automatic read plus card_id, each with its
       // own canaries.
       return Tarn_AutoReadSocialSecurityInfoAndCardID(c.port(), c.out(largest("Tarn_AutoReadSocialSecurityInfoAndCardID", "id_number")), c.out(largest("Tarn_AutoReadSocialSecurityInfoAndCardID", "name")), c.out(largest("Tarn_AutoReadSocialSecurityInfoAndCardID", "gender")),
                                                       c.out(largest("Tarn_AutoReadSocialSecurityInfoAndCardID", "nation")), c.out(largest("Tarn_AutoReadSocialSecurityInfoAndCardID", "regional")), c.out(largest("Tarn_AutoReadSocialSecurityInfoAndCardID", "birth_date")), c.out(largest("Tarn_AutoReadSocialSecurityInfoAndCardID", "card_id")));
     }},
    // ---- PBOC operations through the kernel ----
    {"Tarn_PBOCGet55FieldData",
     [](ExportCall& c) {
       // A fixed six-byte input comes right after the argument. It is followed by five outputs,
       // two of them separate out_int allocations, each with its own canaries.
       return Tarn_PBOCGet55FieldData(c.port(), c.arg(0), c.in(6), c.out(largest("Tarn_PBOCGet55FieldData", "pan_sequence")), c.out(largest("Tarn_PBOCGet55FieldData", "track2")), c.out_int(),
                                      c.out(largest("Tarn_PBOCGet55FieldData", "field55")), c.out_int());
     }},
    {"Tarn_CPUTypeAPBOCGet55FieldData",
     [](ExportCall& c) {
       // The Type A version has the same fixed six-byte input and the same five outputs, sized
       // from its own catalogue entries.
       return Tarn_CPUTypeAPBOCGet55FieldData(c.port(), c.arg(0), c.in(6), c.out(largest("Tarn_CPUTypeAPBOCGet55FieldData", "pan_sequence")), c.out(largest("Tarn_CPUTypeAPBOCGet55FieldData", "track2")),
                                              c.out_int(), c.out(largest("Tarn_CPUTypeAPBOCGet55FieldData", "field55")), c.out_int());
     }},
    {"Tarn_ReadICCardNum",
     [](ExportCall& c) { return Tarn_ReadICCardNum(c.port(), c.out_int(), c.out(largest("Tarn_ReadICCardNum", "track2"))); }},
    {"Tarn_CPUTypeAReadICCardNum",
     [](ExportCall& c) { return Tarn_CPUTypeAReadICCardNum(c.port(), c.out_int(), c.out(largest("Tarn_CPUTypeAReadICCardNum", "track2"))); }},
    {"Tarn_GetTradeRecord",
     [](ExportCall& c) { return Tarn_GetTradeRecord(c.port(), c.text(largest("Tarn_GetTradeRecord", "records"))); }},
    {"Tarn_ElectronicBalance",
     [](ExportCall& c) { return Tarn_ElectronicBalance(c.port(), c.out(largest("Tarn_ElectronicBalance", "balance"))); }},
    // ---- AT24Cxx ----
    {"Tarn_AT24CXXRead",
     [](ExportCall& c) {
       // Three integers come from the block, then one output sized by the catalogue's largest
       // read. The size does not depend on what the arguments ask for.
       return Tarn_AT24CXXRead(c.port(), c.arg(0), c.arg(1), c.arg(2), c.out(largest("Tarn_AT24CXXRead", "out")));
     }},
    {"Tarn_AT24CXXWrite",
     [](ExportCall& c) {
       // The third argument is both the write length and the input size, clamped as in() does. For
       // example, arg(2) = 300 supplies exactly 300 bytes.
       return Tarn_AT24CXXWrite(c.port(), c.arg(0), c.arg(1), c.arg(2), c.in(c.arg(2)));
     }},
    // ---- AT45DB041 ----
    {"Tarn_AT45DB041Reset", [](ExportCall& c) { return Tarn_AT45DB041Reset(c.port()); }},
    {"Tarn_AT45DB041Read",
     [](ExportCall& c) { return Tarn_AT45DB041Read(c.port(), c.arg(0), c.out(largest("Tarn_AT45DB041Read", "out"))); }},
    {"Tarn_AT45DB041Write",
     [](ExportCall& c) { return Tarn_AT45DB041Write(c.port(), c.arg(0), c.in(264)); }},
    // ---- AT88SC102 ----
    {"Tarn_AT88SC102Reset", [](ExportCall& c) { return Tarn_AT88SC102Reset(c.port()); }},
    {"Tarn_AT88SC102VerifyPWD",
     [](ExportCall& c) { return Tarn_AT88SC102VerifyPWD(c.port(), c.in(2)); }},
    {"Tarn_AT88SC102Read",
     [](ExportCall& c) { return Tarn_AT88SC102Read(c.port(), c.arg(0), c.arg(1), c.out(largest("Tarn_AT88SC102Read", "out"))); }},
    {"Tarn_AT88SC102Security1Erasure",
     [](ExportCall& c) { return Tarn_AT88SC102Security1Erasure(c.port(), c.arg(0), c.arg(1)); }},
    {"Tarn_AT88SC102Security2ErasureApp1",
     [](ExportCall& c) { return Tarn_AT88SC102Security2ErasureApp1(c.port(), c.in(6)); }},
    {"Tarn_AT88SC102Security2ErasureApp2",
     [](ExportCall& c) { return Tarn_AT88SC102Security2ErasureApp2(c.port(), c.arg(0), c.in(4)); }},
    {"Tarn_AT88SC102Write",
     [](ExportCall& c) {
       // Argument 1 is both the write length and the input size; argument 0 passes through
       // unchanged.
       return Tarn_AT88SC102Write(c.port(), c.arg(0), c.arg(1), c.in(c.arg(1)));
     }},
    {"Tarn_AT88SC102WritePWD",
     [](ExportCall& c) { return Tarn_AT88SC102WritePWD(c.port(), c.arg(0), c.in(6)); }},
    {"Tarn_AT88SC102SetMode",
     [](ExportCall& c) { return Tarn_AT88SC102SetMode(c.port(), c.arg(0)); }},
    {"Tarn_AT88SC102DisableEC2", [](ExportCall& c) { return Tarn_AT88SC102DisableEC2(c.port()); }},
    // ---- AT88SC1604 ----
    {"Tarn_AT88SC1604Reset", [](ExportCall& c) { return Tarn_AT88SC1604Reset(c.port()); }},
    {"Tarn_AT88SC1604VerifyPWD",
     [](ExportCall& c) { return Tarn_AT88SC1604VerifyPWD(c.port(), c.arg(0), c.in(2)); }},
    {"Tarn_AT88SC1604Read",
     [](ExportCall& c) { return Tarn_AT88SC1604Read(c.port(), c.arg(0), c.arg(1), c.out(largest("Tarn_AT88SC1604Read", "out"))); }},
    {"Tarn_AT88SC1604Erasure",
     [](ExportCall& c) { return Tarn_AT88SC1604Erasure(c.port(), c.arg(0), c.arg(1)); }},
    {"Tarn_AT88SC1604Write",
     [](ExportCall& c) {
       // The write length and the input size come from argument 1, as for the AT88SC102 write.
       return Tarn_AT88SC1604Write(c.port(), c.arg(0), c.arg(1), c.in(c.arg(1)));
     }},
    {"Tarn_AT88SC1604WritePWD",
     [](ExportCall& c) { return Tarn_AT88SC1604WritePWD(c.port(), c.arg(0), c.in(2)); }},
    {"Tarn_AT88SC1604Personalization",
     [](ExportCall& c) { return Tarn_AT88SC1604Personalization(c.port(), c.arg(0)); }},
    // ---- AT88SC1608 ----
    {"Tarn_AT88SC1608Reset", [](ExportCall& c) { return Tarn_AT88SC1608Reset(c.port()); }},
    {"Tarn_AT88SC1608VerifyPWD",
     [](ExportCall& c) { return Tarn_AT88SC1608VerifyPWD(c.port(), c.arg(0), c.in(3)); }},
    {"Tarn_AT88SC1608Read",
     [](ExportCall& c) {
       // Three arguments come before the catalogue-sized output, as in the AT24Cxx read.
       return Tarn_AT88SC1608Read(c.port(), c.arg(0), c.arg(1), c.arg(2), c.out(largest("Tarn_AT88SC1608Read", "out")));
     }},
    {"Tarn_AT88SC1608Write",
     [](ExportCall& c) {
       // Argument 2 sizes the data, as in the AT24Cxx write; a negative value gives an empty
       // buffer but is still passed as the length.
       return Tarn_AT88SC1608Write(c.port(), c.arg(0), c.arg(1), c.arg(2), c.in(c.arg(2)));
     }},
    {"Tarn_AT88SC1608ReadFUSE",
     [](ExportCall& c) { return Tarn_AT88SC1608ReadFUSE(c.port(), c.out(largest("Tarn_AT88SC1608ReadFUSE", "first")), c.out(largest("Tarn_AT88SC1608ReadFUSE", "second")), c.out(largest("Tarn_AT88SC1608ReadFUSE", "third"))); }},
    {"Tarn_AT88SC1608WriteFUSE", [](ExportCall& c) { return Tarn_AT88SC1608WriteFUSE(c.port()); }},
    {"Tarn_AT88SC1608InitAuth",
     [](ExportCall& c) { return Tarn_AT88SC1608InitAuth(c.port(), c.in(8)); }},
    {"Tarn_AT88SC1608VerifyAuth",
     [](ExportCall& c) { return Tarn_AT88SC1608VerifyAuth(c.port(), c.in(8)); }},
    {"Tarn_AT88SC1608WritePWD",
     [](ExportCall& c) { return Tarn_AT88SC1608WritePWD(c.port(), c.arg(0), c.in(3)); }},
    // ---- SLE4442 ----
    {"Tarn_SLE4442Reset", [](ExportCall& c) { return Tarn_SLE4442Reset(c.port()); }},
    {"Tarn_SLE4442VerifyPWD",
     [](ExportCall& c) { return Tarn_SLE4442VerifyPWD(c.port(), c.in(3)); }},
    {"Tarn_SLE4442Read",
     [](ExportCall& c) { return Tarn_SLE4442Read(c.port(), c.arg(0), c.arg(1), c.out(largest("Tarn_SLE4442Read", "out"))); }},
    {"Tarn_SLE4442ReadProtectBit",
     [](ExportCall& c) { return Tarn_SLE4442ReadProtectBit(c.port(), c.out(largest("Tarn_SLE4442ReadProtectBit", "out"))); }},
    {"Tarn_SLE4442ReadSafety",
     [](ExportCall& c) { return Tarn_SLE4442ReadSafety(c.port(), c.out(largest("Tarn_SLE4442ReadSafety", "out"))); }},
    {"Tarn_SLE4442Write",
     [](ExportCall& c) { return Tarn_SLE4442Write(c.port(), c.arg(0), c.arg(1), c.in(c.arg(1))); }},
    {"Tarn_SLE4442WriteProtectBit",
     [](ExportCall& c) {
       // The protect-bit write gets as many input bytes as its length argument gives, like the
       // data write above it.
       return Tarn_SLE4442WriteProtectBit(c.port(), c.arg(0), c.arg(1), c.in(c.arg(1)));
     }},
    {"Tarn_SLE4442ChangePWD",
     [](ExportCall& c) { return Tarn_SLE4442ChangePWD(c.port(), c.in(3)); }},
    // ---- SLE4428 ----
    {"Tarn_Sle4428Reset", [](ExportCall& c) { return Tarn_Sle4428Reset(c.port()); }},
    {"Tarn_Sle4428VerifyPWD",
     [](ExportCall& c) { return Tarn_Sle4428VerifyPWD(c.port(), c.in(2)); }},
    {"Tarn_Sle4428Read",
     [](ExportCall& c) { return Tarn_Sle4428Read(c.port(), c.arg(0), c.arg(1), c.out(largest("Tarn_Sle4428Read", "out"))); }},
    {"Tarn_Sle4428ReadProtectBit",
     [](ExportCall& c) {
       // Unlike the SLE4442 protect-bit read, this one takes two arguments before its output.
       return Tarn_Sle4428ReadProtectBit(c.port(), c.arg(0), c.arg(1), c.out(largest("Tarn_Sle4428ReadProtectBit", "out")));
     }},
    {"Tarn_Sle4428Write",
     [](ExportCall& c) { return Tarn_Sle4428Write(c.port(), c.arg(0), c.arg(1), c.in(c.arg(1))); }},
    {"Tarn_Sle4428WriteP",
     [](ExportCall& c) { return Tarn_Sle4428WriteP(c.port(), c.arg(0), c.arg(1), c.in(c.arg(1))); }},
    {"Tarn_Sle4428ChangePWD",
     [](ExportCall& c) { return Tarn_Sle4428ChangePWD(c.port(), c.in(2)); }},
    // ---- Mifare S50 and S70 ----
    {"Tarn_S50DetectCard", [](ExportCall& c) { return Tarn_S50DetectCard(c.port()); }},
    {"Tarn_S70DetectCard", [](ExportCall& c) { return Tarn_S70DetectCard(c.port()); }},
    {"Tarn_S50GetCardID", [](ExportCall& c) { return Tarn_S50GetCardID(c.port(), c.out(largest("Tarn_S50GetCardID", "id"))); }},
    {"Tarn_S70GetCardID", [](ExportCall& c) { return Tarn_S70GetCardID(c.port(), c.out(largest("Tarn_S70GetCardID", "id"))); }},
    {"Tarn_S50LoadSecKey",
     [](ExportCall& c) { return Tarn_S50LoadSecKey(c.port(), c.arg(0), c.arg(1), c.in(6)); }},
    {"Tarn_S70LoadSecKey",
     [](ExportCall& c) { return Tarn_S70LoadSecKey(c.port(), c.arg(0), c.arg(1), c.in(6)); }},
    {"Tarn_S50ReadBlock",
     [](ExportCall& c) { return Tarn_S50ReadBlock(c.port(), c.arg(0), c.out(largest("Tarn_S50ReadBlock", "out"))); }},
    {"Tarn_S70ReadBlock",
     [](ExportCall& c) { return Tarn_S70ReadBlock(c.port(), c.arg(0), c.out(largest("Tarn_S70ReadBlock", "out"))); }},
    {"Tarn_S50WriteBlock",
     [](ExportCall& c) { return Tarn_S50WriteBlock(c.port(), c.arg(0), c.in(16)); }},
    {"Tarn_S70WriteBlock",
     [](ExportCall& c) { return Tarn_S70WriteBlock(c.port(), c.arg(0), c.in(16)); }},
    {"Tarn_S50InitValue",
     [](ExportCall& c) { return Tarn_S50InitValue(c.port(), c.arg(0), c.in(4)); }},
    {"Tarn_S70InitValue",
     [](ExportCall& c) { return Tarn_S70InitValue(c.port(), c.arg(0), c.in(4)); }},
    {"Tarn_S50Increment",
     [](ExportCall& c) { return Tarn_S50Increment(c.port(), c.arg(0), c.in(4)); }},
    {"Tarn_S70Increment",
     [](ExportCall& c) { return Tarn_S70Increment(c.port(), c.arg(0), c.in(4)); }},
    {"Tarn_S50Decrement",
     [](ExportCall& c) { return Tarn_S50Decrement(c.port(), c.arg(0), c.in(4)); }},
    {"Tarn_S70Decrement",
     [](ExportCall& c) { return Tarn_S70Decrement(c.port(), c.arg(0), c.in(4)); }},
    {"Tarn_S50Halt", [](ExportCall& c) { return Tarn_S50Halt(c.port()); }},
    {"Tarn_S70Halt", [](ExportCall& c) { return Tarn_S70Halt(c.port()); }},
    {"Tarn_S50ModifyKey",
     [](ExportCall& c) { return Tarn_S50ModifyKey(c.port(), c.arg(0), c.arg(1), c.in(6)); }},
    {"Tarn_S70ModifyKey",
     [](ExportCall& c) { return Tarn_S70ModifyKey(c.port(), c.arg(0), c.arg(1), c.in(6)); }},
    // ---- Mifare UltraLight ----
    {"Tarn_ULDetectCard", [](ExportCall& c) { return Tarn_ULDetectCard(c.port()); }},
    {"Tarn_ULGetCardID", [](ExportCall& c) { return Tarn_ULGetCardID(c.port(), c.out(largest("Tarn_ULGetCardID", "id"))); }},
    {"Tarn_ULReadBlock",
     [](ExportCall& c) { return Tarn_ULReadBlock(c.port(), c.arg(0), c.out(largest("Tarn_ULReadBlock", "out"))); }},
    {"Tarn_ULWriteBlock",
     [](ExportCall& c) { return Tarn_ULWriteBlock(c.port(), c.arg(0), c.in(16)); }},
    {"Tarn_ULHalt", [](ExportCall& c) { return Tarn_ULHalt(c.port()); }},
    // ---- ISO 15693 tags ----
    {"Tarn_15693GetUid", [](ExportCall& c) { return Tarn_15693GetUid(c.port(), c.out(largest("Tarn_15693GetUid", "uid"))); }},
    {"Tarn_15693ReadData",
     [](ExportCall& c) {
       // The fixed eight-byte input sits between argument 0 and arguments 1 and 2. The outputs
       // come in the order data, then trailing.
       return Tarn_15693ReadData(c.port(), c.arg(0), c.in(8), c.arg(1), c.arg(2), c.out(largest("Tarn_15693ReadData", "data")),
                                 c.out(largest("Tarn_15693ReadData", "trailing")));
     }},
    {"Tarn_15693WriteData",
     [](ExportCall& c) {
       // The data buffer holds four bytes for each unit in the low byte of arg(2). So 3 gives 12
       // bytes, and both 0x1FF and -1 give 1020, while the export receives arg(2) unchanged.
       return Tarn_15693WriteData(c.port(), c.arg(0), c.in(8), c.arg(1), c.arg(2),
                                  c.in(4 * (c.arg(2) & 0xFF)), c.out(largest("Tarn_15693WriteData", "result")));
     }},
    {"Tarn_15693ChooseCard",
     [](ExportCall& c) { return Tarn_15693ChooseCard(c.port(), c.arg(0), c.in(8)); }},
    {"Tarn_15693GetMessage",
     [](ExportCall& c) { return Tarn_15693GetMessage(c.port(), c.arg(0), c.in(8), c.out(largest("Tarn_15693GetMessage", "info"))); }},
    {"Tarn_15693ReadSafeBit",
     [](ExportCall& c) {
       // Here the trailing output comes before data, the reverse of the Tarn_15693ReadData row,
       // matching this export's parameter order.
       return Tarn_15693ReadSafeBit(c.port(), c.arg(0), c.in(8), c.arg(1), c.arg(2), c.out(largest("Tarn_15693ReadSafeBit", "trailing")),
                                    c.out(largest("Tarn_15693ReadSafeBit", "data")));
     }},
    {"Tarn_15693WriteDSFID",
     [](ExportCall& c) { return Tarn_15693WriteDSFID(c.port(), c.arg(0), c.in(8), c.arg(1)); }},
    {"Tarn_15693WriteAFI",
     [](ExportCall& c) { return Tarn_15693WriteAFI(c.port(), c.arg(0), c.in(8), c.arg(1)); }},
    {"Tarn_15693LockBlock",
     [](ExportCall& c) { return Tarn_15693LockBlock(c.port(), c.arg(0), c.in(8), c.arg(1)); }},
    {"Tarn_15693LockAFI",
     [](ExportCall& c) { return Tarn_15693LockAFI(c.port(), c.arg(0), c.in(8)); }},
    {"Tarn_15693LockDSFID",
     [](ExportCall& c) { return Tarn_15693LockDSFID(c.port(), c.arg(0), c.in(8)); }},
};

}  // namespace

// The span covers the static kRows array, so it stays valid for the whole run and lists the rows
// in the order they are written.
std::span<const ExportRow> export_table() {
  return kRows;
}

}  // namespace fuzz
