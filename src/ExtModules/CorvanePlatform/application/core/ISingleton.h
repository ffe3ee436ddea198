#pragma once

#include <atomic>

// Gives a class exactly one instance, created on first use and never
// destroyed. Two threads that both find no instance each build one; a
// compare-and-swap publishes exactly one of them and the loser is deleted by
// the thread that built it. So a class whose construction has effects outside
// the object must be created first in one thread (the start-up sequence does
// that for the database, the data model and the GUI object).
template<class T>
class ISingleton
{
public:
    static T *instance()
    {
        T *existing = s_instance.load(std::memory_order_acquire);
        if (existing)
            return existing;

        T *created = new T(); // an exception passes on; nothing is published
        T *expected = nullptr;
        if (!s_instance.compare_exchange_strong(expected, created, std::memory_order_acq_rel)) {
            delete created; // another thread published first
            return expected;
        }
        return created;
    }

protected:
    ISingleton() = default;
    ~ISingleton() = default;

private:
    static std::atomic<T *> s_instance;
};

template<class T>
std::atomic<T *> ISingleton<T>::s_instance {nullptr};
