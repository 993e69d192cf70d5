/* Drives libquenwick.so through its exported C functions alone, as a native
 * host would. Usage: capi_host_test single|multi SERVER_URL DATA_FOLDER
 * The server must have the message "abc" (type 1) queued for the product and no
 * latest version. Prints "N passed, N failed" and exits with the failures. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "quenwick/quenwick.h"

static int passed, failed;

#define CHECK(cond)                                                 \
  do {                                                              \
    if (cond) {                                                     \
      ++passed;                                                     \
    } else {                                                        \
      ++failed;                                                     \
      fprintf(stderr, "%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #cond); \
    }                                                               \
  } while (0)

#define CHECK_EQ(actual, expected)                                                      \
  do {                                                                                  \
    long long a_ = (long long)(actual), e_ = (long long)(expected);                     \
    if (a_ == e_) {                                                                     \
      ++passed;                                                                         \
    } else {                                                                            \
      ++failed;                                                                         \
      fprintf(stderr, "%s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, #actual, a_, e_); \
    }                                                                                   \
  } while (0)

/* Every text made by W is kept here and freed at the end. */
static qw_char16* made[256];
static size_t madeCount;

static qw_char16* W(const char* text) {
  size_t n = strlen(text);
  qw_char16* wide = calloc(n + 1, sizeof(qw_char16));
  for (size_t i = 0; i < n; ++i) wide[i] = (qw_char16)(unsigned char)text[i];
  if (madeCount < sizeof made / sizeof made[0]) made[madeCount++] = wide;
  return wide;
}

static int Untouched(const uint8_t* buffer, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (buffer[i] != 0xAB) return 0;
  }
  return 1;
}

