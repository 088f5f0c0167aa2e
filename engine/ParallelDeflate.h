#pragma once

#include "engine/SecureBytes.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

// Compresses one input into one zlib (RFC 1950) stream at level 9, on
// several threads.
//
// The input is cut into blocks of BLOCK_SIZE bytes at fixed offsets. A worker
// deflates each block with the DICTIONARY_SIZE bytes that precede it as its
// dictionary, so matches still reach back across the cut, and ends every
// block but the last with a sync flush, which leaves it on a byte boundary:
// the blocks' outputs, in order, are one deflate stream. The workers also
// compute each block's Adler-32, and those combine into the stream's check
// value. The bytes depend on the input alone, never on the number of workers
// or their timing, and any zlib reader takes them as one stream.
//
// Memory stays bounded whatever the input's size: SLOTS_PER_WORKER blocks in
// flight per worker, each with its input, its dictionary and its output
// (allocated once, by the caller's thread), and one deflate state per worker.
// Workers start as blocks arrive, up to the number asked for, and the
// destructor stops and joins them.
//
// The output reaches the sink in order, on the caller's thread, from within
// write() and finish(); the sink may change the bytes it is handed (encrypt
// them in place). A worker's failure (no memory for its deflate state, a
// zlib error) is thrown on the caller's thread by the next call, as the
// exception it was; so is a thread that cannot start. After any exception
// the object can only be destroyed.
class ParallelDeflate {
public:
#ifdef QUORVANE_DEFLATE_BLOCK_SIZE
    // Fuzz builds: small blocks, so that inputs of a few KB cross several,
    // and dictionaries reach back over more than one.
    static constexpr std::size_t BLOCK_SIZE = QUORVANE_DEFLATE_BLOCK_SIZE;
#else
    static constexpr std::size_t BLOCK_SIZE = std::size_t{128} << 10;
#endif
    // Deflate's window: how far back a match may reach.
    static constexpr std::size_t DICTIONARY_SIZE = std::size_t{32} << 10;
    // At least two: a block's dictionary is read from the slot before it.
    static constexpr std::size_t SLOTS_PER_WORKER = 2;
    static_assert(SLOTS_PER_WORKER >= 2);
    static constexpr int LEVEL = 9;

    using Sink = std::function<void(std::span<std::uint8_t>)>;

    // One worker per hardware thread (one when that is unknown).
    static unsigned default_workers();

    explicit ParallelDeflate(Sink sink, unsigned workers = default_workers());
    ~ParallelDeflate();

    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // Takes the next `size` bytes of input. Waits while every slot is in
    // flight, handing finished blocks to the sink meanwhile.
    void write(const std::uint8_t* data, std::size_t size);
    // Ends the input and hands the rest of the stream, check value included,
    // to the sink.
    void finish();

private:
    struct DeflateState;
    struct Job {
        SecureBytes input; // the dictionary, then the block
        std::size_t dictionary = 0;
        std::size_t size = 0; // bytes of the block
        bool last = false;
        SecureBytes output;
        std::size_t produced = 0;
        std::uint32_t check = 0; // Adler-32 of the block alone
        bool done = false;
    };

    Job& slot(std::uint64_t sequence) { return jobs_[sequence % jobs_.size()]; }
    Job& startJob();
    void submit(Job& job, bool last);
    void startWorkerIfUseful();
    void work();
    Job* takeJob();
    static void compress(DeflateState& state, Job& job);
    bool deliverOldest(bool wait);
    void deliver(Job& job);
    void stopWorkers();

    Sink sink_;
    unsigned maxWorkers_;
    std::vector<Job> jobs_;
    std::vector<std::thread> workers_;

    // On the caller's thread only.
    Job* filling_ = nullptr; // the job taking input, not yet submitted
    std::uint64_t delivered_ = 0;
    std::uint32_t check_ = 1; // Adler-32 of everything delivered
    bool headerSent_ = false;

    std::mutex mutex_;
    std::condition_variable work_; // a job was submitted, or stop
    std::condition_variable done_; // a job is done, or a worker failed
    std::uint64_t submitted_ = 0;  // jobs handed to the workers
    std::uint64_t taken_ = 0;      // jobs a worker has taken
    std::exception_ptr failure_;
    bool stop_ = false;
};
