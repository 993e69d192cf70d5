/* Builds as C against the installed C header alone. With a server's call-home
 * address and a data folder it also registers, syncs and stops against that
 * server, the way a host would. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */
#include <quenwick/quenwick.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* The ASCII text as UTF-16, in a buffer the caller frees. */
static qw_char16* Utf16(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') n++;
  qw_char16* out = malloc((n + 1) * sizeof *out);
  if (out == NULL) exit(2);
  for (size_t i = 0; i <= n; i++) out[i] = (qw_char16)(unsigned char)text[i];
  return out;
}

static int RegisterAndSync(const char* url, const char* folder) {
  qw_char16* wideUrl = Utf16(url);
  qw_char16* wideFolder = Utf16(folder);
  int ok = _qwCreateConfig(wideUrl, u"installed-consumer", u"1.0", u"1", 0) == QW_DONE &&
           _qwSetFilePath(wideFolder) == QW_DONE && _qwStart() == QW_DONE;
  /* Registration runs on the library's thread: poll for at most 30 s. */
  const struct timespec tenth = {0, 100000000};
  for (int i = 0; ok && i < 300 && _qwStartStatus() == QW_START_LOADING; i++) nanosleep(&tenth, NULL);
  const int status = _qwStartStatus();
  printf("start status %d\n", status);
  ok = ok && status == QW_START_OK && _qwEventTrack(u"installed", NULL) == QW_DONE && _qwStop(1) == QW_DONE;
  free(wideUrl);
  free(wideFolder);
  return ok;
}

int main(int argc, char** argv) {
  printf("quenwick %s, self test %d\n", QW_VERSION_STRING, (int)_qwSelfTest());
  if (!(_qwStartStatus() == QW_START_NOT_CALLED && _qwStart() == QW_NOT_CREATED && QW_VERSION_NUMBER >= 20000)) return 1;
  if (argc == 3) return RegisterAndSync(argv[1], argv[2]) ? 0 : 1;
  return 0;
}
