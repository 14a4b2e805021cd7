/* The layout that string objects (CFStringCreateWithCString) and lockdown
 * values (AMDeviceCopyValue) share: 8 header bytes, the text length N at
 * offset 8, N bytes of text from offset 9, then a terminating zero. The
 * application reads values in place, so every backend must hand them out
 * exactly like this. */
#ifndef AFCDESK_CF_VALUE_LAYOUT_H
#define AFCDESK_CF_VALUE_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#include "device/AMoblieDeviceModuleDef.h"

#define CF_VALUE_HEADER_SIZE 8
#define CF_VALUE_MAX_TEXT 255
/* header[0]: the object's type, as CFGetTypeID tells it. Dictionaries and
 * booleans are no objects in memory but handles (CFObjects.h); their type
 * numbers differ from the string's. */
#define CF_VALUE_TYPE_STRING 7
#define CF_VALUE_TYPE_DICTIONARY 18
#define CF_VALUE_TYPE_BOOLEAN 21

typedef struct cf_value_layout {
  unsigned char header[CF_VALUE_HEADER_SIZE];
  uint8_t length;
  char text[CF_VALUE_MAX_TEXT + 1];
} cf_value_layout;

#ifdef __cplusplus
static_assert(offsetof(cf_value_layout, length) == CF_VALUE_LENGTH_OFFSET, "length at 8");
static_assert(offsetof(cf_value_layout, text) == CF_VALUE_TEXT_OFFSET, "text at 9");
#else
_Static_assert(offsetof(cf_value_layout, length) == CF_VALUE_LENGTH_OFFSET, "length at 8");
_Static_assert(offsetof(cf_value_layout, text) == CF_VALUE_TEXT_OFFSET, "text at 9");
#endif

#endif
