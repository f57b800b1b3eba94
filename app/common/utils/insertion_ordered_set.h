#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// A set of texts that keeps them in insertion order: adding a text that is
// already there changes nothing. A small set is searched in order; from
// kIndexed texts on, look-ups are hashed (most sets hold a few texts, and a
// hash's first allocation is far larger than they are). Removal shifts the
// later texts.
class InsertionOrderedSet {
public:
    static constexpr qsizetype kIndexed = 8;

    InsertionOrderedSet() = default;
    InsertionOrderedSet(std::initializer_list<QString> texts) {
        for (const auto& t : texts) insert(t);
    }

    bool isEmpty() const { return _texts.isEmpty(); }
    qsizetype size() const { return _texts.size(); }
    bool contains(const QString& text) const {
        return _texts.size() < kIndexed ? _texts.contains(text) : _index.contains(text);
    }

    // True when the text was new.
    bool insert(const QString& text) {
        if (contains(text)) return false;
        _texts.append(text);
        if (_texts.size() == kIndexed) {
            _index = QSet<QString>(_texts.cbegin(), _texts.cend());
        } else if (_texts.size() > kIndexed) {
            _index.insert(text);
        }
        return true;
    }

    // True when the text was there.
    bool remove(const QString& text) {
        if (!contains(text)) return false;
        _texts.removeOne(text);
        if (_texts.size() < kIndexed) {
            _index.clear();
        } else {
            _index.remove(text);
        }
        return true;
    }

    void clear() {
        _texts.clear();
        _index.clear();
    }

    const QStringList& values() const { return _texts; }
    auto begin() const { return _texts.cbegin(); }
    auto end() const { return _texts.cend(); }

    bool operator==(const InsertionOrderedSet& o) const { return _texts == o._texts; }

private:
    QStringList _texts;
    QSet<QString> _index;  // filled while the set holds kIndexed texts or more
};
