// Every message and console line of the marker file routines, verbatim, in
// one place. Texts that name a file or a count are printf formats: the file
// name always goes in as an argument.
#pragma once

#include <string>

#include "support/error.h"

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

// ---- Incidence sub-matrix loader and its progress bar ----------------------
namespace tavo::markers::incidence_messages {

inline constexpr char kLoading[] = "Loading incidence matrix...\n";
inline constexpr char kComputingStatistics[] = "\nComputing  mean and standard deviations...\n";
inline constexpr char kStandardizing[] = "\nWeighting, centering and standardizing...\n";
inline constexpr char kRuler[] = "################################################## 100% \n";
inline constexpr char kMark[] = "#";
inline constexpr char kEnd[] = "\n";

inline std::string monomorphic_marker(int marker) {
  return format_message("\nWarning, marker %d is monomorphic and will be out of the computations",
                        marker);
}

inline std::string from_column_out_of_range(int from_column, int p) {
  return format_message(
      "Function read_submatrix: from_column out of range, current value is %d, allowed "
      "values 1,...,%d\n",
      from_column, p);
}

// lowest is from_column + 1, which may not fit an int when from_column is
// the largest int.
inline std::string to_column_out_of_range(int to_column, long long lowest, int p) {
  return format_message(
      "Function read_submatrix: to_column out of range, current value is %d, allowed "
      "values %lld,...,%d\n",
      to_column, lowest, p);
}

inline constexpr char kNoMemoryForXi[] =
    "Function read_sub_matrix: Unable to allocate memory for xi\n";
inline constexpr char kNoMemoryForD[] =
    "Function read_submatrix: Unable to allocate memory for d\n";
inline constexpr char kCannotOpen[] =
    "Function read_sub_matrix: Unable to open input file with incidence matrix\n";
inline constexpr char kSeekFailed[] = "Function read_sub_matrix: fseeko64 error\n";

inline std::string beyond_end_of_file(const char* file_name) {
  return format_message(
      "Function read_submatrix: fseeko64 error\n You are trying to jump beyond the end of the "
      "file, check n and p and verify that %s is not corrupted \n",
      file_name);
}

}  // namespace tavo::markers::incidence_messages
