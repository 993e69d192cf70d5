/* An example native host using the C interface: a multi-session host (say, one
 * session per open document window) that names its sessions itself.
 *   c_host SERVER_URL DATA_FOLDER */
#define _POSIX_C_SOURCE 200809L /* nanosleep */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "quenwick/quenwick.h"

/* Texts are UTF-16: widen plain ASCII arguments for the example. */
static qw_char16* Widen(const char* text) {
  size_t n = strlen(text);
  /* The block is one element longer than the text and zeroed, so the loop need not write a
     terminator. The caller owns it and releases it with free. */
  qw_char16* wide = calloc(n + 1, sizeof(qw_char16));
  /* Going through unsigned char keeps a byte above 0x7F from being sign-extended where char is
     signed: 0xE9 becomes 0x00E9, not 0xFFE9. */
  for (size_t i = 0; i < n; ++i) wide[i] = (qw_char16)(unsigned char)text[i];
  return wide;
}

static void Narrow(const uint8_t* buffer, char* out, size_t outSize) {
  size_t i = 0;
  /* Each unit is two bytes, low byte first, and only the low byte is kept: 41 00 42 00 00 00 gives
     "AB". The loop ends at a unit whose bytes are both zero, or when just the terminator still
     fits, so outSize must be at least 1. */
  for (; i + 1 < outSize && (buffer[2 * i] | buffer[2 * i + 1]); ++i) out[i] = (char)buffer[2 * i];
  out[i] = '\0';
}

static void Pause(long ms) {
  /* The nanosecond part must stay below one second, hence the split: 1500 ms becomes 1 s and
     500000000 ns. */
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s SERVER_URL DATA_FOLDER\n", argv[0]);
    return 2;
  }
  qw_char16* url = Widen(argv[1]);
  qw_char16* folder = Widen(argv[2]);
  qw_char16* product = Widen("demo-product");
  qw_char16* version = Widen("1.4.0");
  qw_char16* build = Widen("1400");
  if (_qwCreateConfig(url, product, version, build, 1) != 1) return 1; /* multi-session */
  _qwSetFilePath(folder);
  _qwStart();
  /* Polls for at most 200 times 50 ms, about ten seconds, and ends early once the status is no
     longer loading. */
  for (int i = 0; i < 200 && _qwStartStatus() == QW_START_LOADING; ++i) Pause(50);
  printf("start status: %d\n", _qwStartStatus());
  /* The loop may also have ended by running out of tries, so the configuration is checked before
     anything is tracked. */
  if (_qwIsConfigLoaded() != 1) return 1;

  qw_char16* opened = Widen("Opened project");
  qw_char16* view = Widen("View");
  qw_char16* zoom = Widen("Zoom level");
  qw_char16* writer = Widen("ProjectWriter");
  qw_char16* save = Widen("Save");
  qw_char16* quota = Widen("disk quota exceeded while saving");
  qw_char16* window = Widen("window-1");
  _qwSessionStart(window);
  _qwEventTrack(opened, window);                         /* an event without a value */
  _qwEventTrackWithGroupAndValue(view, zoom, 2.5, window); /* with a group and a value */
  if (_qwEventTrack(opened, NULL) == -1) printf("a multi-session host must name the session\n");
  _qwExceptionTrack(writer, save, quota);
  _qwSessionStop(window);

  /* The calls below are given no sizes, so the buffers take theirs from the header's constants. */
  uint8_t internalVersion[QW_VERSION_BUFFER_BYTES], friendly[QW_VERSION_BUFFER_BYTES];
  uint8_t download[QW_URL_BUFFER_BYTES], changelog[QW_URL_BUFFER_BYTES];
  int32_t v = _qwVersionCheck(internalVersion, friendly, download, changelog);
  char text[300];
  Narrow(friendly, text, sizeof text);
  printf("version check: %d %s\n", v, text);

  uint8_t message[QW_MESSAGE_BUFFER_BYTES];
  int32_t type = 0;
  int32_t count = _qwMessageCheck(message, &type);
  Narrow(message, text, sizeof text);
  printf("message check: %d (type %d) %s\n", count, type, text);

  _qwStop(1);
  printf("stopped\n");
  /* The texts are released only after the library has been stopped, so they outlive every call
     that received them. */
  free(url), free(folder), free(product), free(version), free(build);
  free(window), free(opened), free(view), free(zoom), free(writer), free(save), free(quota);
  return 0;
}
