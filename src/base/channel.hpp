// Unbounded multi-producer channel between worker threads and the UI thread.
// Sender: any thread, copyable; send never blocks, and a send after the Receiver is gone is a
// no-op (the value is dropped). The last Sender destroyed closes the channel.
// Receiver: one owner; try_recv never blocks (UI thread), recv and recv_for block (headless
// commands only).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace twk {

// Called after every successful send so a sleeping frame loop wakes up; set once by the window
// (it must be callable from any thread), a no-op when headless.
using WakeHook = void (*)();
void set_wake_hook(WakeHook hook);
void wake_ui();

enum class RecvStatus { Message, Empty, Closed };

template <class T> struct Recv {
    RecvStatus status = RecvStatus::Empty;
    std::optional<T> value;
};

namespace detail {
template <class T> struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 1;
    bool receiver_alive = true;
};
} // namespace detail

template <class T> class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    void send(T value) const {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return; // value is destroyed outside the lock
            state_->queue.push_back(std::move(value));
        }
        state_->ready.notify_one();
        wake_ui();
    }

    // Ends this sender early (same as destroying it).
    void close() { release(); }

    // True once nobody will receive what is sent: the Receiver is gone (or this sender is
    // closed). A job asks it between steps, to stop work whose result would be dropped.
    bool receiver_gone() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

private:
    void release() {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) {
            state_->ready.notify_all();
            wake_ui();
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T> class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            drop();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { drop(); }

    Recv<T> try_recv() {
        if (!state_) return {RecvStatus::Closed, std::nullopt};
        std::lock_guard lock(state_->mutex);
        return take_locked();
    }

    Recv<T> recv() {
        if (!state_) return {RecvStatus::Closed, std::nullopt};
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take_locked();
    }

    // Waits at most `timeout` for a message or the close (headless commands only).
    template <class Rep, class Period> Recv<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return {RecvStatus::Closed, std::nullopt};
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, timeout,
                               [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take_locked();
    }

private:
    Recv<T> take_locked() {
        if (!state_->queue.empty()) {
            Recv<T> r{RecvStatus::Message, std::move(state_->queue.front())};
            state_->queue.pop_front();
            return r;
        }
        return {state_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty, std::nullopt};
    }

    void drop() {
        if (!state_) return;
        std::deque<T> pending; // destroyed after the lock is released
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            pending.swap(state_->queue);
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T> std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

} // namespace twk
