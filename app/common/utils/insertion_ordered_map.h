#pragma once

#include <QHash>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// A map from text to values that keeps its keys in insertion order: a new key
// goes to the end, assigning to an existing key keeps its place. Look-ups are
// hashed; removal shifts the later entries.
template <typename V>
class InsertionOrderedMap {
public:
    using Entry = std::pair<QString, V>;

    bool isEmpty() const { return _entries.empty(); }
    qsizetype size() const { return qsizetype(_entries.size()); }
    bool contains(const QString& key) const { return _index.contains(key); }

    const V* find(const QString& key) const {
        auto it = _index.constFind(key);
        return it == _index.cend() ? nullptr : &_entries[std::size_t(*it)].second;
    }
    V* find(const QString& key) {
        auto it = _index.constFind(key);
        return it == _index.cend() ? nullptr : &_entries[std::size_t(*it)].second;
    }

    std::optional<V> value(const QString& key) const {
        if (const V* v = find(key)) return std::optional<V>(std::in_place, *v);
        return std::nullopt;
    }

    // Replaces the value of an existing key in its place, or appends.
    void insert(const QString& key, V value) {
        if (V* existing = find(key)) {
            *existing = std::move(value);
            return;
        }
        _index.insert(key, qsizetype(_entries.size()));
        _entries.emplace_back(key, std::move(value));
    }

    // True when the key was there.
    bool remove(const QString& key) {
        auto it = _index.find(key);
        if (it == _index.end()) return false;
        const qsizetype at = *it;
        _index.erase(it);
        _entries.erase(_entries.begin() + at);
        for (qsizetype i = at; i < qsizetype(_entries.size()); ++i) _index[_entries[std::size_t(i)].first] = i;
        return true;
    }

    void clear() {
        _entries.clear();
        _index.clear();
    }

    // Room for `n` keys, so that filling it grows nothing.
    void reserve(qsizetype n) {
        _entries.reserve(std::size_t(n));
        _index.reserve(n);
    }

    std::vector<QString> keys() const {
        std::vector<QString> out;
        out.reserve(_entries.size());
        for (const auto& e : _entries) out.push_back(e.first);
        return out;
    }

    // The entry at a place in insertion order.
    const Entry& entryAt(qsizetype i) const { return _entries[std::size_t(i)]; }
    V& valueAt(qsizetype i) { return _entries[std::size_t(i)].second; }

    auto begin() const { return _entries.cbegin(); }
    auto end() const { return _entries.cend(); }

    bool operator==(const InsertionOrderedMap& o) const { return _entries == o._entries; }

private:
    std::vector<Entry> _entries;
    QHash<QString, qsizetype> _index;
};
