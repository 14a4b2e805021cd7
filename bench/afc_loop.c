/* The reference for the real device path: a plain loop over libimobiledevice's
 * own AFC calls with 1 MiB requests, timed from opening the files to closing
 * them, printed as
 *   seconds=<wall time> count=<bytes>
 * usage: afc_loop download DEVICE_PATH LOCAL_PATH | upload LOCAL_PATH DEVICE_PATH */
#define _POSIX_C_SOURCE 200809L

#include <libimobiledevice/afc.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { REQUEST_SIZE = 1 << 20 };

static double Now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* Device file -> local file; the bytes moved, or -1. */
static int64_t Download(afc_client_t afc, const char* devicePath, const char* localPath,
                        char* buffer) {
  uint64_t handle = 0;
  if (afc_file_open(afc, devicePath, AFC_FOPEN_RDONLY, &handle) != AFC_E_SUCCESS) return -1;
  FILE* local = fopen(localPath, "wb");
  int64_t total = local != NULL ? 0 : -1;
  while (total >= 0) {
    uint32_t got = 0;
    if (afc_file_read(afc, handle, buffer, REQUEST_SIZE, &got) != AFC_E_SUCCESS) total = -1;
    if (total < 0 || got == 0) break;
    total = fwrite(buffer, 1, got, local) == got ? total + got : -1;
  }
  if (local != NULL && fclose(local) != 0) total = -1;
  afc_file_close(afc, handle);
  return total;
}

/* Local file -> device file; the bytes moved, or -1. */
static int64_t Upload(afc_client_t afc, const char* localPath, const char* devicePath,
                      char* buffer) {
  FILE* local = fopen(localPath, "rb");
  if (local == NULL) return -1;
  uint64_t handle = 0;
  int64_t total = -1;
  if (afc_file_open(afc, devicePath, AFC_FOPEN_WRONLY, &handle) == AFC_E_SUCCESS) {
    total = 0;
    size_t got;
    while (total >= 0 && (got = fread(buffer, 1, REQUEST_SIZE, local)) > 0) {
      uint32_t written = 0;
      const int ok =
          afc_file_write(afc, handle, buffer, (uint32_t)got, &written) == AFC_E_SUCCESS &&
          written == got;
      total = ok ? total + (int64_t)got : -1;
    }
    afc_file_close(afc, handle);
  }
  fclose(local);
  return total;
}

/* The step that failed, or NULL once `afc` is connected to the first device. */
static const char* ConnectAfc(idevice_t* device, lockdownd_client_t* lockdown,
                              lockdownd_service_descriptor_t* service, afc_client_t* afc) {
  if (idevice_new(device, NULL) != IDEVICE_E_SUCCESS) return "idevice_new";
  if (lockdownd_client_new_with_handshake(*device, lockdown, "afc_loop") != LOCKDOWN_E_SUCCESS)
    return "lockdownd_client_new_with_handshake";
  if (lockdownd_start_service(*lockdown, "com.apple.afc", service) != LOCKDOWN_E_SUCCESS)
    return "lockdownd_start_service";
  if (afc_client_new(*device, *service, afc) != AFC_E_SUCCESS) return "afc_client_new";
  return NULL;
}

/* Connects to the first device, runs the transfer and prints its time. */
static int Run(int upload, const char* from, const char* to) {
  idevice_t device = NULL;
  lockdownd_client_t lockdown = NULL;
  lockdownd_service_descriptor_t service = NULL;
  afc_client_t afc = NULL;
  char* buffer = malloc(REQUEST_SIZE);
  int result = 1;
  const char* failed = buffer == NULL ? "malloc" : ConnectAfc(&device, &lockdown, &service, &afc);
  if (failed == NULL) {
    const double start = Now();
    const int64_t moved = upload ? Upload(afc, from, to, buffer) : Download(afc, from, to, buffer);
    const double seconds = Now() - start;
    if (moved >= 0) {
      printf("seconds=%.6f count=%lld\n", seconds, (long long)moved);
      result = 0;
    } else {
      fprintf(stderr, "afc_loop: the transfer failed\n");
    }
  } else {
    fprintf(stderr, "afc_loop: %s failed\n", failed);
  }
  if (afc != NULL) afc_client_free(afc);
  if (service != NULL) lockdownd_service_descriptor_free(service);
  if (lockdown != NULL) lockdownd_client_free(lockdown);
  if (device != NULL) idevice_free(device);
  free(buffer);
  return result;
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "download") == 0) return Run(0, argv[2], argv[3]);
  if (argc == 4 && strcmp(argv[1], "upload") == 0) return Run(1, argv[2], argv[3]);
  fputs("usage: afc_loop download DEVICE_PATH LOCAL_PATH | upload LOCAL_PATH DEVICE_PATH\n",
        stderr);
  return 2;
}
