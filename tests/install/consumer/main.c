/* Builds as C against the installed C header alone. */
#include <quenwick/quenwick.h>
#include <stdio.h>

int main(void) {
  printf("quenwick %s, self test %d\n", QW_VERSION_STRING, (int)_qwSelfTest());
  return _qwStartStatus() == QW_START_NOT_CALLED && _qwStart() == QW_NOT_CREATED && QW_VERSION_NUMBER >= 20000 ? 0 : 1;
}
