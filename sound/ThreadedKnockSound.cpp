// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/ThreadedKnockSound.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// What the player's thread and its owner share. The thread keeps it alive after the owner is
// gone, until the knock it is playing returns.
struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool pending = false;
    bool stop = false;
    bool available = false;
    QString problem;
    std::function<void()> tell; // when the player turned unavailable
};

class ThreadedKnockSound final : public KnockSound {
public:
    explicit ThreadedKnockSound(std::unique_ptr<KnockSound> player) : m_shared(std::make_shared<Shared>())
    {
        m_shared->available = player->available();
        m_shared->problem = player->problem();
        std::thread([shared = m_shared, player = std::shared_ptr<KnockSound>(std::move(player))]() mutable {
            std::unique_lock<std::mutex> lock(shared->mutex);
            for (;;) {
                shared->wake.wait(lock, [&] { return shared->pending || shared->stop; });
                if (shared->stop)
                    break;
                shared->pending = false;
                lock.unlock();
                player->knock();
                const bool available = player->available();
                QString problem = player->problem();
                lock.lock();
                const bool turnedUnavailable = shared->available && !available;
                shared->available = available;
                shared->problem = std::move(problem);
                if (turnedUnavailable && shared->tell) {
                    const std::function<void()> tell = shared->tell;
                    lock.unlock();
                    tell();
                    lock.lock();
                }
            }
            lock.unlock();
            player.reset(); // on this thread, like every other use of it
        }).detach();
    }
    ~ThreadedKnockSound() override
    {
        // Never waits for the thread: it may be stuck in a knock for a while yet.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->stop = true;
        m_shared->wake.notify_one();
    }

    void knock() override
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->pending = true;
        m_shared->wake.notify_one();
    }
    bool available() const override
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        return m_shared->available;
    }
    QString problem() const override
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        return m_shared->problem;
    }
    void whenUnavailable(std::function<void()> tell) override
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->tell = std::move(tell);
    }

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace

std::unique_ptr<KnockSound> MakeThreadedKnockSound(std::unique_ptr<KnockSound> player)
{
    if (!player || !player->available())
        return player; // nothing would be played: no thread for it
    return std::make_unique<ThreadedKnockSound>(std::move(player));
}
