#pragma once

#include <QHash>
#include <QSet>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

namespace tavelo {

// A process-wide picture cache shared by the render threads (preview and exports). Lookups and
// stores take the lock briefly; pictures are made outside it. With `find` and `store`, two threads
// may make the same picture at once and the later store wins; `findOrMake` has the later thread
// wait for the picture instead. At its limits the cache is emptied, not trimmed: entries are cheap
// to remake and the limits only guard memory during long exports.
template <typename Key, typename Value> class ImageCache {
public:
    // `maxEntries`: emptied when it holds more than this many before the next store.
    // `maxBytes`: also emptied when the stored pictures would exceed this many bytes together,
    // so that a few huge pictures (hostile sizes) cannot exhaust memory.
    ImageCache(qsizetype maxEntries, std::size_t maxBytes)
        : m_maxEntries(maxEntries)
        , m_maxBytes(maxBytes)
    {
    }

    std::optional<Value> find(const Key& key) const
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.constFind(key);
        if (it == m_entries.constEnd()) return std::nullopt;
        return it->value;
    }

    void store(const Key& key, const Value& value, std::size_t bytes)
    {
        std::lock_guard lock(m_mutex);
        storeLocked(key, value, bytes);
    }

    // The value under `key`; where there is none, `make()` makes it and it is stored with
    // `bytes(value)`. A thread that wants a value another thread is making waits for that one: an
    // export's composing threads all start on frames of the same look, and making its large
    // pictures once leaves the cores (and the memory) to the rest of the frame. Should `make`
    // throw, the exception reaches its caller and a waiting thread makes the value itself.
    template <typename Make, typename Bytes> Value findOrMake(const Key& key, Make make, Bytes bytes)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (const auto it = m_entries.constFind(key); it != m_entries.constEnd()) return it->value;
            if (!m_making.contains(key)) break;
            m_made.wait(lock);
        }
        m_making.insert(key);
        lock.unlock();
        Value value;
        try {
            value = make();
        } catch (...) {
            lock.lock();
            m_making.remove(key);
            m_made.notify_all();
            throw;
        }
        const std::size_t size = bytes(value);
        lock.lock();
        m_making.remove(key);
        storeLocked(key, value, size);
        m_made.notify_all();
        return value;
    }

    qsizetype size() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries.size();
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
        m_bytes = 0;
    }

private:
    struct Entry {
        Value value;
        std::size_t bytes = 0;
    };

    void storeLocked(const Key& key, const Value& value, std::size_t bytes)
    {
        if (const auto it = m_entries.constFind(key); it != m_entries.constEnd()) {
            m_bytes -= it->bytes;
            m_entries.erase(it);
        }
        if (m_entries.size() > m_maxEntries || m_bytes + bytes > m_maxBytes) {
            m_entries.clear();
            m_bytes = 0;
        }
        m_entries.insert(key, Entry { value, bytes });
        m_bytes += bytes;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_made;
    QSet<Key> m_making;
    QHash<Key, Entry> m_entries;
    std::size_t m_bytes = 0;
    const qsizetype m_maxEntries;
    const std::size_t m_maxBytes;
};

} // namespace tavelo
