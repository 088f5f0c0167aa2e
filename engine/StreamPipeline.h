#pragma once

#include "engine/SecureBytes.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <istream>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

// Overlaps reading and writing a file with the work on it.
//
// One thread reads the input ahead in large blocks, another writes finished
// blocks out, and the caller's thread turns input blocks into output blocks
// in between (in the 4096-byte pieces the file format is made of). Blocks
// circulate through a small pool, so nothing is allocated per block. They
// hold plaintext or key-dependent bytes, so they are secure buffers.
class StreamPipeline {
public:
#ifdef QUORVANE_IO_BLOCK_SIZE
    // Fuzz builds: small blocks, so that files of a few KB cross block
    // boundaries and each try costs little.
    static constexpr std::size_t BLOCK_SIZE = QUORVANE_IO_BLOCK_SIZE;
#else
    static constexpr std::size_t BLOCK_SIZE = 1u << 20;
#endif
    // Update pieces never straddle two blocks.
    static_assert(BLOCK_SIZE % 4096 == 0, "a block holds whole 4096-byte pieces");

    // A block's storage stays allocated at full size while it circulates, so
    // reading into it never clears it first; `size` says how much is used.
    struct Block {
        SecureBytes bytes;
        std::size_t size = 0;

        std::uint8_t* data() { return bytes.data(); }
        bool empty() const { return size == 0; }
    };

    // Reads `in` from its current position, at most `inputLimit` bytes, and
    // writes to `out`.
    StreamPipeline(std::istream& in, std::ostream& out, std::uint64_t inputLimit = UINT64_MAX);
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

    // Queues a block for writing (an empty block is given back at once).
    // False once a write has failed.
    bool give_output(Block block);
    // Queues bytes for writing; false once a write has failed.
    bool give_output(SecureBytes bytes);
    // Waits until everything queued was written; false when any write
    // failed.
    bool finish_output();

    // Hands a block that the caller is done with back to the pool.
    void recycle(Block block);

private:
    void readLoop();
    void writeLoop();
    Block fromPool();

    std::istream& in_;
    std::ostream& out_;
    std::uint64_t remaining_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> filled_;  // read, waiting for the caller
    std::deque<Block> pending_; // from the caller, waiting to be written
    std::vector<Block> pool_;
    bool inputDone_ = false;
    bool inputFailed_ = false;
    bool outputDone_ = false; // no more blocks will be queued
    bool writeFailed_ = false;
    bool stop_ = false;

    std::thread reader_;
    std::thread writer_;
};