static void Pause(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

int main(int argc, char** argv) {
  if (argc != 4) return 100;
  const int multi = strcmp(argv[1], "multi") == 0;
  uint8_t message[QW_MESSAGE_BUFFER_BYTES];
  uint8_t v1[QW_VERSION_BUFFER_BYTES], v2[QW_VERSION_BUFFER_BYTES], v3[QW_URL_BUFFER_BYTES], v4[QW_URL_BUFFER_BYTES];
  int32_t type = 42;
  qw_char16* text = W("Feature A");
  qw_char16* empty = W("");
  qw_char16* session = W("session-1");

  CHECK_EQ(_qwSelfTest(), 1);

  /* Before a settings object exists. */
  CHECK_EQ(_qwStart(), -5);
  CHECK_EQ(_qwSetFilePath(W(argv[3])), -5);
  CHECK_EQ(_qwSetPrivacyMode(1), -5);
  CHECK_EQ(_qwSetProductVersion(text), -5);
  CHECK_EQ(_qwIsConfigLoaded(), 0);
  CHECK_EQ(_qwStartStatus(), QW_START_NOT_CALLED);
  CHECK_EQ(_qwStartAutoSync(), 1);
  CHECK_EQ(_qwStopAutoSync(), 1);

  /* Before loading: -7, the integer set to 0, the buffers untouched. */
  memset(message, 0xAB, sizeof message);
  memset(v1, 0xAB, sizeof v1);
  CHECK_EQ(_qwMessageCheck(message, &type), -7);
  CHECK_EQ(type, 0);
  CHECK(Untouched(message, 0, sizeof message));
  CHECK_EQ(_qwVersionCheck(v1, v2, v3, v4), -7);
  CHECK(Untouched(v1, 0, sizeof v1));
  CHECK_EQ(_qwMessageCheckWithMessageType(message, 1), -7);
  CHECK_EQ(_qwGetPrivacyMode(), -7);
  CHECK_EQ(_qwSync(), -7);
  CHECK_EQ(_qwStop(1), -7);
  CHECK_EQ(_qwExceptionTrack(text, text, text), -7);
  CHECK_EQ(_qwEventTrack(text, NULL), -7);
  CHECK_EQ(_qwEventTrackWithValue(text, 1.5, NULL), -7);
  CHECK_EQ(_qwEventTrackWithGroup(text, text, NULL), -7);
  CHECK_EQ(_qwEventTrackWithGroupAndValue(text, text, 1.5, NULL), -7);
  CHECK_EQ(_qwSessionStart(session), -7);
  CHECK_EQ(_qwSessionStop(session), -7);

  /* One settings object; switch 2 is false, 3 is true. */
  CHECK_EQ(_qwCreateConfig(W(argv[2]), W("capi-product"), W("1.0"), W("10"), multi ? 3u : 2u), 1);
  CHECK_EQ(_qwCreateConfig(W("http://127.0.0.1:1/none"), W("other"), W("9"), W("9"), 1), -6);
  CHECK_EQ(_qwSetFilePath(W(argv[3])), 1);
  CHECK_EQ(_qwSetProductEdition(W("Pro")), 1);
  CHECK_EQ(_qwSetProductLanguage(W("en-US")), 1);
  CHECK_EQ(_qwSetProductBuildNumber(W("11")), 1);
  CHECK_EQ(_qwStart(), 1);
  for (int i = 0; i < 600 && _qwStartStatus() == QW_START_LOADING; ++i) Pause(50);
  CHECK_EQ(_qwStartStatus(), QW_START_OK); /* the first settings object registered with the server */
  CHECK_EQ(_qwIsConfigLoaded(), 1);

  /* The session-id rule. */
  if (multi) {
    CHECK_EQ(_qwEventTrack(text, NULL), -1);
    CHECK_EQ(_qwSessionStart(session), 1);
    CHECK_EQ(_qwEventTrack(text, session), 1);
    CHECK_EQ(_qwEventTrackWithGroupAndValue(text, text, 2.5, empty), 1);
    CHECK_EQ(_qwSessionStop(session), 1);
  } else {
    CHECK_EQ(_qwEventTrack(text, empty), -1); /* an empty text counts as a session id */
    CHECK_EQ(_qwEventTrackWithValue(text, 2.5, session), -1);
    CHECK_EQ(_qwEventTrack(text, NULL), 1);
    CHECK_EQ(_qwEventTrackWithGroup(text, text, NULL), 1);
    CHECK_EQ(_qwSessionStart(session), -1);
    CHECK_EQ(_qwSessionStop(session), -1);
  }
  {
    /* A lone surrogate is read, not a crash. */
    qw_char16 broken[] = {0xD800, 'x', 0xDC00, 0};
    CHECK_EQ(_qwExceptionTrack(broken, broken, broken), 1);
  }

  /* Up to date: result 0 and a lone terminator in each buffer. */
  memset(v1, 0xAB, sizeof v1);
  memset(v2, 0xAB, sizeof v2);
  memset(v3, 0xAB, sizeof v3);
  memset(v4, 0xAB, sizeof v4);
  CHECK_EQ(_qwVersionCheck(v1, v2, v3, v4), 0);
  CHECK(v1[0] == 0 && v1[1] == 0 && Untouched(v1, 2, sizeof v1));
  CHECK(v2[0] == 0 && v2[1] == 0 && Untouched(v2, 2, sizeof v2));
  CHECK(v3[0] == 0 && v3[1] == 0 && Untouched(v3, 2, sizeof v3));
  CHECK(v4[0] == 0 && v4[1] == 0 && Untouched(v4, 2, sizeof v4));

  /* A 3-character message: 8 bytes written, bytes 8 to 513 unchanged. */
  memset(message, 0xAB, sizeof message);
  type = 42;
  CHECK_EQ(_qwMessageCheck(message, &type), 1);
  CHECK_EQ(type, 1);
  CHECK(memcmp(message, "a\0b\0c\0\0\0", 8) == 0);
  CHECK(Untouched(message, 8, sizeof message));

  CHECK_EQ(_qwGetPrivacyMode(), 0);
  CHECK_EQ(_qwConnectionCheck(W(argv[2])), 1);
  CHECK_EQ(_qwConnectionCheck(W("http://127.0.0.1:1")), -2);
  CHECK_EQ(_qwSync(), 1);
  CHECK_EQ(_qwStop(3), 1);

  printf("%d passed, %d failed\n", passed, failed);
  for (size_t i = 0; i < madeCount; ++i) free(made[i]);
  return failed;
}
