#pragma once
// A first-in first-out queue behind a lock, shared by the logs and the workers.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace kestrin::common {

// A first-in first-out queue behind one lock. The lock is only ever taken by
// a guard: `auto q = queue.Lock();` holds it until q goes away, and every use
// of the queue goes through q. Items are handed over by move: a queue of
// std::unique_ptr passes ownership. A queue made with a capacity is bounded:
// Push waits while it is full until a consumer takes items; nothing is dropped.
template <class T>
class TThreadQueue {
 public:
  // The queue while the lock is held; the lock is left when it goes away.
  class TLockedQueue {
   public:
    explicit TLockedQueue(TThreadQueue& queue) : queue_(&queue), lock_(queue.mutex_) {}
    TLockedQueue(TLockedQueue&&) noexcept = default;
    TLockedQueue& operator=(TLockedQueue&&) = delete;
    ~TLockedQueue() {
      if (took_ && lock_.owns_lock()) queue_->notFull_.notify_all();
    }

    // Appends item at the back (never waits: the lock is held).
    void Push(T item) { queue_->items_.push_back(std::move(item)); }
    // Removes and returns the oldest item; a default T when empty.
    T Pop() {
      if (queue_->items_.empty()) return T{};
      T item = std::move(queue_->items_.front());
      queue_->items_.pop_front();
      took_ = true;
      return item;
    }
    // Moves every item out, oldest first, leaving the queue empty.
    std::deque<T> TakeAll() {
      std::deque<T> items;
      items.swap(queue_->items_);
      took_ = true;
      return items;
    }
    std::size_t Count() const { return queue_->items_.size(); }
    bool Empty() const { return queue_->items_.empty(); }

   private:
    TThreadQueue* queue_;
    std::unique_lock<std::mutex> lock_;
    bool took_ = false;
  };

  // capacity 0: unbounded.
  explicit TThreadQueue(std::size_t capacity = 0) : capacity_(capacity) {}
  TThreadQueue(const TThreadQueue&) = delete;
  TThreadQueue& operator=(const TThreadQueue&) = delete;

  // Enters the lock and gives the queue.
  TLockedQueue Lock() { return TLockedQueue(*this); }
  // The same, by its traditional name.
  TLockedQueue LockQueue() { return Lock(); }
  // Locked push of one item; on a full bounded queue, waits for room first.
  void Push(T item) {
    std::unique_lock lock(mutex_);
    if (capacity_ > 0) notFull_.wait(lock, [this] { return items_.size() < capacity_; });
    items_.push_back(std::move(item));
  }
  // Locked pop of the oldest item; a default T when empty.
  T Pop() { return Lock().Pop(); }
  std::size_t Capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable notFull_;
  std::deque<T> items_;
};

}  // namespace kestrin::common
