#include "engine/ParallelDeflate.h"

#include "engine/ZlibMemory.h"

#include <botan/compression.h>
#include <botan/exceptn.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

// Deflate's largest window, and its default memory level: what a
// one-threaded level 9 stream uses.
constexpr int WINDOW_BITS = 15;
constexpr int MEMORY_LEVEL = 8;

// The zlib header of a stream with a 32 KiB window at level 9 (78 DA).
constexpr std::uint8_t HEADER[2] = {0x78, 0xDA};

[[noreturn]] void throwDeflateError(const char* step, int rc) {
    if (rc == Z_MEM_ERROR) {
        throw std::bad_alloc();
    }
    throw Botan::Compression_Error(step, Botan::ErrorType::ZlibError, rc);
}

// The most a block's deflate output can take: zlib's bound for the whole
// block, and room for the sync flush's empty stored block.
std::size_t outputBound() { return compressBound(ParallelDeflate::BLOCK_SIZE) + 16; }

} // namespace

struct ParallelDeflate::DeflateState {
    z_stream z{};

    DeflateState() {
        useSecureMemory(z);
        // Raw deflate: the stream's header and check value are written once,
        // around all the blocks.
        const int rc = deflateInit2(&z, LEVEL, Z_DEFLATED, -WINDOW_BITS, MEMORY_LEVEL, Z_DEFAULT_STRATEGY);
        if (rc != Z_OK) {
            throwDeflateError("deflateInit2", rc);
        }
    }
    ~DeflateState() { deflateEnd(&z); }
    DeflateState(const DeflateState&) = delete;
    DeflateState& operator=(const DeflateState&) = delete;
};

unsigned ParallelDeflate::default_workers() { return std::max(1u, std::thread::hardware_concurrency()); }

ParallelDeflate::ParallelDeflate(Sink sink, unsigned workers)
    : sink_(std::move(sink)), maxWorkers_(std::max(1u, workers)), jobs_(SLOTS_PER_WORKER * maxWorkers_) {
    // Reserved, so that adding a started thread can never throw and leave it
    // running unowned.
    workers_.reserve(maxWorkers_);
}

ParallelDeflate::~ParallelDeflate() { stopWorkers(); }

void ParallelDeflate::stopWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
    workers_.clear();
}

// --- the caller's side ---------------------------------------------------------------

void ParallelDeflate::write(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // A full block is submitted only once more input follows: the last
        // block of the stream is the one that finish() submits.
        if (filling_ != nullptr && filling_->size == BLOCK_SIZE) {
            submit(*filling_, false);
        }
        Job& job = filling_ != nullptr ? *filling_ : startJob();
        const std::size_t n = std::min(size, BLOCK_SIZE - job.size);
        std::memcpy(job.input.data() + job.dictionary + job.size, data, n);
        job.size += n;
        data += n;
        size -= n;
    }
    while (deliverOldest(false)) {
    }
}

void ParallelDeflate::finish() {
    Job& job = filling_ != nullptr ? *filling_ : startJob(); // an empty input is one empty block
    submit(job, true);
    while (deliverOldest(true)) {
    }
    std::uint8_t trailer[4];
    for (int i = 0; i < 4; ++i) {
        trailer[i] = static_cast<std::uint8_t>(check_ >> (24 - 8 * i));
    }
    sink_(trailer);
}

// The next slot, once the block that used it before has been delivered,
// with the dictionary in front of where the block's input will go: the last
// bytes of the block before it, and of that block's own dictionary where the
// block is short. That block's slot is not reused before this one is.
ParallelDeflate::Job& ParallelDeflate::startJob() {
    while (submitted_ - delivered_ == jobs_.size()) {
        deliverOldest(true);
    }
    Job& job = slot(submitted_);
    if (job.input.empty()) {
        job.input.resize(DICTIONARY_SIZE + BLOCK_SIZE);
        job.output.resize(outputBound());
    }
    job.dictionary = 0;
    if (submitted_ > 0) {
        const Job& previous = slot(submitted_ - 1);
        const std::size_t preceding = previous.dictionary + previous.size;
        job.dictionary = std::min(preceding, DICTIONARY_SIZE);
        std::memcpy(job.input.data(), previous.input.data() + preceding - job.dictionary, job.dictionary);
    }
    job.size = 0;
    filling_ = &job;
    return job;
}

