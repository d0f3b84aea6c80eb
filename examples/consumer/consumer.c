/* A program outside the tree that uses the installed card-reader library: opens the port given
 * on its command line and prints the card position. */
#include <Tarn_DLL.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  TARN_HANDLE port = Tarn_CommOpen(argv[1]);
  if (port == NULL) {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  unsigned char position = 0;
  const int result = Tarn_CheckCardPosition(port, &position);
  Tarn_CommClose(port);
  if (result != TARN_OK) {
    fprintf(stderr, "Tarn_CheckCardPosition: %d\n", result);
    return 1;
  }
  printf("card position %c\n", position);
  return 0;
}
