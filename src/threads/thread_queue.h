#pragma once
// A first-in first-out queue behind a lock, shared by the logs and the workers.
#include <deque>
#include <mutex>
#include <utility>

namespace kestrin::common {

// A first-in first-out queue behind one lock. Every use of the queue lies
// between LockQueue and the end of the returned guard's life (UnlockQueue).
// Items are handed over by move: a queue of std::unique_ptr passes ownership.
template <class T>
class TThreadQueue {
 public:
  // The queue while the lock is held; the lock is left when it goes away.
  class TLockedQueue {
   public:
    TLockedQueue(std::mutex& mutex, std::deque<T>& items) : lock_(mutex), items_(items) {}
    // Appends item at the back.
    void Push(T item) { items_.push_back(std::move(item)); }
    // Removes and returns the oldest item; a default T when empty.
    T Pop() {
      if (items_.empty()) return T{};
      T item = std::move(items_.front());
      items_.pop_front();
      return item;
    }
    std::size_t Count() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    // Leaves the lock early; the object must not be used afterwards.
    void UnlockQueue() { lock_.unlock(); }

   private:
    std::unique_lock<std::mutex> lock_;
    std::deque<T>& items_;
  };

  TThreadQueue() = default;
  TThreadQueue(const TThreadQueue&) = delete;
  TThreadQueue& operator=(const TThreadQueue&) = delete;

  // Enters the lock and gives the queue.
  TLockedQueue LockQueue() { return TLockedQueue(mutex_, items_); }
  // Locked push of one item.
  void Push(T item) { LockQueue().Push(std::move(item)); }
  // Locked pop of the oldest item; a default T when empty.
  T Pop() { return LockQueue().Pop(); }

 private:
  std::mutex mutex_;
  std::deque<T> items_;
};

}  // namespace kestrin::common
