/* The records and the message object that cross between the UI and the native core.
 * Plain C: both sides include it, and the core's exported functions use nothing else. */
#ifndef UI_ABI_WIRE_TYPES_H
#define UI_ABI_WIRE_TYPES_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Argument records: allocated by the core (new_*_0), filled by the UI, owned by the core
 * from the call on. */
typedef struct wire_uint_8_list {
  uint8_t* ptr;
  int32_t len;
} wire_uint_8_list;

typedef struct wire_int_32_list {
  int32_t* ptr;
  int32_t len;
} wire_int_32_list;

typedef struct wire_StringList {
  wire_uint_8_list** ptr;
  int32_t len;
} wire_StringList;

/* The kinds of UiCObject. A value outside this list is refused by name of its number. */
typedef enum UiCObjectKind {
  UiCObject_kNull = 0,
  UiCObject_kBool = 1,
  UiCObject_kInt32 = 2,
  UiCObject_kInt64 = 3,
  UiCObject_kDouble = 4,
  UiCObject_kString = 5,
  UiCObject_kArray = 6,
  UiCObject_kTypedData = 7,
  UiCObject_kExternalTypedData = 8,
} UiCObjectKind;

/* Element types of typed data. */
typedef enum UiTypedDataType {
  UiTypedData_kUint8 = 0,
  UiTypedData_kInt32 = 1,
} UiTypedDataType;

/* Called by the UI with the length and the peer when it drops external typed data. */
typedef void (*UiReleaseCallback)(intptr_t length, void* peer);

typedef struct UiCObject UiCObject;
struct UiCObject {
  int32_t kind; /* UiCObjectKind */
  union {
    bool as_bool;
    int32_t as_int32;
    int64_t as_int64;
    double as_double;
    char* as_string; /* NUL-terminated UTF-8 */
    struct {
      intptr_t length;
      UiCObject** values;
    } as_array;
    struct {
      int32_t type;    /* UiTypedDataType */
      intptr_t length; /* elements */
      const uint8_t* values;
    } as_typed_data;
    struct {
      int32_t type;
      intptr_t length;
      uint8_t* data;
      void* peer;
      UiReleaseCallback callback;
    } as_external_typed_data;
  } value;
};

/* What a sync operation returns: an array of two items, payload and success flag. */
typedef UiCObject WireSyncReply;

/* The UI's post function: true when the message was queued for the port. */
typedef bool (*UiPostCObjectFn)(int64_t port, UiCObject* message);

#ifdef __cplusplus
}
#endif

#endif
