#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillora {

// Combines the fields of a value in declaration order into one hash, so that
// values that compare equal hash equally.
class ValueHash {
public:
    explicit ValueHash(size_t seed) : seed_(seed) {}

    template <typename T>
    ValueHash &add(const T &value)
    {
        seed_ = QtPrivate::QHashCombine{}(seed_, value);
        return *this;
    }
    // 0.0 and -0.0 are equal numbers, so they must hash alike.
    ValueHash &add(double value)
    {
        seed_ = QtPrivate::QHashCombine{}(seed_, value == 0.0 ? 0.0 : value);
        return *this;
    }
    template <typename T>
    ValueHash &add(const std::optional<T> &value)
    {
        add(value.has_value());
        if (value)
            add(*value);
        return *this;
    }

    size_t result() const { return seed_; }

private:
    size_t seed_;
};

} // namespace quillora
