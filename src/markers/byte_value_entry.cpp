// byte_to_int: the native-caller entry over byte_value. It cannot fail, so
// it calls the core directly, without the R boundary's error handling.
#include "exports.h"
#include "markers/byte_value.h"

int byte_to_int(char byte) { return tavo::markers::byte_value(byte); }
