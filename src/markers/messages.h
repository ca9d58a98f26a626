// Every message and console line of the marker file routines, verbatim, in
// one place. Texts that name a file or a count are printf formats: the file
// name always goes in as an argument.
#pragma once

// ---- Marker text reader, transposed binary writer --------------------------
namespace tavo::markers {

// Console lines of the marker text reader and the transposed writer.
inline constexpr const char kLoadingGbs[] = "Loading GBS data...";
inline constexpr const char kWritingTransposed[] =
    "Writing original data in transposed binary format...";
inline constexpr const char kStepDone[] = "Done\n";

// Line buffer.
inline constexpr const char kLineBufferUnavailable[] =
    "Unable to allocate memory for buffer in read_string\n";
inline constexpr const char kLineBufferNotEnlarged[] = "cannot allocate buffer in read_string";
inline constexpr const char kLineTooLong[] =
    "Line longer than %zu characters in read_string\n";
inline constexpr const char kStreamReadFailed[] =
    "Unable to read from the stream in read_string: %s\n";

// Marker text file.
inline constexpr const char kInputNotOpened[] = "Unable to open input file with incidence matrix\n";
inline constexpr const char kInputReadFailed[] = "Unable to read input file %s: %s\n";
inline constexpr const char kLineCountMismatch[] =
    "The file has MORE/LESS lines that those indicated by the user\n";

// Transposed binary output.
inline constexpr const char kRowStorageTooLarge[] =
    "Function read_write_gbs: %lld data lines of %lld marker cells are too many to hold in "
    "memory\n";
inline constexpr const char kWorkingMemoryUnavailable[] =
    "Function read_write_gbs: unable to allocate %zu bytes of memory\n";
inline constexpr const char kDataLineTooShort[] =
    "Function read_write_gbs: data line %lld of file %s has %lld marker fields, fewer than "
    "the %lld expected\n";
inline constexpr const char kOutputNotOpened[] =
    "Unable to open file for writting in binary format...\n";
inline constexpr const char kOutputWriteFailed[] =
    "Function read_write_gbs: unable to write file %s in binary format: %s\n";

}  // namespace tavo::markers
