#pragma once
// Binding of a stream to a slot of the working state for one scope.

namespace kob {

// Sets slot to stream and clears it again when the scope ends, so that the
// error exit never sees a stream that is gone.
template <typename Stream>
class ScopedStream {
 public:
  ScopedStream(Stream*& slot, Stream* stream) : slot_(slot) { slot_ = stream; }
  ~ScopedStream() { slot_ = nullptr; }
  ScopedStream(const ScopedStream&) = delete;
  ScopedStream& operator=(const ScopedStream&) = delete;

 private:
  Stream*& slot_;
};

}  // namespace kob
