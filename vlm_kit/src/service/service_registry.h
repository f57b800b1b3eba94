#pragma once

#include "vlm_kit/src/service/errors.h"

#include <QString>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

// The process-wide registry of long-lived services: one instance per type,
// registered in a fixed order. A service's constructor may look up any service
// registered before it.
class ServiceRegistry {
public:
    static ServiceRegistry& instance();

    ServiceRegistry() = default;
    ~ServiceRegistry();
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;

    // Takes ownership of a ready instance. A second registration of the same
    // type is a programming error.
    template <typename T>
    T& registerSingleton(std::unique_ptr<T> service) {
        const std::type_index key(typeid(T));
        if (!service) throw ArgumentError(QStringLiteral("Cannot register an empty %1").arg(typeName<T>()));
        if (_byType.count(key)) throw StateError(QStringLiteral("%1 is already registered").arg(typeName<T>()));
        T* raw = service.get();
        _entries.push_back(Entry{key, std::shared_ptr<void>(service.release(), [](void* p) { delete static_cast<T*>(p); })});
        _byType.emplace(key, raw);
        return *raw;
    }

    template <typename T>
    T* find() const {
        auto it = _byType.find(std::type_index(typeid(T)));
        return it == _byType.end() ? nullptr : static_cast<T*>(it->second);
    }

    template <typename T>
    T& get() const {
        if (T* found = find<T>()) return *found;
        throw StateError(QStringLiteral("%1 is not registered").arg(typeName<T>()));
    }

    template <typename T>
    bool isRegistered() const { return find<T>() != nullptr; }

    // The registered types in registration order.
    std::vector<std::type_index> order() const;

    // Destroys every instance, the last registered first. Called once the
    // event loop has ended, so that no service outlives the application object.
    void reset();

private:
    struct Entry {
        std::type_index type;
        std::shared_ptr<void> instance;
    };

    template <typename T>
    static QString typeName() { return QString::fromLatin1(typeid(T).name()); }

    std::vector<Entry> _entries;
    std::unordered_map<std::type_index, void*> _byType;
};
