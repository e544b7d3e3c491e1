/*
 * Runs tasks on a fixed set of threads and reports their completion, or what they threw, in
 * submission order. Each entry goes into order_, which the workers never touch and which has no
 * lock, so submit() and wait_oldest() belong to one thread. With threads it also enters queue_,
 * which mutex_ guards.
 */
#include "compress/ordered_workers.h"

namespace nax {

OrderedWorkers::OrderedWorkers(int threads) : threads_(threads < 1 ? 1 : threads) {
    if (threads_ == 1) return;
    workers_.reserve(static_cast<size_t>(threads_));
    for (int w = 0; w < threads_; ++w) workers_.emplace_back([this, w] { work(w); });
}

OrderedWorkers::~OrderedWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    work_ready_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void OrderedWorkers::run(Entry& entry, int worker) {
    try {
        entry.task(worker);
    } catch (...) {
        entry.error = std::current_exception();
    }
    entry.task = nullptr;  // what it holds goes now, not when the result is taken
}

void OrderedWorkers::submit(Task task) {
    auto entry = std::make_shared<Entry>();
    entry->task = std::move(task);
    order_.push_back(entry);
    if (workers_.empty()) {
        // Even here an exception is kept until wait_oldest().
        run(*entry, 0);
        entry->done = true;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(entry));
    }
    work_ready_.notify_one();
}

void OrderedWorkers::wait_oldest() {
    // Needs pending() > 0: front() of an empty deque is undefined.
    std::shared_ptr<Entry> entry = std::move(order_.front());
    order_.pop_front();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        work_done_.wait(lock, [&] { return entry->done; });
    }
    if (entry->error) std::rethrow_exception(entry->error);
}

void OrderedWorkers::work(int worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        work_ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Empty here means stopping_ is set.
        if (queue_.empty()) return;
        std::shared_ptr<Entry> entry = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        run(*entry, worker);
        lock.lock();
        // Set under the lock, so a waiter cannot miss the notification between its check and its
        // sleep, and sees entry->error complete.
        entry->done = true;
        work_done_.notify_all();
    }
}

}  // namespace nax
