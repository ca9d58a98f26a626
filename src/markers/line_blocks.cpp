// The block line reader. Each line is given in place in the buffer; a line
// cut by the end of a block is moved to the buffer's front once and the
// rest read behind it, so no byte is searched or moved twice per line.
#include "markers/line_blocks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "markers/messages.h"
#include "support/error.h"

namespace tavo::markers {

LineBlocks::LineBlocks(std::FILE* stream, std::size_t block_bytes, std::size_t max_characters,
                       Console* console)
    : stream_(stream),
      block_bytes_(std::max<std::size_t>(block_bytes, 1)),
      max_characters_(max_characters),
      console_(console),
      capacity_(block_bytes_),
      buffer_(allocate<char>(capacity_, messages::line_buffer_unavailable())) {}

void LineBlocks::restart() {
  begin_ = end_ = scanned_ = 0;
  at_end_ = failed_ = false;
  error_ = 0;
}

void LineBlocks::refill() {
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    scanned_ -= begin_;
    begin_ = 0;
  }
  if (end_ == capacity_) {
    // A line longer than the buffer: double it, keeping the line.
    const std::size_t wanted = capacity_ * 2;
    grow(buffer_, wanted, messages::line_buffer_not_enlarged());
    capacity_ = wanted;
  }
  // A read of a block at most, however far the buffer has grown, so that
  // the work between two interrupt checks stays bounded.
  const std::size_t room = std::min(capacity_ - end_, block_bytes_);
  errno = 0;
  const std::size_t got = std::fread(buffer_.get() + end_, 1, room, stream_);
  end_ += got;
  if (got < room) {
    if (std::ferror(stream_)) {
      failed_ = true;
      error_ = errno;
    } else {
      at_end_ = true;
    }
  }
  if (console_) {
    // The check must not change the errno of a read that failed.
    const int read_error = errno;
    console_->check_interrupt();
    errno = read_error;
  }
}

BlockRead LineBlocks::next(const char*& text, std::size_t& count) {
  for (;;) {
    const char* const start = buffer_.get() + begin_;
    const void* newline = std::memchr(buffer_.get() + scanned_, '\n', end_ - scanned_);
    const std::size_t pending =
        newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - start)
                : end_ - begin_;
    if (pending > max_characters_) throw Error(messages::line_too_long(max_characters_));
    if (newline) {
      text = start;
      count = pending;
      begin_ += pending + 1;
      scanned_ = begin_;
      return BlockRead::kLine;
    }
    scanned_ = end_;
    if (failed_) return BlockRead::kReadError;
    if (at_end_) {
      if (pending == 0) return BlockRead::kEnd;
      text = start;
      count = pending;
      begin_ = scanned_ = end_;
      return BlockRead::kLine;
    }
    refill();
  }
}

}  // namespace tavo::markers
