// read_write_gbs: the .C entry that appends a marker text file to a file in
// the transposed binary format. It writes nothing back into its arguments.
#include "exports.h"
#include "markers/transposed_writer.h"
#include "r_host.h"

void read_write_gbs(char** file_name, int* lines, int* columns, int* skip,
                    char** out_file_name) {
  const char* input = file_name[0];
  const char* output = out_file_name[0];
  const int line_count = *lines;
  const int field_count = *columns;
  const int leading = *skip;
  tavo::r::run_or_error([&](tavo::Console& console) {
    tavo::markers::convert_marker_text(input, line_count, field_count, leading, output,
                                       console);
  });
}
