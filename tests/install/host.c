/* A host program as a driver team writes one against the installed libraries: it asks
 * libmodeldb a key with the size-then-answer protocol, and has libcalibmod calibrate a
 * table file. scripts/check-install.sh builds it through find_package and through
 * pkg-config and runs it.
 *
 * usage: host BASE_DIRECTORY WORKING_DIRECTORY
 * BASE_DIRECTORY holds htab0000.tbl (qxcal sample). Prints the answer's bytes in hex and the
 * name of the table file to use; exit status 0 only when both calls succeed as expected. */
#include <calibmod.h>
#include <modeldb.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kSettingCount = 95, kNameBlockSize = 37, kLevelCount = 6, kPathMax = 1024 };

/* The directories as the library takes them: UTF-16 (the paths here are ASCII). */
static int Widen(const char* text, char16_t* wide) {
  size_t length = strlen(text);
  if (length >= kPathMax) return 0;
  for (size_t i = 0; i <= length; ++i) wide[i] = (char16_t)(unsigned char)text[i];
  return 1;
}

/* Drv key 0x1007 with settings 4 = 3 and 9 = 0. */
static int Query(void) {
  int32_t settings[kSettingCount] = {0};
  settings[4] = 3;
  QueryContext context = {0};
  context.settingCount = kSettingCount;
  context.settings = settings;
  uint32_t size = 0;
  int32_t status = MPX_AccessDrvDataBase(0x1007, &context, 0, NULL, &size);
  if (status != MPX_BUFFER_TOO_SMALL || size == 0) {
    fprintf(stderr, "host: size query: status %d, size %u\n", (int)status, (unsigned)size);
    return 0;
  }
  uint8_t* answer = malloc(size);
  if (answer == NULL) return 0;
  uint32_t written = 0;
  status = MPX_AccessDrvDataBase(0x1007, &context, size, answer, &written);
  if (status != MPX_OK || written != size) {
    fprintf(stderr, "host: query: status %d, %u of %u bytes\n", (int)status, (unsigned)written,
            (unsigned)size);
    free(answer);
    return 0;
  }
  printf("key 0x1007:");
  for (uint32_t i = 0; i < size; ++i) printf(" %02X", answer[i]);
  printf("\n");
  free(answer);
  return 1;
}

static int Calibrate(const char* baseDirectory, const char* workingDirectory) {
  static char16_t base[kPathMax], working[kPathMax];
  if (!Widen(baseDirectory, base) || !Widen(workingDirectory, working)) return 0;
  CalibrationRequest request = {0};
  request.inkConfiguration = 3;
  uint8_t nameBlock[kNameBlockSize] = {0};
  memcpy(nameBlock, "htab0000.tbl", sizeof "htab0000.tbl");
  memcpy(nameBlock + 32, "calib", 5);
  const int16_t levels[kLevelCount] = {3, 0, -5, 0, 0, 5};
  int16_t status = QXCalibration(&request, nameBlock, levels, base, working);
  char used[17] = {0};
  memcpy(used, nameBlock + 16, 16);
  printf("calibration: status %d, table file %s\n", (int)status, used);
  /* A new calibration makes a working file: its name is not the base table file's. */
  return status == CAL_OK && strcmp(used, "htab0000.tbl") != 0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: host BASE_DIRECTORY WORKING_DIRECTORY\n");
    return 2;
  }
  return Query() && Calibrate(argv[1], argv[2]) ? 0 : 1;
}
