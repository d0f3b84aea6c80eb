// The six card-reader library functions the card methods use, called through this table so that
// a test can put a recording double in the library's place.
#pragma once

#include "Tarn_DLL.h"

namespace corvi {

// The entries have the library's calling convention (a double's functions declare it too).
struct CardLibrary {
  TARN_HANDLE(TARN_CALL* comm_open)(const char* port);
  int(TARN_CALL* comm_close)(TARN_HANDLE port);
  int(TARN_CALL* check_card_position)(TARN_HANDLE port, unsigned char* status);
  int(TARN_CALL* enter_card)(TARN_HANDLE port, int pm, unsigned int wait_ms);
  int(TARN_CALL* move_card)(TARN_HANDLE port, int pm);
  int(TARN_CALL* read_magcard_decode)(TARN_HANDLE port, int pm, int* count, unsigned char* out);
};

// The card-reader library's own functions.
inline constexpr CardLibrary kTarnLibrary{Tarn_CommOpen,  Tarn_CommClose, Tarn_CheckCardPosition,
                                          Tarn_EnterCard, Tarn_MoveCard,  Tarn_ReadMagcardDecode};

// The table in use; kTarnLibrary unless a test replaced it.
CardLibrary& card_library();

}  // namespace corvi
