#pragma once

#include "engine/SecureBytes.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <istream>
#include <mutex>
#include <ostream>
#include <span>
#include <thread>
#include <vector>

// Overlaps reading and writing a file with the work on it.
//
// One thread reads the input ahead in large blocks, another writes finished
// blocks out, and the caller's thread turns input blocks into output in
// between. Blocks circulate through a small pool, so memory stays bounded
// whatever the data and nothing is allocated per block. They hold plaintext
// or key-dependent bytes, so they are secure buffers.
//
// A failure of either thread (an allocation, say) is thrown again on the
// caller's thread by the next call that waits for it, as the exception it
// was.
class StreamPipeline {
public:
#ifdef QUORVANE_IO_BLOCK_SIZE
    // Fuzz builds: small blocks, so that files of a few KB cross block
    // boundaries and each try costs little.
    static constexpr std::size_t BLOCK_SIZE = QUORVANE_IO_BLOCK_SIZE;
#else
    static constexpr std::size_t BLOCK_SIZE = 1u << 20;
#endif

    // A block's storage stays allocated at full size while it circulates, so
    // reading into it never clears it first; `size` says how much is used.
    struct Block {
        SecureBytes bytes;
        std::size_t size = 0;

        std::uint8_t* data() { return bytes.data(); }
        bool empty() const { return size == 0; }
    };

    // Reads `in` from its current position, at most `inputLimit` bytes, and
    // writes to `out`; with a null `out` the output is dropped unwritten.
    StreamPipeline(std::istream& in, std::ostream* out, std::uint64_t inputLimit = UINT64_MAX);
    // Stops both threads; what was not written yet is dropped.
    ~StreamPipeline();

    StreamPipeline(const StreamPipeline&) = delete;
    StreamPipeline& operator=(const StreamPipeline&) = delete;

    // The next block of input, up to BLOCK_SIZE bytes; empty once the input
    // is exhausted.
    Block take_input();
    // After take_input() came back empty: whether a read error, rather than
    // the end of the input, ended it.
    bool input_failed();
    // Hands a block that the caller is done with back to the pool.
    void recycle(Block block);

    // Output. Each call returns false once a write has failed. Bytes reach
    // the output in the order they were given, whichever call gave them.
    //
    // Queues a whole block for writing (an empty one goes back to the pool).
    bool give_output(Block block);
    // Copies bytes into the output, a block at a time.
    bool append_output(const std::uint8_t* data, std::size_t size);
    // Free room at the end of the block being gathered, for the caller to
    // produce output into directly; never empty.
    std::span<std::uint8_t> output_room();
    // `size` bytes of output_room() were filled; a full block is queued.
    bool output_filled(std::size_t size);
    // Queues what is gathered and waits until everything queued was written.
    bool finish_output();

private:
    void readLoop();
    void writeLoop();
    void failWith(std::exception_ptr failure);
    void notifyBoth();
    void throwIfFailed();
    void stopThreads();
    Block fromPool();
    bool queueGathered();

    std::istream& in_;
    std::ostream* out_;
    std::uint64_t remaining_;
    Block gathered_; // output being gathered, on the caller's thread only

    std::mutex mutex_;
    // One for each queue, so that a change to one wakes only the threads that
    // share it, never one that has nothing to do.
    std::condition_variable inputChanged_;  // filled_, the input's end, a failure, the stop
    std::condition_variable outputChanged_; // pending_, the output's end, a failure, the stop
    std::deque<Block> filled_;  // read, waiting for the caller
    std::deque<Block> pending_; // from the caller, waiting to be written
    std::vector<Block> pool_;
    std::exception_ptr failure_; // what ended the reader or the writer
    bool inputDone_ = false;
    bool inputFailed_ = false;
    bool outputDone_ = false; // no more blocks will be queued
    bool writeFailed_ = false;
    bool stop_ = false;

    std::thread reader_;
    std::thread writer_;
};
