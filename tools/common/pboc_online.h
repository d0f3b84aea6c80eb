// The kernel's online step (pboc_arqcexeicscript) on a caller's own port. The kernel keeps one set
// of callbacks and one transaction for the whole process; each PBOC export of the card-reader
// library points the callbacks at its own port, but the online step is the kernel's export and
// runs on whatever port the last of them left, so another port's operation in between would
// send the issuer's script to the wrong card. Here the first GENERATE AC and the online step run
// under one lock of the process, the online step with the callbacks pointed at the caller's port,
// and only for the port whose card gave the last field 55, on the interface it was read on.
#pragma once

namespace tarn_pboc {

// Tarn_PBOCGet55FieldData (contact) or Tarn_CPUTypeAPBOCGet55FieldData (contactless) under the
// lock; on success the port and interface own the kernel's transaction.
int field55(void* port, bool contactless, int type, const unsigned char* amount,
            unsigned char* pan_sequence, unsigned char* track2, int* track2_length,
            unsigned char* field55, int* field55_length);

// pboc_arqcexeicscript on `port`'s card (result: 99 bytes), over the interface of its field 55.
// FERRO_MISSING_DATA, and nothing sent, when the last successful field55() was not this port's.
int issuer_script(void* port, const char* issuer_data_hex, unsigned char* result);

}  // namespace tarn_pboc
