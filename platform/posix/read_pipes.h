// Reading a child's standard output and standard error to their ends at the same
// time, so that the child never blocks on a full pipe while the other is read.
#pragma once

#include <cstddef>
#include <string>

namespace golden {

// What one pipe gave: its bytes in order, and whether it was read to its end. A
// read error ends the stream where it stands and leaves `whole` false.
struct PipeBytes {
  std::string bytes;
  bool whole = true;
};

// Both streams past this many bytes make a bulk capture (see read_both_pipes).
inline constexpr std::size_t kBulkPipeBytes = std::size_t{256} * 1024;

// The reading Command::output does. One poll loop on the calling thread reads
// whichever pipe has data first: most children write little, and the loop
// starts no thread. Once both streams have passed kBulkPipeBytes with both still
// open, each moves to a reader thread of its own: the bulk cost of a large
// capture is the first write to each new page of the growing buffers, which two
// readers pay on two processors. Should no thread start, the loop reads on alone.
void read_both_pipes(int out_fd, int err_fd, PipeBytes& out, PipeBytes& err);

// The same reading as the rules state it: one reader thread per pipe, each
// appending until the end. Gives exactly what read_both_pipes gives; kept to
// check it and as the reference its benchmark (bench/output_designs.cpp) meets.
void read_both_pipes_plainly(int out_fd, int err_fd, PipeBytes& out, PipeBytes& err);

}  // namespace golden
