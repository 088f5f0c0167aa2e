#include "engine/StreamPipeline.h"

#include <algorithm>
#include <cstring>

namespace {
// How far each side may run ahead of the caller. Two or three blocks keep all
// three threads busy; more would only hold more memory.
constexpr std::size_t QUEUE_DEPTH = 4;
// The caller wakes a reader that waits for room only once this many blocks
// have room, so that each wake-up reads several blocks: a wake-up is a system
// call on the caller's thread, which does the work everything waits for. The
// writer is woken for each block, so that no written block waits in memory
// for another.
constexpr std::size_t READ_BATCH = QUEUE_DEPTH / 2;
// Blocks in use at once at most: both queues full, one with each thread, and
// the caller's input and output.
constexpr std::size_t MOST_BLOCKS = 2 * QUEUE_DEPTH + 4;
} // namespace

StreamPipeline::StreamPipeline(std::istream& in, std::ostream* out, std::uint64_t inputLimit)
    : in_(in), out_(out), remaining_(inputLimit) {
    pool_.reserve(MOST_BLOCKS); // so that handing a block back never allocates
    reader_ = std::thread([this] { readLoop(); });
    if (out_ != nullptr) {
        try {
            writer_ = std::thread([this] { writeLoop(); });
        } catch (...) {
            stopThreads(); // a joinable reader must not outlive the failed start
            throw;
        }
    }
}

StreamPipeline::~StreamPipeline() { stopThreads(); }

void StreamPipeline::notifyBoth() {
    inputChanged_.notify_all();
    outputChanged_.notify_all();
}

void StreamPipeline::stopThreads() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    notifyBoth();
    if (reader_.joinable()) {
        reader_.join();
    }
    if (writer_.joinable()) {
        writer_.join();
    }
}

void StreamPipeline::failWith(std::exception_ptr failure) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_) {
            failure_ = std::move(failure);
        }
    }
    notifyBoth();
}

// Called with the lock held.
void StreamPipeline::throwIfFailed() {
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

StreamPipeline::Block StreamPipeline::fromPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!pool_.empty()) {
            Block block = std::move(pool_.back());
            pool_.pop_back();
            block.size = 0;
            return block;
        }
    }
    return Block{SecureBytes(BLOCK_SIZE), 0};
}

void StreamPipeline::recycle(Block block) {
    if (block.bytes.size() != BLOCK_SIZE) {
        return; // not one of the pool's; let it go
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (pool_.size() < pool_.capacity()) {
        pool_.push_back(std::move(block));
    }
}

// --- input -------------------------------------------------------------------------

void StreamPipeline::readLoop() {
    try {
        while (true) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                inputChanged_.wait(lock, [this] { return stop_ || filled_.size() < QUEUE_DEPTH; });
                if (stop_) {
                    return;
                }
            }
            const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, BLOCK_SIZE));
            Block block = fromPool();
            std::size_t got = 0;
            if (wanted > 0) {
                in_.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(wanted));
                got = static_cast<std::size_t>(in_.gcount());
                block.size = got;
                remaining_ -= got;
            }
            const bool done = wanted == 0 || got < wanted;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (got > 0) {
                    filled_.push_back(std::move(block));
                }
                if (done) {
                    inputDone_ = true;
                    inputFailed_ = wanted > 0 && !in_.eof();
                }
            }
            inputChanged_.notify_all();
            if (done) {
                return;
            }
        }
    } catch (...) {
        failWith(std::current_exception());
    }
}

StreamPipeline::Block StreamPipeline::take_input() {
    Block block;
    bool wakeReader = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        inputChanged_.wait(lock, [this] { return !filled_.empty() || inputDone_ || failure_; });
        throwIfFailed();
        if (filled_.empty()) {
            return block;
        }
        block = std::move(filled_.front());
        filled_.pop_front();
        wakeReader = QUEUE_DEPTH - filled_.size() >= READ_BATCH;
    }
    if (wakeReader) {
        inputChanged_.notify_all();
    }
    return block;
}

bool StreamPipeline::input_failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return inputFailed_;
}

// --- output ------------------------------------------------------------------------

bool StreamPipeline::queueGathered() {
    if (gathered_.empty()) {
        return true;
    }
    Block block = std::move(gathered_);
    gathered_ = Block{};
    if (out_ == nullptr) {
        recycle(std::move(block));
        return true;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        outputChanged_.wait(lock,
                            [this] { return stop_ || writeFailed_ || failure_ || pending_.size() < QUEUE_DEPTH; });
        throwIfFailed();
        if (writeFailed_ || stop_) {
            return false;
        }
        pending_.push_back(std::move(block));
    }
    outputChanged_.notify_all();
    return true;
}

bool StreamPipeline::give_output(Block block) {
    // What was gathered before goes first, then this block in its place.
    if (!queueGathered()) {
        return false;
    }
    if (block.empty()) {
        recycle(std::move(block));
        std::lock_guard<std::mutex> lock(mutex_);
        throwIfFailed();
        return !writeFailed_;
    }
    recycle(std::move(gathered_)); // storage of an empty gathered block
    gathered_ = std::move(block);
    return queueGathered();
}

std::span<std::uint8_t> StreamPipeline::output_room() {
    if (gathered_.bytes.empty()) {
        gathered_ = fromPool();
    }
    return {gathered_.data() + gathered_.size, BLOCK_SIZE - gathered_.size};
}

bool StreamPipeline::output_filled(std::size_t size) {
    gathered_.size += size;
    return gathered_.size < BLOCK_SIZE || queueGathered();
}

bool StreamPipeline::append_output(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const std::span<std::uint8_t> room = output_room();
        const std::size_t n = std::min(size, room.size());
        std::memcpy(room.data(), data, n);
        data += n;
        size -= n;
        if (!output_filled(n)) {
            return false;
        }
    }
    return true;
}

void StreamPipeline::writeLoop() {
    try {
        while (true) {
            Block block;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                outputChanged_.wait(lock, [this] { return stop_ || outputDone_ || !pending_.empty(); });
                if (stop_ || pending_.empty()) {
                    return; // stopped, or everything queued has been written
                }
                block = std::move(pending_.front());
                pending_.pop_front();
            }
            out_->write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size));
            const bool ok = static_cast<bool>(*out_);
            recycle(std::move(block));
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!ok) {
                    writeFailed_ = true;
                    pending_.clear();
                }
            }
            outputChanged_.notify_all();
            if (!ok) {
                return;
            }
        }
    } catch (...) {
        failWith(std::current_exception());
    }
}

bool StreamPipeline::finish_output() {
    if (!queueGathered()) {
        return false;
    }
    if (out_ == nullptr) {
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        outputDone_ = true;
    }
    outputChanged_.notify_all();
    if (writer_.joinable()) {
        writer_.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    throwIfFailed();
    return !writeFailed_;
}
