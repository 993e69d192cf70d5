/* Builds as C against the installed C header alone. */
#include <quenwick/quenwick.h>
#include <stdio.h>

int main(void) {
  printf("self test %d\n", (int)_qwSelfTest());
  return _qwStartStatus() == QW_START_NOT_CALLED && _qwStart() == -5 ? 0 : 1;
}
