#include "engine/StreamPipeline.h"

#include <algorithm>

namespace {
// How far each side may run ahead of the caller. Two or three blocks keep all
// three threads busy; more would only hold more memory.
constexpr std::size_t QUEUE_DEPTH = 4;
} // namespace

StreamPipeline::StreamPipeline(std::istream& in, std::ostream& out, std::uint64_t inputLimit)
    : in_(in), out_(out), remaining_(inputLimit) {
    reader_ = std::thread([this] { readLoop(); });
    writer_ = std::thread([this] { writeLoop(); });
}

StreamPipeline::~StreamPipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (reader_.joinable()) {
        reader_.join();
    }
    if (writer_.joinable()) {
        writer_.join();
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
    pool_.push_back(std::move(block));
}

void StreamPipeline::readLoop() {
    while (true) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || filled_.size() < QUEUE_DEPTH; });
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
        changed_.notify_all();
        if (done) {
            return;
        }
    }
}

StreamPipeline::Block StreamPipeline::take_input() {
    Block block;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !filled_.empty() || inputDone_; });
        if (filled_.empty()) {
            return block;
        }
        block = std::move(filled_.front());
        filled_.pop_front();
    }
    changed_.notify_all();
    return block;
}

bool StreamPipeline::input_failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return inputFailed_;
}

bool StreamPipeline::give_output(SecureBytes bytes) {
    const std::size_t size = bytes.size();
    return give_output(Block{std::move(bytes), size});
}

bool StreamPipeline::give_output(Block block) {
    if (block.empty()) {
        recycle(std::move(block));
        std::lock_guard<std::mutex> lock(mutex_);
        return !writeFailed_;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || writeFailed_ || pending_.size() < QUEUE_DEPTH; });
        if (writeFailed_ || stop_) {
            return false;
        }
        pending_.push_back(std::move(block));
    }
    changed_.notify_all();
    return true;
}

void StreamPipeline::writeLoop() {
    while (true) {
        Block block;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || outputDone_ || !pending_.empty(); });
            if (stop_ || pending_.empty()) {
                return; // stopped, or everything queued has been written
            }
            block = std::move(pending_.front());
            pending_.pop_front();
        }
        out_.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size));
        const bool ok = static_cast<bool>(out_);
        recycle(std::move(block));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!ok) {
                writeFailed_ = true;
                pending_.clear();
            }
        }
        changed_.notify_all();
        if (!ok) {
            return;
        }
    }
}

bool StreamPipeline::finish_output() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        outputDone_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable()) {
        writer_.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return !writeFailed_;
}