void ParallelDeflate::submit(Job& job, bool last) {
    job.last = last;
    filling_ = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job.done = false;
        ++submitted_;
    }
    work_.notify_one();
    startWorkerIfUseful();
}

// One more worker while there are fewer than asked for and fewer than the
// blocks submitted so far, so that a small input starts few threads.
void ParallelDeflate::startWorkerIfUseful() {
    if (workers_.size() >= maxWorkers_ || workers_.size() >= submitted_) {
        return;
    }
    workers_.emplace_back([this] { work(); });
}

// Hands the oldest submitted block to the sink once it is done; with `wait`,
// waits for it. False when there was none to hand over.
bool ParallelDeflate::deliverOldest(bool wait) {
    if (delivered_ == submitted_) {
        return false;
    }
    Job& job = slot(delivered_);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wait) {
            done_.wait(lock, [&] { return job.done || failure_; });
        }
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        if (!job.done) {
            return false;
        }
    }
    deliver(job);
    return true;
}

void ParallelDeflate::deliver(Job& job) {
    if (!headerSent_) {
        std::uint8_t header[sizeof HEADER];
        std::memcpy(header, HEADER, sizeof HEADER);
        sink_(header);
        headerSent_ = true;
    }
    sink_(std::span<std::uint8_t>(job.output.data(), job.produced));
    check_ = static_cast<std::uint32_t>(adler32_combine(check_, job.check, static_cast<z_off_t>(job.size)));
    ++delivered_;
}

// --- the workers' side -----------------------------------------------------------------

// Each worker makes its own deflate state, and fails the stream if it
// cannot, or if deflating a block fails.
void ParallelDeflate::work() {
    try {
        DeflateState state;
        while (Job* job = takeJob()) {
            compress(state, *job);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                job->done = true;
            }
            done_.notify_all();
        }
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!failure_) {
                failure_ = std::current_exception();
            }
        }
        done_.notify_all();
    }
}

// The next submitted block no worker has taken yet; null once stopped.
ParallelDeflate::Job* ParallelDeflate::takeJob() {
    std::unique_lock<std::mutex> lock(mutex_);
    work_.wait(lock, [this] { return stop_ || taken_ < submitted_; });
    if (stop_) {
        return nullptr;
    }
    return &slot(taken_++);
}

void ParallelDeflate::compress(DeflateState& state, Job& job) {
    z_stream& z = state.z;
    int rc = deflateReset(&z);
    if (rc != Z_OK) {
        throwDeflateError("deflateReset", rc);
    }
    if (job.dictionary > 0) {
        rc = deflateSetDictionary(&z, job.input.data(), static_cast<uInt>(job.dictionary));
        if (rc != Z_OK) {
            throwDeflateError("deflateSetDictionary", rc);
        }
    }
    std::uint8_t* block = job.input.data() + job.dictionary;
    z.next_in = block;
    z.avail_in = static_cast<uInt>(job.size);
    const int flush = job.last ? Z_FINISH : Z_SYNC_FLUSH;
    std::size_t produced = 0;
    while (true) {
        z.next_out = job.output.data() + produced;
        z.avail_out = static_cast<uInt>(job.output.size() - produced);
        rc = deflate(&z, flush);
        produced = job.output.size() - z.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END) {
            throwDeflateError("deflate", rc);
        }
        // A sync flush is complete once deflate leaves room unused; the
        // last block once the stream has ended.
        if (job.last ? rc == Z_STREAM_END : z.avail_out > 0) {
            break;
        }
        // The output is sized for the worst case; should deflate still need
        // more, it gets it.
        job.output.resize(job.output.size() + BLOCK_SIZE / 8);
    }
    job.produced = produced;
    job.check = static_cast<std::uint32_t>(adler32(adler32(0, Z_NULL, 0), block, static_cast<uInt>(job.size)));
}
