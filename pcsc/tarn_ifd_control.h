/* Vendor control codes of the reader's PC/SC driver, for SCardControl (connect with
 * SCARD_SHARE_DIRECT when no card is needed). Status answers on any slot of the reader; the codes
 * that move the card or read its stripe only on the contact slot (00), and so not while another
 * client holds that slot exclusively; elsewhere SCardControl fails. Too small an output buffer is
 * refused before anything moves. Parameter and position characters
 * are the reader's: "0" gate, "1" magnetic head, "2" IC contacts, "3" antenna, "5" no card. */
#ifndef TARN_IFD_CONTROL_H
#define TARN_IFD_CONTROL_H

#define TARN_IFD_CTL_CODE(n) (0x42000000 + (n)) /* SCARD_CTL_CODE of pcsc-lite */

/* No input. Output 8 bytes: the card position character, then the 7 sensor bytes. */
#define TARN_IFD_CTL_STATUS TARN_IFD_CTL_CODE(3600)
/* Input 5 bytes: where to take the card ("1", "2" or "3"), then the time limit in milliseconds
 * (4 bytes, most significant first, 1 to 60000). Output 1 byte: the card position after.
 * A card already inside stays where it is and its position is the answer. No card within the
 * limit: SCardControl fails and the entry is cancelled. */
#define TARN_IFD_CTL_ENTER TARN_IFD_CTL_CODE(3601)
/* Input 1 byte: "1" head, "2" contacts, "3" antenna, "4" eject to the gate, "5" retain.
 * Output 1 byte: the card position after. */
#define TARN_IFD_CTL_MOVE TARN_IFD_CTL_CODE(3602)
/* Input 0 or 1 byte: the tracks ("0" tracks 1-3, the default; "1" tracks 1 and 2; "2" tracks 2
 * and 3; "3", "4", "5" one track). Output: the decoded tracks, each followed by 00; an empty
 * track is "e" 00. At most 492 bytes. */
#define TARN_IFD_CTL_READ_STRIPE TARN_IFD_CTL_CODE(3603)

#endif /* TARN_IFD_CONTROL_H */
