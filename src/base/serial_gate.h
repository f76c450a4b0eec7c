#pragma once

#include <QTimer>

#include <coroutine>
#include <deque>
#include <memory>
#include <utility>

namespace corvana {

// Lets asynchronous operations on one resource run one after another, in the order they
// asked. An operation that reads a setting, suspends, and writes it back must not interleave
// with another doing the same: each awaits `enter()` and holds the returned turn until it is
// done; the turn passes to the next in line when it goes out of scope, on an exception too.
//
//     const SerialGate::Turn turn = co_await m_gate.enter();
//
// The next operation resumes from the event loop, never inside the previous one's unwinding.
// Operations still waiting when the gate is destroyed are never resumed.
class SerialGate
{
public:
    class [[nodiscard]] Turn
    {
    public:
        Turn(Turn &&other) noexcept
            : m_gate(std::exchange(other.m_gate, nullptr))
        { }
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        Turn &operator=(Turn &&) = delete;
        ~Turn()
        {
            if (m_gate)
                m_gate->pass();
        }

    private:
        friend class SerialGate;
        explicit Turn(SerialGate *gate)
            : m_gate(gate)
        { }
        SerialGate *m_gate;
    };

    SerialGate() = default;
    SerialGate(const SerialGate &) = delete;
    SerialGate &operator=(const SerialGate &) = delete;
    ~SerialGate() { *m_alive = false; }

    auto enter()
    {
        struct Awaiter
        {
            SerialGate &gate;
            bool await_ready() noexcept
            {
                if (gate.m_busy)
                    return false;
                gate.m_busy = true;
                return true;
            }
            void await_suspend(std::coroutine_handle<> waiting) { gate.m_waiting.push_back(waiting); }
            Turn await_resume() noexcept { return Turn(&gate); }
        };
        return Awaiter{*this};
    }

    [[nodiscard]] bool busy() const { return m_busy; }

private:
    void pass()
    {
        if (m_waiting.empty()) {
            m_busy = false;
            return;
        }
        // Still busy: the turn goes straight to the next in line, so nobody can slip in.
        const std::coroutine_handle<> next = m_waiting.front();
        m_waiting.pop_front();
        QTimer::singleShot(0, [next, alive = m_alive] {
            if (*alive)
                next.resume();
        });
    }

    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiting;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace corvana
