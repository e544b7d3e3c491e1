// Worker threads that run tasks in parallel while their caller takes the
// results in the order the tasks were given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace nax {

class OrderedWorkers {
public:
    // A task gets the number (0 .. threads-1) of the worker that runs it,
    // so that it can use scratch space of that worker's own.
    using Task = std::function<void(int worker)>;

    // With one thread, or fewer, every task runs at once in submit().
    explicit OrderedWorkers(int threads);
    // Tasks not yet started are dropped; running ones are waited for.
    ~OrderedWorkers();
    OrderedWorkers(const OrderedWorkers&) = delete;
    OrderedWorkers& operator=(const OrderedWorkers&) = delete;

    int threads() const { return threads_; }
    void submit(Task task);
    // Tasks submitted and not yet waited for.
    size_t pending() const { return order_.size(); }
    // Waits for the oldest task not yet waited for; rethrows what it threw.
    void wait_oldest();

private:
    struct Entry {
        Task task;
        bool done = false;
        std::exception_ptr error;
    };
    static void run(Entry& entry, int worker);
    void work(int worker);

    const int threads_;
    std::deque<std::shared_ptr<Entry>> order_;  // the caller's, in submission order
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable work_done_;
    std::deque<std::shared_ptr<Entry>> queue_;  // not yet started
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace nax
