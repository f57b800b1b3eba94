#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// A set of texts that keeps them in insertion order: adding a text that is
// already there changes nothing. Look-ups are hashed; removal shifts the
// later texts.
class InsertionOrderedSet {
public:
    InsertionOrderedSet() = default;
    InsertionOrderedSet(std::initializer_list<QString> texts) {
        for (const auto& t : texts) insert(t);
    }

    bool isEmpty() const { return _texts.isEmpty(); }
    qsizetype size() const { return _texts.size(); }
    bool contains(const QString& text) const { return _index.contains(text); }

    // True when the text was new.
    bool insert(const QString& text) {
        if (_index.contains(text)) return false;
        _index.insert(text);
        _texts.append(text);
        return true;
    }

    // True when the text was there.
    bool remove(const QString& text) {
        if (!_index.remove(text)) return false;
        _texts.removeOne(text);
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
    QSet<QString> _index;
};
