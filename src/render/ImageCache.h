#pragma once

#include <QHash>

#include <cstddef>
#include <mutex>
#include <optional>

namespace tavelo {

// A process-wide picture cache shared by the render threads (preview and exports). Lookups and
// stores take the lock briefly; pictures are made outside it, so two threads may make the same
// picture at once and the later store wins. At its limits the cache is emptied, not trimmed:
// entries are cheap to remake and the limits only guard memory during long exports.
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

    mutable std::mutex m_mutex;
    QHash<Key, Entry> m_entries;
    std::size_t m_bytes = 0;
    const qsizetype m_maxEntries;
    const std::size_t m_maxBytes;
};

} // namespace tavelo
